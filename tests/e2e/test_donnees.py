"""A program folder whose file TulmDonnees.txt names the data folder, as the Debian package and
the per-machine Windows install have it: the laboratory's files, the lock and the scratch files
all go there, made owner-only on first use, and nothing is written beside the executables."""

import stat

import pytest

from conftest import ADRESSE, envoie, indexe, messages, port_ferme

RESULTAT = b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nL|1\r\n"
XDG = "${XDG_DATA_HOME:-~/.local/share}/tulm-nimbra\n"


@pytest.fixture
def apart(programme, tmp_path):
    """The program folder naming the XDG folder of a user whose home is `tmp_path/maison`;
    gives the data folder the program should use."""
    (programme.dossier / "TulmDonnees.txt").write_text("# Dossier des données de chaque utilisateur\n" + XDG)
    maison = tmp_path / "maison"
    maison.mkdir()
    programme.variables = {"HOME": str(maison)}
    programme.donnees = maison / ".local" / "share" / "tulm-nimbra"
    return programme.donnees


def contenu(dossier):
    return sorted(p.name for p in dossier.iterdir())


def test_a_send_writes_every_file_in_the_data_folder_and_none_beside_the_program(
        programme, apart, smtp, dupont, tmp_path):
    pem, _, _ = dupont
    avant = contenu(programme.dossier)

    aide = programme.lance("--help")
    assert aide.returncode == 0
    assert f"Dossier des données : {apart}/ (nommé par {programme.dossier}/TulmDonnees.txt)" in aide.stdout.decode()
    assert not apart.parent.exists()  # telling where it is makes nothing

    assert programme.lance("--certificats").returncode == 0
    # Made on first use with the folders above it, each its owner's only.
    for dossier in (apart, apart.parent, apart.parent.parent):
        assert stat.S_IMODE(dossier.stat().st_mode) == 0o700, dossier

    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    verifie = programme.lance("--verifier")
    assert verifie.stdout.decode().split("\n")[0] == (
        f"OK\tDossier des données {apart}/ (nommé par {programme.dossier}/TulmDonnees.txt) : accessible en écriture")
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(RESULTAT)
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["Le Fichier a été envoyé avec succès à Dr Jean Dupont"], messages(r)
    assert r.returncode == 0
    assert len(smtp.recus()) == 1

    assert contenu(programme.dossier) == avant
    assert contenu(apart) == ["@Certificats", "TulmCarnet.txt", "TulmCpsCertif.txt", "TulmCpsCp.ini",
                              "TulmJournal.txt", "TulmNimbra.ini"]
    assert programme.lignes("TulmCarnet.txt") == ["Dr Jean Dupont#" + ADRESSE]


def test_two_users_of_one_program_folder_keep_their_own_files(programme, apart, smtp, dupont, tmp_path):
    pem, _, _ = dupont
    for nom in ("anne", "bruno"):
        maison = tmp_path / nom
        maison.mkdir()
        programme.variables = {"HOME": str(maison), "XDG_DATA_HOME": str(maison / "xdg")}
        programme.donnees = maison / "xdg" / "tulm-nimbra"
        programme.lance("--certificats")
        programme.installe(smtp.port, port_ferme(), **{"HPrim NomExp": nom})
        indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
        resultat = tmp_path / "res.hpr"
        resultat.write_bytes(RESULTAT)
        r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
        assert r.returncode == 0, messages(r)
        # The columns, then this run.
        assert len((programme.donnees / "TulmJournal.txt").read_text().splitlines()) == 2
    assert [b"HNET.1/MSG/" + nom in m for nom, m in zip((b"anne", b"bruno"), smtp.recus())] == [True, True]


def test_a_data_folder_that_cannot_be_made_ends_the_run_with_its_line(programme, apart, tmp_path):
    # A home that is a file: not even root makes a folder in it.
    maison = tmp_path / "maison-fichier"
    maison.write_text("")
    programme.variables = {"HOME": str(maison)}
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(RESULTAT)
    avant = contenu(programme.dossier)

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["Erreur dans l'envoi du fichier."]
    assert r.returncode == 1
    assert f"Dossier des données : impossible de créer {maison}/.local/share/tulm-nimbra/" in messages(r)
    assert contenu(programme.dossier) == avant

    verifie = programme.lance("--verifier")
    assert verifie.returncode == 78
    assert verifie.stdout.decode().startswith("ÉCHEC\tDossier des données : impossible de créer ")
