"""The per-machine MSI under Wine: installed silently into Program Files, a send from it with the
laboratory's files in the data folder apart, a newer package over it keeping them, an older one
refused, its removal; and the shared data folder under ProgramData, kept by an upgrade."""

import subprocess
from pathlib import Path, PureWindowsPath

import pytest

from conftest import RACINE, Programme, cp1252, envoie_dupont, port_ferme

PROGRAMME = PureWindowsPath("C:\\Program Files\\Tulm-Nimbra")
CLES = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
# Windows Installer's codes; wine64 gives them modulo 256.
SUCCES_MSI, ECHEC_MSI = 0, 1603


@pytest.fixture(scope="module")
def paquets(request, tmp_path_factory):
    """The build's package, and a newer one made from the same program folder by the same script."""
    dossier = Path(request.config.getoption("--dossier-windows")).resolve()
    actuel = dossier / "Tulm-Nimbra-3.0.msi"
    if not actuel.exists():
        pytest.fail(f"{actuel} missing: build the target msi")
    suivant = tmp_path_factory.mktemp("msi") / "Tulm-Nimbra-3.0.1.msi"
    subprocess.run(["cmake", f"-DSOURCE={dossier / 'installation'}", "-DVERSION=3.0.1", f"-DSORTIE={suivant}",
                    f"-DWXS={RACINE / 'windows' / 'Tulm-Nimbra.wxs'}", "-P", str(RACINE / "cmake" / "msi.cmake")],
                   check=True, capture_output=True, timeout=300)
    return actuel, suivant


def msiexec(programme, action, paquet: Path, *proprietes, journal="msi.log"):
    """msiexec silent with its verbose log at C:\\<journal>; gives its status and the log."""
    copie = programme.prefixe / "drive_c" / paquet.name
    copie.write_bytes(paquet.read_bytes())
    r = programme.wine("msiexec", action, str(PureWindowsPath("C:\\", paquet.name)), "/qn", *proprietes,
                       "/l*v", f"C:\\{journal}", timeout=300)
    texte = (programme.prefixe / "drive_c" / journal).read_bytes().decode("latin-1")
    return r.returncode, texte


def entrees(programme) -> dict:
    """The machine's uninstall entries of Tulm-Nimbra: product code -> DisplayVersion."""
    r = programme.wine("reg", "query", CLES, "/s", timeout=60)
    trouvees, cle, valeurs = {}, None, {}
    for ligne in r.stdout.decode("utf-8", "replace").splitlines() + [""]:
        if ligne.startswith("HKEY_") or not ligne.strip():
            if valeurs.get("DisplayName") == "Tulm-Nimbra":
                trouvees[cle.rsplit("\\", 1)[1]] = (valeurs.get("DisplayVersion"), valeurs.get("Publisher"))
            cle, valeurs = ligne, {}
            continue
        champs = ligne.strip().split(None, 2)
        if len(champs) == 3:
            valeurs[champs[0]] = champs[2]
    return trouvees


def donnees_utilisateur(wine) -> Path:
    [profil] = [p for p in (wine / "drive_c" / "users").iterdir() if p.name != "Public"]
    return profil / "AppData" / "Local" / "Tulm-Nimbra"


def etat_donnees(dossier: Path) -> dict:
    return {str(p.relative_to(dossier)): p.read_bytes() for p in sorted(dossier.rglob("*")) if p.is_file()}


