"""Hostile or slow peers seen from outside: a directory answer that names other physicians, or
is too large, or sends the search elsewhere; the directory's states as the caller reads them;
replies and names holding control characters; runs that overlap or are killed while sending;
a FIFO, a device or a folder under the name of a file of the program's folders."""

import hashlib
import os
import signal
import socket
import stat
import subprocess
import threading
import time

import pytest

from annuaire_factice import RACCROCHE, AnnuaireFactice
from conftest import ADRESSE, SUJET_DUPONT, dechiffre, envoie, indexe, port_ferme
from relais_lent import RelaisLent

MARTIN = "e.martin@exemple.fr"
SUCCES = "Le Fichier a été envoyé avec succès à "
CONNEXION = "LDAP : Connection impossible."
AUCUN = "LDAP : Aucun resultat trouvé."
INTROUVABLE = "Le certificat n'a pas été trouvé."
ERREUR = "Erreur dans l'envoi du fichier."


@pytest.fixture
def resultat(tmp_path):
    chemin = tmp_path / "res.hpr"
    chemin.write_bytes(b"H|^~\\&|||Laboratoire\r\nP|1||||DUPONT^Marie\r\nL|1\r\n")
    return chemin


def index(programme):
    return [l.split("\t") for l in programme.lignes("TulmCpsCertif.txt")]


def stockes(programme):
    return sorted(p.name for p in (programme.dossier / "@Certificats").iterdir())


def test_an_answer_for_martin_never_retargets_dupont(programme, smtp, autorite, annuaire, dupont, resultat, tmp_path):
    pem_d, _, cle_d = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem_d))
    pem_m, der_m, _ = autorite.signe("martin", "/CN=Dr Eric Martin", MARTIN)
    # A second entry carrying Martin's address publishes a certificate of Dupont's address that
    # ends last of all: the fit one a later run would pick.
    _, der_x, _ = autorite.signe("intrus", SUJET_DUPONT, ADRESSE, jours=25000)
    annuaire.ajoute_personne("Eric Martin", "médecin", MARTIN, [der_m.read_bytes()])
    annuaire.ajoute_personne("Intrus", "médecin", MARTIN, [der_x.read_bytes()])
    programme.installe(smtp.port, annuaire.port)

    r, lignes = envoie(programme, tmp_path, MARTIN, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES + "Dr Eric Martin"])
    assert "1 pour une autre adresse" in r.stderr.decode()
    assert sorted(f[1] for f in index(programme)) == [MARTIN, ADRESSE]
    assert len(stockes(programme)) == 2

    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES + "Dr Jean Dupont"])
    _, entite = dechiffre(smtp.recus()[1], cle_d, pem_d, tmp_path)
    assert entite.get_content_type() == "multipart/mixed"


def test_a_referral_is_not_followed(programme, smtp, autorite, annuaire, resultat, tmp_path):
    from slapd_server import Annuaire, BRANCHE

    _, der, _ = autorite.signe("ailleurs", "/CN=Dr Ailleurs", MARTIN)
    with Annuaire(tmp_path / "autre", duree=120) as autre:
        autre.ajoute_personne("Dr Ailleurs", "médecin", MARTIN, [der.read_bytes()])
        annuaire.ajoute_renvoi("renvoi", f"{autre.uri}/{BRANCHE}")
        programme.installe(smtp.port, annuaire.port)
        r, lignes = envoie(programme, tmp_path, MARTIN, resultat)
    assert (r.returncode, lignes) == (67, [AUCUN, INTROUVABLE])
    assert stockes(programme) == []
    assert smtp.recus() == []


def certificats_en_lot(autorite, dossier, adresse, nombre):
    """`nombre` distinct certificates of one key for `adresse`, DER, made by one run of
    "openssl ca"."""
    dossier.mkdir()
    (dossier / "index.txt").write_text("")
    (dossier / "serial").write_text("1000\n")
    (dossier / "ca.cnf").write_text(
        f"[ca]\ndefault_ca = c\n[c]\ndatabase = {dossier}/index.txt\nserial = {dossier}/serial\n"
        f"new_certs_dir = {dossier}\ncertificate = {autorite.certificat}\nprivate_key = {autorite.cle}\n"
        "default_md = sha256\ndefault_days = 365\nunique_subject = no\npolicy = p\n"
        f"[p]\ncommonName = supplied\n[x]\nsubjectAltName = email:{adresse}\n")
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", dossier / "k.pem",
                    "-out", dossier / "r.csr", "-subj", "/CN=Dr Eric Martin"], check=True, capture_output=True)
    subprocess.run(["openssl", "ca", "-batch", "-config", dossier / "ca.cnf", "-extensions", "x",
                    "-notext", "-outdir", dossier, "-infiles", *[dossier / "r.csr"] * nombre],
                   check=True, capture_output=True)
    ders = []
    for pem in sorted(dossier.glob("*.pem")):
        if pem.name in ("k.pem",):
            continue
        ders.append(subprocess.run(["openssl", "x509", "-in", pem, "-outform", "DER"],
                                   check=True, capture_output=True).stdout)
    assert len(ders) == nombre
    return ders


