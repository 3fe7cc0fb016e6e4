"""Runs the built program the way the calling program of a practice does: copied into a fresh
program folder beside a link named openssl, in console mode (no display), with a command line
and a command file."""

import email
import os
import shutil
import socket
import subprocess
import sys
import tempfile
from pathlib import Path
from types import SimpleNamespace

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))

SUPPORT = Path(__file__).resolve().parent.parent / "support"
# The executable the program becomes, from its own folder, when a display is there.
FENETRES = "tulm-nimbra-fenetres"


def pytest_addoption(parser):
    parser.addoption("--program", help="path of the built tulm-nimbra")
    parser.addoption("--compte-ecrit", help="path of the built compte_ecrit tool")
    parser.addoption("--paquet", help="path of the Debian package (paquet_debian.py)")


class Programme:
    """A program folder holding a copy of both executables and the openssl link. `donnees` is
    where the laboratory's files lie (the program folder unless a test names another), and
    `variables` what the runs' environment holds beside the test's own."""

    def __init__(self, executable: Path, dossier: Path):
        self.dossier = dossier
        self.donnees = dossier
        self.variables = {}
        dossier.mkdir(parents=True, exist_ok=True)
        self.executable = dossier / "tulm-nimbra"
        shutil.copy2(executable, self.executable)
        shutil.copy2(executable.with_name(FENETRES), dossier / FENETRES)
        (dossier / "openssl").symlink_to(shutil.which("openssl", path="/usr/bin:/bin") or "/usr/bin/openssl")

    def installe(self, smtp_port, ldap_port, passe_laboratoire=None, smtp_passe="secret-jamais-envoye",
                 **options):
        """The account (server 127.0.0.1, sender labo@exemple.fr, the SMTP password and, when
        given, the laboratory certificate's password) and the option file: the local servers'
        ports, then `options` as further settings."""
        reglages = {"Smtp Port": smtp_port, "Ldap Serveur": "127.0.0.1", "Ldap Port": ldap_port, **options}
        (self.donnees / "TulmNimbra.ini").write_bytes(
            b"".join(cp1252(f"[{cle}] {valeur}") + b"\r\n" for cle, valeur in reglages.items()))
        subprocess.run([self.compte_ecrit, str(self.donnees), "", "", "", "labo@exemple.fr",
                        "127.0.0.1", "labo", smtp_passe,
                        *([passe_laboratoire] if passe_laboratoire is not None else [])], check=True)

    def commande(self, dossier: Path, adresse: str, fichier: Path):
        """Writes a command file naming `adresse` and `fichier`, as the calling program does."""
        dossier.mkdir(parents=True, exist_ok=True)
        chemin = dossier / "TulmCommande.txt"
        chemin.write_bytes(cp1252(adresse) + b"\r\n" + cp1252(str(fichier)) + b"\r\n")
        return chemin

    def lignes(self, nom):
        """The lines of a file of the data folder (Windows-1252, CR LF), [] when missing."""
        chemin = self.donnees / nom
        return chemin.read_bytes().decode("cp1252").split("\r\n")[:-1] if chemin.exists() else []

    def _environnement(self, display):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = str(self.dossier.parent)
        env.update(self.variables)
        if display:
            env["DISPLAY"] = display
        return env

    def lance(self, *arguments, entree=None, display=None, timeout=120):
        """Runs the program; without `display` it runs in console mode."""
        return subprocess.run(
            [str(self.executable), *arguments],
            input=entree,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=self._environnement(display),
            timeout=timeout,
            cwd=self.dossier.parent,
        )

    def demarre(self, *arguments):
        """Starts the program in console mode without waiting for it; stdin is empty."""
        return subprocess.Popen(
            [str(self.executable), *arguments],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=self._environnement(None),
            cwd=self.dossier.parent,
        )


@pytest.fixture
def programme(request, tmp_path):
    executable = Path(request.config.getoption("--program")).resolve()
    p = Programme(executable, tmp_path / "programme")
    p.compte_ecrit = request.config.getoption("--compte-ecrit")
    return p


def cp1252(texte: str) -> bytes:
    return texte.encode("cp1252")


def messages(resultat) -> list:
    """The message boxes of a console run: each one is its text and a line feed on stderr."""
    return resultat.stderr.decode("utf-8").split("\n")[:-1]


