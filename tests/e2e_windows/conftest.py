"""Runs tulm-nimbra.exe under Wine the way the calling program of a practice starts it on
Windows: from a program folder on the drive C: of a Wine prefix of the run's own, with a command
file written with Windows paths, against the same real peers as the Linux tests (aiosmtpd,
slapd, the receiving side's openssl and gpgsm), which run on Linux and listen on 127.0.0.1."""

import importlib.util
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path, PureWindowsPath

import pytest

RACINE = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(RACINE / "tests" / "support"))

# The helpers and peers of the Linux end-to-end tests, under a name of their own.
_spec = importlib.util.spec_from_file_location("e2e_commun", RACINE / "tests" / "e2e" / "conftest.py")
commun = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(commun)
ADRESSE, SUJET_DUPONT = commun.ADRESSE, commun.SUJET_DUPONT
cp1252, dechiffre, dechiffre_gpgsm, indexe, port_ferme = (
    commun.cp1252, commun.dechiffre, commun.dechiffre_gpgsm, commun.indexe, commun.port_ferme)
annuaire, autorite, dupont, smtp, xvfb = commun.annuaire, commun.autorite, commun.dupont, commun.smtp, commun.xvfb

LANCE = RACINE / "scripts" / "wine-lance"
PREFIXE = RACINE / "scripts" / "wine-prefixe"


def pytest_addoption(parser):
    parser.addoption("--dossier-windows", required=True,
                     help="the Windows build's program folder (tulm-nimbra.exe and its DLLs)")


@pytest.fixture(scope="session")
def wine(tmp_path_factory):
    """A Wine prefix of this run, its server up for the run and stopped at the end."""
    prefixe = tmp_path_factory.mktemp("wine") / "prefixe"
    subprocess.run([str(PREFIXE), "cree", str(prefixe)], check=True, stdout=subprocess.DEVNULL, timeout=900)
    try:
        yield prefixe
    finally:
        subprocess.run([str(PREFIXE), "arrete", str(prefixe)], timeout=120)


