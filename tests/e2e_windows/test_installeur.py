"""The installer under Wine: installs that fail and say so, leaving nothing registered; a silent
per-user install into a folder of the test's own, its log and its entry in "Programs and
Features", the installed program run, a second install over it, a running copy refused, the
uninstaller with and without the laboratory's files, and a later install finding the files the
program wrote."""

import shutil
import subprocess
import time
from pathlib import Path, PureWindowsPath

import pytest

from conftest import Programme, envoie_dupont, port_ferme


def en_cours_vu(prefixe):
    """Whether a tulm-nimbra.exe runs in the Wine prefix, as the host's process list shows it."""
    for processus in Path("/proc").glob("[0-9]*"):
        try:
            if (b"tulm-nimbra.exe" in (processus / "cmdline").read_bytes().lower()
                    and f"WINEPREFIX={prefixe}".encode() in (processus / "environ").read_bytes().split(b"\0")):
                return True
        except OSError:
            continue
    return False

# Without blanks: NSIS takes /D= unquoted, and Wine quotes an argument that holds a blank when
# it makes the command line of a Windows program.
DOSSIER = PureWindowsPath("C:\\Labo\\Tulm-Nimbra")
# What the program writes in its folder: never the installer's.
DONNEES = ("TulmNimbra.ini", "TulmCpsCp.ini", "TulmCpsCertif.txt", "@Certificats", "TulmCarnet.txt",
           "TulmJournal.txt")


@pytest.fixture
def installeur(request):
    chemin = Path(request.config.getoption("--dossier-windows")) / "Tulm-Nimbra-3.0-setup.exe"
    if not chemin.exists():
        pytest.fail(f"{chemin} missing: build the target installeur")
    return chemin


CLE = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tulm-Nimbra"


def lance_installeur(programme, installeur, *options, dossier=DOSSIER):
    copie = programme.prefixe / "drive_c" / installeur.name
    shutil.copy(installeur, copie)
    # /D= comes last and unquoted, as NSIS wants it.
    return programme.wine(PureWindowsPath("C:\\", installeur.name), "/S", *options, f"/D={dossier}",
                          timeout=300)


def installe(programme, installeur, *options, dossier=DOSSIER):
    r = lance_installeur(programme, installeur, *options, dossier=dossier)
    assert r.returncode == 0, r.stderr


def journal(programme, nom) -> list:
    """The lines of a log the installer wrote at C:\\<nom>: UTF-16 with its byte order mark."""
    return (programme.prefixe / "drive_c" / nom).read_bytes().decode("utf-16").split("\r\n")[:-1]


def inscription(programme) -> dict:
    """The values of the per-user uninstall entry, as "Programs and Features" reads them."""
    r = programme.wine("reg", "query", CLE, timeout=60)
    valeurs = {}
    for ligne in r.stdout.decode("utf-8", "replace").splitlines():
        champs = ligne.strip().split(None, 2)
        if len(champs) >= 2 and champs[1].startswith("REG_"):
            valeur = champs[2] if len(champs) == 3 else ""
            valeurs[champs[0]] = int(valeur, 16) if champs[1] == "REG_DWORD" else valeur
    return valeurs


def desinstalle(programme, dossier, *options):
    """The uninstaller run silently; NSIS runs it from a copy in the temporary folder and returns
    at once: its log's last line is awaited."""
    chemin = programme.prefixe / "drive_c" / "desinstallation.log"
    chemin.unlink(missing_ok=True)
    r = programme.wine(dossier / "Desinstaller.exe", "/S", "/LOG=C:\\desinstallation.log", *options,
                       timeout=300)
    assert r.returncode == 0
    fin = time.monotonic() + 120
    while time.monotonic() < fin:
        if chemin.exists() and journal(programme, "desinstallation.log")[-1:] == ["Terminé (0)"]:
            return journal(programme, "desinstallation.log")
        time.sleep(0.5)
    pytest.fail("the uninstaller did not end")


@pytest.fixture
def fichier_en_travers(wine):
    chemin = wine / "drive_c" / "Fichier"
    chemin.write_bytes(b"")
    yield
    chemin.unlink()