def test_an_answer_of_1000_certificates_stores_50(programme, smtp, autorite, annuaire, resultat, tmp_path):
    annuaire.ajoute_personne("Eric Martin", "médecin", MARTIN,
                             certificats_en_lot(autorite, tmp_path / "lot", MARTIN, 1000))
    programme.installe(smtp.port, annuaire.port)
    debut = time.monotonic()
    r, lignes = envoie(programme, tmp_path, MARTIN, resultat)
    # Far above what 50 imports take; 1000 took minutes.
    assert time.monotonic() - debut < 100
    assert (r.returncode, lignes) == (0, [SUCCES + "Dr Eric Martin"])
    assert "950 au-delà des 50 premiers" in r.stderr.decode()
    assert len(stockes(programme)) == 50
    assert len(index(programme)) == 50


def certificat_enorme(dossier, adresse):
    """A genuine certificate for `adresse` that an extension of 10 MB makes 10 MB long, DER."""
    dossier.mkdir()
    (dossier / "ext.cnf").write_text(f"subjectAltName=email:{adresse}\n"
                                     f"1.2.3.4=DER:0483A00000{os.urandom(10 * 2**20).hex()}\n")
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", dossier / "k.pem",
                    "-out", dossier / "r.csr", "-subj", "/CN=Dr Enorme"], check=True, capture_output=True)
    subprocess.run(["openssl", "x509", "-req", "-in", dossier / "r.csr", "-signkey", dossier / "k.pem",
                    "-extfile", dossier / "ext.cnf", "-outform", "DER", "-out", dossier / "c.der"],
                   check=True, capture_output=True)
    return (dossier / "c.der").read_bytes()


def test_a_value_of_10_mb_is_never_stored(programme, smtp, autorite, annuaire, resultat, tmp_path):
    pem_m, der_m, cle_m = autorite.signe("martin", "/CN=Dr Eric Martin", MARTIN)
    annuaire.ajoute_personne("Eric Martin", "médecin", MARTIN, [der_m.read_bytes()])
    annuaire.ajoute_personne("Enorme", "médecin", MARTIN, [certificat_enorme(tmp_path / "enorme", MARTIN)])
    programme.installe(smtp.port, annuaire.port)
    debut = time.monotonic()
    r, lignes = envoie(programme, tmp_path, MARTIN, resultat)
    # Far above what one import takes; the tool took 21 s on such a value alone.
    assert time.monotonic() - debut < 60
    assert (r.returncode, lignes) == (0, [SUCCES + "Dr Eric Martin"])
    assert len(stockes(programme)) == 1
    dechiffre(smtp.recus()[0], cle_m, pem_m, tmp_path)


@pytest.mark.parametrize("etat, lignes, code", [
    ("refusee", [CONNEXION, INTROUVABLE], 69),
    ("coupee_apres_connexion", [CONNEXION, INTROUVABLE], 69),
    ("liaison_muette", [CONNEXION, INTROUVABLE], 69),
    ("liaison_refusee", [CONNEXION, INTROUVABLE], 69),
    ("aucune_entree", [AUCUN, INTROUVABLE], 67),
    ("hote_inconnu", [CONNEXION, INTROUVABLE], 68),
], ids=lambda v: v if isinstance(v, str) else None)
def test_the_directorys_state_told_right(programme, annuaire, resultat, tmp_path, etat, lignes, code):
    factice = {"coupee_apres_connexion": RACCROCHE, "liaison_muette": 0, "liaison_refusee": 53}
    reglages = {}
    if etat == "hote_inconnu":
        reglages["Ldap Serveur"] = "annuaire.invalid"
    if etat in factice:
        with AnnuaireFactice(factice[etat]) as f:
            programme.installe(port_ferme(), f.port)
            r, recues = envoie(programme, tmp_path, MARTIN, resultat)
    else:
        programme.installe(port_ferme(), annuaire.port if etat == "aucune_entree" else port_ferme())
        if reglages:
            ini = programme.dossier / "TulmNimbra.ini"
            ini.write_bytes(ini.read_bytes().replace(b"[Ldap Serveur] 127.0.0.1", b"[Ldap Serveur] annuaire.invalid"))
        r, recues = envoie(programme, tmp_path, MARTIN, resultat)
    assert (recues, r.returncode) == (lignes, code)
    if etat == "hote_inconnu":
        assert "annuaire.invalid est inconnu" in r.stderr.decode()