class Programme:
    """A copy of the Windows program folder at C:\\<nom> of the prefix, run under Wine."""

    def __init__(self, prefixe: Path, source, nom: str):
        """A copy of `source` at C:\\<nom>; with no source, the program already there."""
        self.prefixe = prefixe
        self.windows = PureWindowsPath("C:\\", nom)
        self.dossier = self.hote(self.windows)
        # The laboratory's files, as the Linux tests' helpers name them: the program folder here.
        self.donnees = self.dossier
        if source is None:
            return
        shutil.rmtree(self.dossier, ignore_errors=True)
        shutil.copytree(source, self.dossier, ignore=shutil.ignore_patterns(
            "CMakeFiles", "inclus", "src", "tests", "wine*", "googletest", "Testing", "*.ninja*", "*.cmake",
            "CMakeCache.txt", "CTestTestfile.cmake", "install_manifest.txt", "*.log"))

    def hote(self, chemin: PureWindowsPath) -> Path:
        """The host path of a path of drive C:."""
        assert chemin.drive.upper() == "C:"
        return self.prefixe / "drive_c" / Path(*chemin.parts[1:])

    def installe(self, smtp_port, ldap_port, utilisateur="labo", passe="secret-jamais-envoye",
                 passe_laboratoire=None, **options):
        reglages = {"Smtp Port": smtp_port, "Ldap Serveur": "127.0.0.1", "Ldap Port": ldap_port,
                    "Fenetres": "Non", **options}
        (self.dossier / "TulmNimbra.ini").write_bytes(
            b"".join(cp1252(f"[{cle}] {valeur}") + b"\r\n" for cle, valeur in reglages.items()))
        r = self.wine(self.windows / "compte_ecrit.exe", str(self.windows), "", "", "", "labo@exemple.fr",
                      "127.0.0.1", utilisateur, passe,
                      *([passe_laboratoire] if passe_laboratoire is not None else []))
        assert r.returncode == 0, r.stderr

    def commande(self, appel: PureWindowsPath, adresse: str, fichier: PureWindowsPath) -> PureWindowsPath:
        """A command file in the caller's folder `appel`, naming `adresse` and `fichier` as
        Windows paths in the code page, as the calling program writes it."""
        self.hote(appel).mkdir(parents=True, exist_ok=True)
        chemin = appel / "TulmCommande.txt"
        self.hote(chemin).write_bytes(cp1252(adresse) + b"\r\n" + cp1252(str(fichier)) + b"\r\n")
        return chemin

    def lignes(self, chemin: Path):
        return chemin.read_bytes().decode("cp1252").split("\r\n")[:-1] if chemin.exists() else []

    def wine(self, programme, *arguments, display=None, timeout=180):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "WINEPATH")}
        if display:
            env["DISPLAY"] = display
        return subprocess.run([str(LANCE), str(self.prefixe), str(programme), *arguments],
                              stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=timeout)

    def lance(self, *arguments, **options):
        return self.wine(self.windows / "tulm-nimbra.exe", *arguments, **options)

    def demarre(self, *arguments, display):
        """Starts the program on a display without waiting for it."""
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "WINEPATH")}
        env["DISPLAY"] = display
        return subprocess.Popen([str(LANCE), str(self.prefixe), str(self.windows / "tulm-nimbra.exe"),
                                 *arguments], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def termine(self):
        """Ends every copy of the program in the prefix: killing the loader leaves it running."""
        self.wine("taskkill", "/f", "/im", "tulm-nimbra.exe", timeout=60)


@pytest.fixture
def programme(request, wine):
    source = Path(request.config.getoption("--dossier-windows")).resolve()
    return Programme(wine, source, "Tulm-Nimbra")


def messages(resultat) -> list:
    """The message boxes of a console run: each one is its text and a line feed on stderr. Wine's
    schannel writes "GnuTLS error: ..." lines of its own there after a TLS handshake, even one
    that succeeded; Windows does not."""
    lignes = resultat.stderr.decode("utf-8").split("\n")[:-1]
    return [l for l in lignes if not l.startswith("GnuTLS error: ")]


# The result file, the response lines and the caller's folder of the sending tests, as a
# laboratory's software on Windows would name it.
RESULTAT = b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nP|1||||DUPONT^Marie\r\nL|1\r\n"
SUCCES = "Le Fichier a été envoyé avec succès à "
INTROUVABLE = "Le certificat n'a pas été trouvé."
APPEL = PureWindowsPath("C:\\LIMS\\Résultats du jour")


@pytest.fixture
def resultat(programme):
    chemin = APPEL / "Résultat 0412.hpr"
    # The prefix serves the whole run: each test starts from an empty caller's folder.
    shutil.rmtree(programme.hote(APPEL), ignore_errors=True)
    programme.hote(APPEL).mkdir(parents=True)
    programme.hote(chemin).write_bytes(RESULTAT)
    return chemin


def journal(programme):
    lignes = (programme.dossier / "TulmJournal.txt").read_bytes().decode("utf-8").split("\r\n")
    colonnes = lignes[0].split("\t")
    return [dict(zip(colonnes, l.split("\t"))) for l in lignes[1:-1]]


def fenetres(display):
    """The top-level windows on the display, as xwininfo lists them."""
    return subprocess.run(["xwininfo", "-root", "-tree"], env={"DISPLAY": display},
                          capture_output=True, text=True, errors="replace").stdout


def envoie_dupont(programme, smtp, dupont, tmp_path):
    """Indexes Dr Dupont's certificate in the program's data folder, sends him a result from the
    caller's folder C:\\LIMS, checks the response line and gives the entity he deciphers."""
    pem, _, cle = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    appel = PureWindowsPath("C:\\LIMS")
    programme.hote(appel).mkdir(parents=True, exist_ok=True)
    programme.hote(appel / "r.hpr").write_bytes(b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nL|1\r\n")
    r = programme.lance(str(programme.commande(appel, ADRESSE, appel / "r.hpr")))
    assert r.returncode == 0, r.stderr
    assert programme.lignes(programme.hote(appel / "TulmReponse.txt")) == [
        "Le Fichier a été envoyé avec succès à Dr Jean Dupont"]
    (programme.hote(appel / "TulmReponse.txt")).unlink()
    [recu] = smtp.recus()
    return dechiffre(recu, cle, pem, tmp_path)[1]


PRINCIPALE = "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0"


def principale_attend(programme, affichage, processus):
    """Waits for the main window of the interactive mode on the display, then ends the program."""
    try:
        limite = time.monotonic() + 120
        while f'"{PRINCIPALE}"' not in subprocess.run(["xwininfo", "-root", "-tree"], env={"DISPLAY": affichage},
                                                      capture_output=True, text=True, errors="replace").stdout:
            assert processus.poll() is None, "the program ended without its window"
            assert time.monotonic() < limite, "no main window"
            time.sleep(0.5)
    finally:
        programme.termine()
        processus.wait(timeout=60)


@pytest.fixture(scope="module")
def bureau(wine, request):
    """One X server for the file, on which Wine's desktop of the prefix comes up before any other
    window: the desktop that the first window of a Wine session starts (wineboot's, or a hidden
    one of a tool run without a display) fixes the display of every later one. The session that
    made the prefix is ended first."""
    serveur = commun.xvfb.__pytest_wrapped__.obj()
    affichage = next(serveur)
    subprocess.run([str(PREFIXE), "arrete", str(wine)], check=True, timeout=120)
    programme = Programme(wine, Path(request.config.getoption("--dossier-windows")).resolve(), "Tulm-Nimbra")
    principale_attend(programme, affichage, programme.demarre(display=affichage))
    yield affichage
    next(serveur, None)