@pytest.fixture
def parent_fige(wine):
    """A folder in which nothing can be made, even by root: immutable."""
    chemin = wine / "drive_c" / "Fige"
    chemin.mkdir()
    subprocess.run(["chattr", "+i", str(chemin)], check=True)
    yield
    subprocess.run(["chattr", "-i", str(chemin)], check=True)
    chemin.rmdir()


# Before any install of the file: nothing is registered yet, and none of them registers anything.
@pytest.mark.parametrize("dossier, preparation, code, raison", [
    (PureWindowsPath("C:\\Fichier\\Tulm-Nimbra"), "fichier_en_travers", 2,
     "Le dossier C:\\Fichier\\Tulm-Nimbra ne peut pas être un dossier d'installation"),
    (PureWindowsPath("C:\\Fige\\Tulm-Nimbra"), "parent_fige", 2,
     "Impossible de créer le dossier C:\\Fige\\Tulm-Nimbra."),
    # Wine quotes an argument that holds a blank, as a script would quote it.
    (PureWindowsPath("C:\\Labo avec blancs\\Tulm-Nimbra"), None, 4, "Option /D= non reconnue"),
], ids=["FileOnItsWay", "FolderCannotBeMade", "QuotedFolder"])
def test_a_failed_install_says_why_and_registers_nothing(wine, installeur, request, dossier, preparation,
                                                         code, raison):
    if preparation:
        request.getfixturevalue(preparation)
    programme = Programme(wine, None, str(DOSSIER.relative_to("C:\\")))
    r = lance_installeur(programme, installeur, "/LOG=C:\\echec.log", dossier=dossier)
    assert r.returncode == code
    lignes = journal(programme, "echec.log")
    assert lignes[-1].startswith(f"Échec ({code}) : {raison}"), lignes
    assert not any(l.startswith(("Fichier", "Registre", "Raccourci")) for l in lignes)
    assert inscription(programme) == {}
    assert not list(menu(programme))
    assert not programme.hote(DOSSIER).exists() and not programme.hote(dossier).exists()


def menu(programme):
    return (programme.prefixe / "drive_c" / "users").glob(
        "*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tulm-Nimbra/Tulm-Nimbra.lnk")


def test_install_reinstall_uninstall_keep_what_the_program_wrote(wine, installeur, smtp, dupont, tmp_path):
    programme = Programme(wine, None, str(DOSSIER.relative_to("C:\\")))
    installe(programme, installeur)
    assert (programme.dossier / "tulm-nimbra.exe").is_file()
    assert (programme.dossier / "platforms" / "qwindows.dll").is_file()
    assert (programme.dossier / "tls" / "qschannelbackend.dll").is_file()
    assert (programme.dossier / "translations" / "qtbase_fr.qm").is_file()
    assert list(menu(programme))
    r = programme.lance("--version")
    assert r.stdout.decode().startswith("Tulm-Nimbra 3.0")

    # The installed program sends; the account is written by the tests' tool, not installed.
    shutil.copy(installeur.with_name("compte_ecrit.exe"), programme.dossier)
    programme.installe(smtp.port, port_ferme())
    envoie_dupont(programme, smtp, dupont, tmp_path)
    (programme.dossier / "compte_ecrit.exe").unlink()
    avant = {n: (programme.dossier / n).read_bytes() for n in DONNEES if (programme.dossier / n).is_file()}

    # A second install over it: the settings, the account, the index and the journal stay.
    installe(programme, installeur)
    assert {n: (programme.dossier / n).read_bytes() for n in avant} == avant
    assert list((programme.dossier / "@Certificats").iterdir())

    # Without /SUPPRIMER_DONNEES the uninstaller removes its own files and the Start-menu entry,
    # and nothing else.
    desinstalle(programme, DOSSIER)
    restants = sorted(p.name for p in programme.dossier.iterdir())
    assert restants == sorted(n for n in DONNEES if (programme.dossier / n).exists())
    assert not list(menu(programme))

    # A later install finds them.
    installe(programme, installeur)
    assert {n: (programme.dossier / n).read_bytes() for n in avant} == avant
    r = programme.lance("--verifier")
    [reglages] = [l for l in r.stdout.decode("utf-8").splitlines() if l.startswith("OK\tRéglages")]
    assert f":{smtp.port}" in reglages