class SmtpHostile:
    """An SMTP server on 127.0.0.1 whose reply to RCPT holds control characters. One
    connection, 60 s at most."""

    REPONSE = b"550 5.1.1 refus\x00\x1b]0;titre\x07\x1b[2J\x0b\x0c\x1c\x1d\x1e\xc2\x85 fin\r\n"

    def __init__(self):
        self.ecoute = socket.create_server(("127.0.0.1", 0))
        self.ecoute.settimeout(60)
        self.port = self.ecoute.getsockname()[1]
        self.fil = threading.Thread(target=self._sert, daemon=True)
        self.fil.start()

    def _sert(self):
        try:
            client, _ = self.ecoute.accept()
        except OSError:
            return
        with client:
            client.settimeout(30)
            client.sendall(b"220 hostile ESMTP\r\n")
            fichier = client.makefile("rb")
            for ligne in fichier:
                verbe = ligne[:4].upper()
                if verbe == b"RCPT":
                    client.sendall(self.REPONSE)
                elif verbe == b"QUIT":
                    client.sendall(b"221 bye\r\n")
                    return
                else:
                    client.sendall(b"250 ok\r\n")


def imprimable(octets):
    return not any(b < 0x20 and b not in (9, 10, 13) or b == 0x7F for b in octets) and "\x85" not in octets.decode("utf-8")


def test_control_characters_of_a_reply_and_a_name_reach_no_output(programme, autorite, annuaire, resultat, tmp_path):
    # U+009D in a UTF-8 name is byte 0x9D in the program's code page: a C1 control in UTF-8.
    _, der, _ = autorite.signe("nom", "/CN=Dr A\u009dB", MARTIN)
    annuaire.ajoute_personne("Dr AB", "médecin", MARTIN, [der.read_bytes()])
    serveur = SmtpHostile()
    programme.installe(serveur.port, annuaire.port)
    r, lignes = envoie(programme, tmp_path, MARTIN, resultat)
    assert r.returncode == 76
    assert imprimable(r.stderr)
    journal = (programme.dossier / "TulmJournal.txt").read_bytes()
    assert imprimable(journal)
    # A header and one run: no control character splits a line.
    assert len(journal.decode("utf-8").splitlines()) == 2
    assert (programme.dossier / "TulmCpsCertif.txt").read_bytes().startswith(b"Dr A B\t")
    assert "refus" in journal.decode("utf-8")


def test_two_runs_against_a_slow_server_overlap(programme, smtp, dupont, resultat, tmp_path):
    pem, _, cle = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    with RelaisLent(smtp.port, delai=2.0, duree=200) as relais:
        programme.installe(relais.port, port_ferme())
        runs = [programme.demarre(str(programme.commande(tmp_path / f"appel{i}", ADRESSE, resultat)))
                for i in range(2)]
        fins = {}
        limite = time.monotonic() + 150
        while len(fins) < 2 and time.monotonic() < limite:
            for i, run in enumerate(runs):
                if i not in fins and run.poll() is not None:
                    fins[i] = time.monotonic()
            time.sleep(0.02)
        ouvertures = relais.ouvertures()
    for run in runs:
        run.communicate(timeout=30)
    assert [run.returncode for run in runs] == [0, 0]
    assert len(ouvertures) == 2
    # Each reply waits 2 s: a session lasts 12 s or more, the lock would have put them end to end.
    assert max(ouvertures) < min(fins.values()), "the second run waited for the first one's session"
    assert len(smtp.recus()) == 2