def test_per_machine_install_sends_with_its_data_apart_upgrades_and_goes(wine, paquets, smtp, dupont, tmp_path):
    actuel, suivant = paquets
    programme = Programme(wine, None, str(PROGRAMME.relative_to("C:\\")))
    code, log = msiexec(programme, "/i", actuel)
    assert code == SUCCES_MSI, log[-2000:]
    assert "ALLUSERS = 1" in log or "ALLUSERS=1" in log.replace(" ", "")
    assert (programme.dossier / "tulm-nimbra.exe").is_file()
    assert (programme.dossier / "platforms" / "qwindows.dll").is_file()
    assert (programme.dossier / "TulmDonnees.txt").read_bytes() == b"%LOCALAPPDATA%\\Tulm-Nimbra\r\n"
    assert list(entrees(programme).values()) == [("3.0", "Tulm-Nimbra")]

    # The laboratory's files in the user's data folder, none in Program Files.
    donnees = donnees_utilisateur(wine)
    donnees.mkdir(parents=True)
    programme.donnees = donnees
    (donnees / "TulmNimbra.ini").write_bytes(b"".join(cp1252(f"[{k}] {v}") + b"\r\n" for k, v in {
        "Smtp Port": smtp.port, "Ldap Serveur": "127.0.0.1", "Ldap Port": port_ferme(), "Fenetres": "Non"}.items()))
    # The account by the tests' tool, beside the DLLs it needs for that one run.
    outil = programme.dossier / "compte_ecrit.exe"
    outil.write_bytes((actuel.parent / "compte_ecrit.exe").read_bytes())
    windows_donnees = "C:\\" + str(PureWindowsPath(donnees.relative_to(wine / "drive_c")))
    r = programme.wine(PROGRAMME / outil.name, windows_donnees, "", "", "",
                       "labo@exemple.fr", "127.0.0.1", "labo", "secret-jamais-envoye")
    outil.unlink()
    assert r.returncode == 0, r.stderr
    envoie_dupont(programme, smtp, dupont, tmp_path)
    assert (donnees / "TulmJournal.txt").is_file()
    assert not [p.name for p in programme.dossier.iterdir() if p.name.startswith("Tulm") and p.name != "TulmDonnees.txt"]
    avant = etat_donnees(donnees)

    # A newer package replaces it: one entry, the data kept byte for byte.
    code, log = msiexec(programme, "/i", suivant, journal="msi-suivant.log")
    assert code == SUCCES_MSI, log[-2000:]
    assert list(entrees(programme).values()) == [("3.0.1", "Tulm-Nimbra")]
    assert (programme.dossier / "TulmDonnees.txt").is_file()
    assert etat_donnees(donnees) == avant

    # An older one is refused by its launch condition.
    code, _ = msiexec(programme, "/i", actuel, journal="msi-ancien.log")
    assert code == ECHEC_MSI % 256
    assert list(entrees(programme).values()) == [("3.0.1", "Tulm-Nimbra")]

    code, log = msiexec(programme, "/x", suivant, journal="msi-retrait.log")
    assert code == SUCCES_MSI, log[-2000:]
    assert entrees(programme) == {}
    assert not programme.dossier.exists()
    assert etat_donnees(donnees) == avant


def test_shared_data_folder_writable_by_the_users_and_kept_by_an_upgrade(wine, paquets):
    actuel, suivant = paquets
    programme = Programme(wine, None, str(PROGRAMME.relative_to("C:\\")))
    code, log = msiexec(programme, "/i", actuel, "DONNEES=PARTAGEES", journal="msi-partage.log")
    assert code == SUCCES_MSI, log[-2000:]
    assert (programme.dossier / "TulmDonnees.txt").read_bytes() == b"%ProgramData%\\Tulm-Nimbra\r\n"
    assert (wine / "drive_c" / "ProgramData" / "Tulm-Nimbra").is_dir()
    # Wine's icacls does nothing and its log leaves the command out: what can be seen here is that
    # the grant ran, by SID, with the 64-bit system's tool.
    assert "Icacls.Droits. Return value 1." in log
    assert "ICACLS = C:\\windows\\system32\\icacls.exe" in log
    actions = subprocess.run(["msiinfo", "export", str(actuel), "CustomAction"], capture_output=True,
                             check=True).stdout.decode()
    assert '"[DATADIR]\\" /grant *S-1-5-32-545:(OI)(CI)M /T /Q' in actions
    r = programme.lance("--verifier")
    assert r.stdout.decode("utf-8").splitlines()[0].startswith("OK\tDossier des données C:\\ProgramData\\Tulm-Nimbra\\")

    # The choice stays when the upgrade does not repeat it.
    code, log = msiexec(programme, "/i", suivant, journal="msi-partage-suivant.log")
    assert code == SUCCES_MSI, log[-2000:]
    assert (programme.dossier / "TulmDonnees.txt").read_bytes() == b"%ProgramData%\\Tulm-Nimbra\r\n"
    code, _ = msiexec(programme, "/x", suivant, journal="msi-partage-retrait.log")
    assert code == SUCCES_MSI
    assert entrees(programme) == {}
