"""Runs that go through the directory search, seen from outside: which file is sent when the
caller names it relatively, directory servers that stop answering, and links left where the
scratch files go."""


import pytest

from annuaire_factice import MUET, AnnuaireFactice
from conftest import dechiffre, messages, port_ferme

ADRESSE = "j.dupont@exemple.fr"
SUCCES = "Le Fichier a été envoyé avec succès à "
CONNEXION = "LDAP : Connection impossible."
SANS_CERTIFICAT = "Le certificat n'a pas été trouvé."
BROUILLONS = ("In.txt", "Out.txt", "cert.cer", "LdapCert.cer")


@pytest.fixture
def dupont(autorite, annuaire):
    """Dr Dupont's certificate, published in the directory only."""
    pem, der, cle = autorite.signe("dupont", "/CN=Dr Jean Dupont/O=Sante/C=FR", ADRESSE)
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    return pem, cle


def lignes(chemin):
    return chemin.read_bytes().decode("cp1252").split("\r\n")[:-1] if chemin.exists() else []


def piece_jointe(entite):
    [partie] = [p for p in entite.walk() if p.get_filename()]
    return partie


def test_relative_paths_are_the_callers_after_the_tool_has_run(programme, smtp, annuaire, dupont, tmp_path):
    pem, cle = dupont
    programme.installe(smtp.port, annuaire.port)
    # The program runs from tmp_path, the caller's folder; the program folder, where openssl
    # runs, holds a file of the same name: another patient's.
    (tmp_path / "r.hpr").write_bytes(b"H|patient de l'appelant\r\n")
    (programme.dossier / "r.hpr").write_bytes(b"H|autre patient\r\n")
    appel = tmp_path / "appel"
    appel.mkdir()
    (appel / "TulmCommande.txt").write_bytes(ADRESSE.encode() + b"\r\nr.hpr\r\n")

    r = programme.lance("appel/TulmCommande.txt")
    assert lignes(appel / "TulmReponse.txt") == [SUCCES + "Dr Jean Dupont"]
    assert r.returncode == 0
    [recu] = smtp.recus()
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    jointe = piece_jointe(entite)
    assert jointe.get_filename() == "Tulm999-r.hpr"
    assert jointe.get_payload(decode=True) == b"H|patient de l'appelant\r\n"


def test_links_in_place_of_the_scratch_files_are_never_written_through(
        programme, smtp, annuaire, dupont, tmp_path):
    pem, cle = dupont
    programme.installe(smtp.port, annuaire.port)
    cibles = tmp_path / "cibles"
    cibles.mkdir()
    for nom in BROUILLONS:
        (programme.dossier / nom).symlink_to(cibles / nom)
    # One link to an existing file: the file keeps its bytes.
    (cibles / "Out.txt").write_bytes(b"intact\r\n")
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(b"H|secret\r\n")

    r = programme.lance(str(programme.commande(tmp_path / "appel", ADRESSE, resultat)))
    assert lignes(tmp_path / "appel" / "TulmReponse.txt") == [SUCCES + "Dr Jean Dupont"]
    assert r.returncode == 0
    assert sorted(p.name for p in cibles.iterdir()) == ["Out.txt"]
    assert (cibles / "Out.txt").read_bytes() == b"intact\r\n"
    assert not [n for n in BROUILLONS if (programme.dossier / n).is_symlink() or (programme.dossier / n).exists()]
    _, entite = dechiffre(smtp.recus()[0], cle, pem, tmp_path)
    assert piece_jointe(entite).get_payload(decode=True) == b"H|secret\r\n"


@pytest.mark.parametrize("comportement, muette", [(MUET, "liaison anonyme"), (0, "recherche")],
                         ids=["muet_apres_connexion", "muet_apres_liaison"])
def test_directory_server_that_stops_answering_ends_the_run_with_the_ldap_line(
        programme, tmp_path, comportement, muette):
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(b"H|\r\n")
    with AnnuaireFactice(comportement) as muet:
        programme.installe(port_ferme(), muet.port)
        # Bounded at 30 s on the program's side; the test allows for a slow machine.
        r = programme.lance(str(programme.commande(tmp_path / "appel", ADRESSE, resultat)), timeout=70)
    assert lignes(tmp_path / "appel" / "TulmReponse.txt") == [CONNEXION, SANS_CERTIFICAT]
    assert r.returncode == 69
    assert messages(r) == [f"Annuaire ldap://127.0.0.1:{muet.port} : {muette} : pas de réponse en 30 s."]