@pytest.fixture
def xvfb():
    """A real X server on a display that it picks itself; yields the DISPLAY value."""
    lecture, ecriture = os.pipe()
    serveur = subprocess.Popen(
        # Without -noreset the server resets when its last client leaves and refuses whoever
        # connects meanwhile.
        ["Xvfb", "-displayfd", str(ecriture), "-nolisten", "tcp", "-noreset",
         "-screen", "0", "1280x1024x24"],
        pass_fds=(ecriture,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(ecriture)
    with os.fdopen(lecture) as f:
        numero = f.readline().strip()
    try:
        yield ":" + numero
    finally:
        serveur.terminate()
        serveur.wait(timeout=10)


@pytest.fixture(scope="session")
def autorite(tmp_path_factory):
    from autorite import Autorite

    return Autorite(tmp_path_factory.mktemp("autorite"))


# Dr Dupont, the correspondent most tests send to, and his certificate from the test authority.
ADRESSE = "j.dupont@exemple.fr"
SUJET_DUPONT = "/CN=Dr Jean Dupont/O=Sante/C=FR"


@pytest.fixture
def dupont(autorite):
    return autorite.signe("dupont", SUJET_DUPONT, ADRESSE)


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    """A test PKI: a root, an intermediate it signs, the attacker's unrelated root, and the
    authorities' file that the program trusts (the root and the intermediate)."""
    from autorite import Autorite

    dossier = tmp_path_factory.mktemp("pki")
    racine = Autorite(dossier / "racine", "Racine de confiance")
    inter = Autorite(dossier / "inter", "Intermediaire de confiance", parent=racine)
    pirate = Autorite(dossier / "pirate", "Racine du pirate")
    autorites = dossier / "autorites.pem"
    autorites.write_bytes(racine.certificat.read_bytes() + inter.certificat.read_bytes())
    return SimpleNamespace(racine=racine, inter=inter, pirate=pirate, autorites=autorites)


@pytest.fixture
def listes():
    """The HTTP server of the revocation lists (tests/support/serveur_http.py)."""
    from serveur_http import ServeurHttp

    with ServeurHttp() as serveur:
        yield serveur


@pytest.fixture
def smtp(tmp_path):
    from serveur_smtp import ServeurSmtp

    with ServeurSmtp(tmp_path / "smtp") as serveur:
        yield serveur


@pytest.fixture
def postfix():
    """A private Postfix instance with strict settings (see tests/support/postfix_server.py)."""
    from postfix_server import Postfix

    if os.geteuid() != 0:
        pytest.skip("a private Postfix instance needs root")
    with Postfix() as serveur:
        yield serveur


@pytest.fixture
def annuaire(tmp_path):
    from slapd_server import Annuaire

    with Annuaire(tmp_path / "slapd", duree=300) as a:
        yield a


def port_ferme():
    """A port of 127.0.0.1 on which nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The Message-Id value the program writes: "<" time stamp "." process id "." random "@" domain ">".
MSG_ID = r"<\d{17}\.\d+\.[0-9a-f]{16}@[!-~]+>"


def indexe(programme, *enregistrements):
    """Puts certificates into the personal directory: (identity, address, name, PEM path)."""
    certificats = programme.donnees / "@Certificats"
    certificats.mkdir(exist_ok=True)
    lignes = []
    for identite, adresse, nom, pem in enregistrements:
        (certificats / nom).write_bytes(pem.read_bytes())
        lignes.append(f"{identite}\t{adresse}\t{nom}".encode("cp1252") + b"\r\n")
    (programme.donnees / "TulmCpsCertif.txt").write_bytes(b"".join(lignes))


def envoie(programme, tmp_path, adresse, resultat):
    """One run with a command file naming `adresse` and `resultat`; gives the run and the lines
    it appended to the response file (which is then removed)."""
    appel = tmp_path / "appel"
    r = programme.lance(str(programme.commande(appel, adresse, resultat)))
    reponse = appel / "TulmReponse.txt"
    lignes = reponse.read_bytes().decode("cp1252").split("\r\n")[:-1] if reponse.exists() else []
    if reponse.exists():
        reponse.unlink()
    return r, lignes


def dechiffre(message: bytes, cle: Path, certificat: Path, dossier: Path):
    """What the physician reads: the received message deciphered with the physician's key and
    parsed by Python's email package."""
    entree = dossier / "recu.eml"
    entree.write_bytes(message)
    clair = subprocess.run(
        ["openssl", "smime", "-decrypt", "-in", str(entree), "-inkey", str(cle), "-recip", str(certificat)],
        check=True, capture_output=True).stdout
    return clair, email.message_from_bytes(clair)


def dechiffre_gpgsm(message: bytes, cle: Path, certificat: Path, dossier: Path) -> bytes:
    """The received message deciphered by gpgsm, the other reader of the receiving side: the key
    imported into a throw-away GnuPG home whose agent is stopped at the end."""
    paquet = dossier / "cle.p12"
    enveloppe = dossier / "enveloppe.der"
    enveloppe.write_bytes(email.message_from_bytes(message).get_payload(decode=True))
    gpgsm = ["gpgsm", "--batch", "--pinentry-mode", "loopback", "--passphrase-fd", "0"]
    # gpgsm misreads now and then a legacy PKCS#12 file that OpenSSL writes (3 exports in 192 here:
    # "data error at shrouded_key_bag.decrypted-text"; the same key exported again imports):
    # only the export and the import are tried again, in a fresh home. The deciphering is never
    # retried.
    for essai in range(3):
        # gpgsm reads the PKCS#12 ciphers of old; OpenSSL 3 writes newer ones unless told.
        subprocess.run(["openssl", "pkcs12", "-export", "-legacy", "-inkey", str(cle), "-in", str(certificat),
                        "-passout", "pass:jetable", "-out", str(paquet)], check=True, capture_output=True)
        # Short: the agent's socket path must fit in a socket address.
        maison = tempfile.mkdtemp(prefix="gpgsm", dir="/tmp")
        env = {**os.environ, "GNUPGHOME": maison}
        try:
            # Started and awaited here: an agent that gpgsm starts itself may not answer in time
            # on a busy machine, and the import then fails.
            subprocess.run(["gpgconf", "--homedir", maison, "--launch", "gpg-agent"], env=env, check=True,
                           capture_output=True, timeout=60)
            importe = subprocess.run([*gpgsm, "--import", str(paquet)], input=b"jetable\n", env=env,
                                     capture_output=True, timeout=60)
            if importe.returncode != 0 and essai < 2:
                continue
            importe.check_returncode()
            return subprocess.run([*gpgsm, "--assume-binary", "--decrypt", str(enveloppe)], input=b"jetable\n",
                                  env=env, check=True, capture_output=True, timeout=60).stdout
        finally:
            subprocess.run(["gpgconf", "--homedir", maison, "--kill", "all"], env=env, capture_output=True)
            shutil.rmtree(maison, ignore_errors=True)
