"""The installer under Wine: a silent per-user install into a folder of the test's own, the
installed program run, a second install over it, the uninstaller, and a later install finding
the files the program wrote."""

import shutil
import time
from pathlib import Path, PureWindowsPath

import pytest

from conftest import ADRESSE, Programme, dechiffre, indexe, port_ferme

RESULTAT = b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nL|1\r\n"
SUCCES = "Le Fichier a été envoyé avec succès à "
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


def installe(programme, installeur):
    copie = programme.prefixe / "drive_c" / installeur.name
    shutil.copy(installeur, copie)
    # /D= comes last and unquoted, as NSIS wants it.
    r = programme.wine(PureWindowsPath("C:\\", installeur.name), "/S", f"/D={DOSSIER}", timeout=300)
    assert r.returncode == 0, r.stderr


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
    pem, _, cle = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    appel = PureWindowsPath("C:\\LIMS")
    programme.hote(appel).mkdir(parents=True, exist_ok=True)
    programme.hote(appel / "r.hpr").write_bytes(RESULTAT)
    r = programme.lance(str(programme.commande(appel, ADRESSE, appel / "r.hpr")))
    assert r.returncode == 0, r.stderr
    assert programme.lignes(programme.hote(appel / "TulmReponse.txt")) == [SUCCES + "Dr Jean Dupont"]
    [recu] = smtp.recus()
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    (programme.dossier / "compte_ecrit.exe").unlink()
    avant = {n: (programme.dossier / n).read_bytes() for n in DONNEES if (programme.dossier / n).is_file()}

    # A second install over it: the settings, the account, the index and the journal stay.
    installe(programme, installeur)
    assert {n: (programme.dossier / n).read_bytes() for n in avant} == avant
    assert list((programme.dossier / "@Certificats").iterdir())

    # The uninstaller removes its own files and the Start-menu entry, and nothing else. NSIS runs
    # it from a copy in the temporary folder and returns at once: its work is awaited.
    r = programme.wine(DOSSIER / "Desinstaller.exe", "/S", timeout=300)
    assert r.returncode == 0
    fin = time.monotonic() + 120
    while (programme.dossier / "tulm-nimbra.exe").exists() and time.monotonic() < fin:
        time.sleep(0.5)
    restants = sorted(p.name for p in programme.dossier.iterdir())
    assert restants == sorted(n for n in DONNEES if (programme.dossier / n).exists())
    assert not list(menu(programme))

    # A later install finds them.
    installe(programme, installeur)
    assert {n: (programme.dossier / n).read_bytes() for n in avant} == avant
    r = programme.lance("--verifier")
    [reglages] = [l for l in r.stdout.decode("utf-8").splitlines() if l.startswith("OK\tRéglages")]
    assert f":{smtp.port}" in reglages