def test_a_run_killed_while_sending_leaves_no_plain_text_after_the_next_start(
        programme, smtp, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    with RelaisLent(smtp.port, delai=5.0, duree=200) as relais:
        programme.installe(relais.port, port_ferme())
        run = programme.demarre(str(programme.commande(tmp_path / "appel", ADRESSE, resultat)))
        limite = time.monotonic() + 60
        while not list(programme.dossier.glob("In.txt.*")) and time.monotonic() < limite:
            time.sleep(0.05)
        clairs = list(programme.dossier.glob("In.txt.*"))
        run.send_signal(signal.SIGKILL)
        run.communicate(timeout=30)
    assert len(clairs) == 1 and clairs[0].exists()
    programme.installe(smtp.port, port_ferme())
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES + "Dr Jean Dupont"])
    assert list(programme.dossier.glob("In.txt*")) == []


def remplace(chemin, genre):
    """Puts a FIFO, a device or a folder at `chemin`, in place of what was there."""
    chemin.parent.mkdir(exist_ok=True)
    if chemin.is_file() or chemin.is_symlink():
        chemin.unlink()
    if genre == "fifo":
        os.mkfifo(chemin)
    elif genre == "device":
        # A node of the test's own, never one of the system's: a program that wrote through it
        # would replace this node only (as root, a rename replaces a device).
        if os.geteuid() != 0:
            pytest.skip("making a device node needs root")
        os.mknod(chemin, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
    else:
        chemin.mkdir()


ENVOYE = (0, [SUCCES + "Dr Jean Dupont"])

# A file of the program's folders, what is put under its name, and how the sending ends: it
# stops on a file it cannot do without, and goes on without the others.
AUTRES = {
    "index_fifo": ("TulmCpsCertif.txt", "fifo", (1, [ERREUR])),
    "index_device": ("TulmCpsCertif.txt", "device", (1, [ERREUR])),
    "index_folder": ("TulmCpsCertif.txt", "folder", (1, [ERREUR])),
    "settings_fifo": ("TulmNimbra.ini", "fifo", (1, [ERREUR])),
    "account_fifo": ("TulmCpsCp.ini", "fifo", (1, [ERREUR])),
    "book_fifo": ("TulmCarnet.txt", "fifo", (1, [ERREUR])),
    "journal_fifo": ("TulmJournal.txt", "fifo", ENVOYE),
    "certificate_fifo": ("@Certificats/dupont.cer", "fifo", (69, [CONNEXION, INTROUVABLE])),
    "certificate_folder": ("@Certificats/dupont.cer", "folder", (69, [CONNEXION, INTROUVABLE])),
    "list_fifo": ("@Revocations/{liste}", "fifo", ENVOYE),
    "list_device": ("@Revocations/{liste}", "device", ENVOYE),
}


@pytest.mark.parametrize("cas", AUTRES)
def test_a_file_of_the_program_that_is_no_regular_file_is_refused_at_once(
        programme, smtp, listes, pki, resultat, tmp_path, cas):
    nom, genre, issue = AUTRES[cas]
    point = listes.url("/inter.crl")
    listes.fichiers["/inter.crl"] = pki.inter.liste()
    pem, _, _ = pki.inter.signe("dupont", SUJET_DUPONT, ADRESSE, extensions=f"crlDistributionPoints=URI:{point}")
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    programme.installe(smtp.port, port_ferme(), **{"Smime Autorites": pki.autorites})
    chemin = programme.dossier / nom.format(liste=hashlib.sha256(point.encode()).hexdigest() + ".crl")
    remplace(chemin, genre)

    debut = time.monotonic()
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert time.monotonic() - debut < 20
    assert (r.returncode, lignes) == issue
    assert f"{chemin} : ce n'est pas un fichier ordinaire" in r.stderr.decode()


def test_a_link_to_a_fifo_among_the_certificates_is_never_read(programme, smtp, annuaire, dupont, resultat, tmp_path):
    _, der, _ = dupont
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    programme.installe(smtp.port, annuaire.port)
    tube = tmp_path / "tube"
    os.mkfifo(tube)
    lien = programme.dossier / "@Certificats" / "autre.cer"
    lien.parent.mkdir()
    lien.symlink_to(tube)

    # The index brought up to date after the directory's answer lists the folder.
    debut = time.monotonic()
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert time.monotonic() - debut < 20
    assert (r.returncode, lignes) == ENVOYE
    assert f"{lien} : ce n'est pas un fichier ordinaire" in r.stderr.decode()
    assert [f[2] for f in index(programme) if f[2] == "autre.cer"] == []