def test_log_entry_unattended_setting_running_copy_and_uninstall_with_the_data(wine, installeur, programme,
                                                                              xvfb):
    dossier = PureWindowsPath("C:\\Poste\\Tulm-Nimbra")
    poste = Programme(wine, None, str(dossier.relative_to("C:\\")))
    # Settings an earlier version left: only the [Fenetres] line changes.
    poste.dossier.mkdir(parents=True)
    (poste.dossier / "TulmNimbra.ini").write_bytes(
        b"[Fenetres Delai] 30\r\n[Fenetres] Oui\r\n[HPrim NomExp] Laboratoire Cl\xe9ment\r\n")
    installe(poste, installeur, "/SANS_FENETRES", "/LOG=C:\\installation.log", dossier=dossier)
    assert (poste.dossier / "TulmNimbra.ini").read_bytes() == (
        b"[Fenetres Delai] 30\r\n[Fenetres] Non\r\n[HPrim NomExp] Laboratoire Cl\xe9ment\r\n")

    lignes = journal(poste, "installation.log")
    assert lignes[0] == "Tulm-Nimbra 3.0" and lignes[-1] == "Terminé (0)"
    installes = {l.removeprefix(f"Fichier : {dossier}\\") for l in lignes if l.startswith("Fichier : ")}
    poses = {str(PureWindowsPath(p.relative_to(poste.dossier))) for p in poste.dossier.rglob("*")
             if p.is_file() and p.name != "TulmNimbra.ini"}
    assert installes == poses and "tulm-nimbra.exe" in installes and "Desinstaller.exe" in installes
    assert f"Réglage : {dossier}\\TulmNimbra.ini [Fenetres] Non" in lignes
    assert f"Registre : {CLE}\\Publisher = Tulm-Nimbra" in lignes

    valeurs = inscription(poste)
    taille = sum(p.stat().st_size for p in poste.dossier.rglob("*") if p.is_file())
    assert {k: valeurs[k] for k in ("DisplayName", "DisplayVersion", "Publisher", "DisplayIcon",
                                    "InstallLocation", "UninstallString")} == {
        "DisplayName": "Tulm-Nimbra", "DisplayVersion": "3.0", "Publisher": "Tulm-Nimbra",
        "DisplayIcon": f"{dossier}\\tulm-nimbra.exe,0", "InstallLocation": str(dossier),
        "UninstallString": f'"{dossier}\\Desinstaller.exe"'}
    assert abs(valeurs["EstimatedSize"] - taille / 1024) < 64

    # A running copy (here another one, with its windows) is not overwritten: the silent run ends
    # with its status.
    en_cours = programme.demarre(display=xvfb)
    try:
        fin = time.monotonic() + 60
        # Seen from the host: Wine's own process list (wmic) hung at times under load.
        while not en_cours_vu(programme.prefixe):
            assert time.monotonic() < fin, "the program did not start"
            time.sleep(0.5)
        r = lance_installeur(poste, installeur, "/LOG=C:\\en-cours.log", dossier=dossier)
        assert r.returncode == 3
        assert journal(poste, "en-cours.log")[-1] == (
            "Échec (3) : Tulm-Nimbra est en cours d'exécution et ne s'est pas fermé.")
    finally:
        programme.termine()
        en_cours.wait(timeout=60)

    # The laboratory's files go too when asked: nothing of the install is left.
    (poste.dossier / "@Certificats").mkdir()
    (poste.dossier / "@Certificats" / "a.cer").write_bytes(b"-----BEGIN CERTIFICATE-----\r\n")
    (poste.dossier / "TulmJournal.txt").write_bytes(b"x\r\n")
    lignes = desinstalle(poste, dossier, "/SUPPRIMER_DONNEES")
    assert f"Supprimé : {dossier}\\TulmJournal.txt" in lignes
    assert not poste.dossier.exists()
    assert inscription(poste) == {}
