"""The Debian package as a user meets it (run by scripts/paquet-test, as root, not by CTest): its
contents and the desktop's validators, then `apt install ./…deb` in a fresh Debian 12 root made
by debootstrap, a send from the installed program through the test SMTP server and directory,
an upgrade by a higher revision keeping the user's files, and removal and purge leaving them.

    pytest -s tests/e2e/paquet_debian.py --paquet build-paquet/tulm-nimbra_3.0-1_amd64.deb"""

import hashlib
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

from conftest import ADRESSE, dechiffre

PROGRAMME = "usr/lib/tulm-nimbra"
ID = "fr.tulmnimbra.TulmNimbra"
TAILLES = (16, 22, 24, 32, 48, 64, 128, 256)
MIROIR = os.environ.get("TULM_MIROIR", "http://deb.debian.org/debian")
RESULTAT = b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nP|1||||DUPONT^Marie\r\nL|1\r\n"


@pytest.fixture(scope="module")
def paquet(request):
    chemin = request.config.getoption("--paquet")
    if not chemin:
        pytest.skip("no --paquet given")
    return Path(chemin).resolve()


def duree(nom, debut):
    print(f"\nDurée : {nom} {time.monotonic() - debut:.1f} s", flush=True)


def lance(*commande, **options):
    return subprocess.run(commande, check=True, capture_output=True, **options)


@pytest.fixture(scope="module")
def deplie(paquet, tmp_path_factory):
    """The package's files unpacked into a folder."""
    dossier = tmp_path_factory.mktemp("deplie")
    lance("dpkg-deb", "-x", str(paquet), str(dossier))
    return dossier


def test_contents_and_what_the_desktops_and_man_read(paquet, deplie):
    champs = lance("dpkg-deb", "-f", str(paquet), "Package", "Version", "Architecture", "Depends").stdout.decode()
    assert re.search(r"^Version: 3\.0-\d+$", champs, re.M)
    assert paquet.name == f"tulm-nimbra_{re.search(r'^Version: (.*)$', champs, re.M)[1]}_amd64.deb"
    depends = re.search(r"^Depends: (.*)$", champs, re.M)[1].split(", ")
    for bibliotheque in ("libqt6core6", "libqt6network6", "libqt6widgets6", "libldap-2.5-0", "libssl3", "libc6"):
        assert any(d.startswith(bibliotheque) for d in depends), (bibliotheque, depends)
    assert "openssl" in depends

    liste = lance("dpkg-deb", "-c", str(paquet)).stdout.decode().splitlines()
    chemins = {ligne.split()[5].lstrip("."): ligne for ligne in liste}
    for executable in ("tulm-nimbra", "tulm-nimbra-fenetres"):
        assert chemins[f"/{PROGRAMME}/{executable}"].startswith("-rwxr-xr-x root/root")
    assert chemins[f"/{PROGRAMME}/openssl"].endswith("-> ../../bin/openssl")
    assert chemins["/usr/bin/tulm-nimbra"].endswith("-> ../lib/tulm-nimbra/tulm-nimbra")
    # A conffile of /etc: an administrator's choice outlives the upgrades.
    assert chemins[f"/{PROGRAMME}/TulmDonnees.txt"].endswith("-> /etc/tulm-nimbra/TulmDonnees.txt")
    assert (deplie / "etc/tulm-nimbra/TulmDonnees.txt").read_text().splitlines()[-1] == (
        "${XDG_DATA_HOME:-~/.local/share}/tulm-nimbra")
    assert sorted(p.name for p in (deplie / PROGRAMME).iterdir()) == [
        "TulmDonnees.txt", "openssl", "tulm-nimbra", "tulm-nimbra-fenetres"]
    assert not [c for c in chemins if c.startswith(("/usr/local", "/home", "/root"))]
    conffiles = lance("dpkg-deb", "--info", str(paquet), "conffiles").stdout.decode().split()
    assert conffiles == ["/etc/tulm-nimbra/TulmDonnees.txt"]

    icones = deplie / "usr/share/icons/hicolor"
    assert (icones / "scalable/apps/tulm-nimbra.svg").exists()
    for t in TAILLES:
        png = (icones / f"{t}x{t}/apps/tulm-nimbra.png").read_bytes()
        assert png[:8] == b"\x89PNG\r\n\x1a\n" and int.from_bytes(png[16:20], "big") == t
    lance("desktop-file-validate", str(deplie / f"usr/share/applications/{ID}.desktop"))
    lance("appstreamcli", "validate", "--no-net", str(deplie / f"usr/share/metainfo/{ID}.metainfo.xml"))
    man = lance("man", "--warnings", "-l", str(deplie / "usr/share/man/man1/tulm-nimbra.1.gz"),
                env={**os.environ, "LC_ALL": "C.UTF-8", "MANPAGER": "cat"})
    assert man.stderr == b""
    assert b"tulm-nimbra --verifier" in man.stdout


class Racine:
    """A minimal Debian 12 root made by debootstrap."""

    def __init__(self, dossier: Path):
        self.dossier = dossier
        # Its "/" as a system's: every user goes through it.
        dossier.chmod(0o755)
        debut = time.monotonic()
        r = subprocess.run(["debootstrap", "--variant=minbase", "bookworm", str(dossier), MIROIR],
                           capture_output=True)
        journal = dossier / "debootstrap/debootstrap.log"
        assert r.returncode == 0, r.stdout.decode()[-2000:] + (journal.read_text()[-3000:] if journal.exists() else "")
        duree("debootstrap --variant=minbase bookworm", debut)
        self.maison = dossier / "home/labo"

    def utilisateur_cree(self):
        """The user `labo`, who runs the program."""
        self.chroot("useradd", "--create-home", "--user-group", "--shell", "/bin/bash", "labo")
        self.ids = ":".join(self.chroot("id", option, "labo").stdout.decode().strip() for option in ("-u", "-g"))

    def chroot(self, *commande, utilisateur=None, entree=None, verifie=True):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL": "C.UTF-8", "DEBIAN_FRONTEND": "noninteractive"}
        if utilisateur:
            env["HOME"] = f"/home/{utilisateur}"
        prefixe = ["chroot"] + ([f"--userspec={self.ids}"] if utilisateur else [])
        return subprocess.run(prefixe + [str(self.dossier), "env", "-i",
                                         *(f"{k}={v}" for k, v in env.items()), *commande],
                              input=entree, capture_output=True, check=verifie, timeout=900)

    def apt_install(self, paquet: Path):
        """`apt install ./x.deb` in the root's /tmp, as a user types it."""
        shutil.copy(paquet, self.dossier / "tmp" / paquet.name)
        debut = time.monotonic()
        self.chroot("sh", "-c", f"cd /tmp && apt-get -q update >/dev/null && apt install -y ./{paquet.name}")
        duree(f"apt install ./{paquet.name}", debut)


@pytest.fixture(scope="module")
def racine():
    """The root, with /proc mounted while it lives (the program finds its folder there)."""
    if os.geteuid() != 0:
        pytest.skip("debootstrap and chroot need root")
    with tempfile.TemporaryDirectory(prefix="tulm-racine-") as dossier:
        r = Racine(Path(dossier))
        lance("mount", "-t", "proc", "proc", str(r.dossier / "proc"))
        try:
            r.utilisateur_cree()
            yield r
        finally:
            # Before the folder goes: never a removal through a mounted /proc.
            lance("umount", str(r.dossier / "proc"))


@pytest.fixture
def suivant(paquet, deplie, tmp_path):
    """The same package under the next revision: a newer package to upgrade to."""
    dossier = tmp_path / "suivant"
    lance("dpkg-deb", "-R", str(paquet), str(dossier))
    controle = dossier / "DEBIAN/control"
    version = re.search(r"^Version: (.*)-(\d+)$", controle.read_text(), re.M)
    nouvelle = f"{version[1]}-{int(version[2]) + 1}"
    controle.write_text(controle.read_text().replace(f"Version: {version[1]}-{version[2]}", f"Version: {nouvelle}"))
    sortie = tmp_path / f"tulm-nimbra_{nouvelle}_amd64.deb"
    lance("dpkg-deb", "--root-owner-group", "-b", str(dossier), str(sortie))
    return sortie, nouvelle


def empreintes(dossier: Path):
    return {str(p.relative_to(dossier)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(dossier.rglob("*")) if p.is_file()}


def test_installed_sends_upgrades_and_goes_leaving_the_users_files(
        paquet, suivant, racine, smtp, annuaire, dupont, tmp_path):
    pem, der, cle = dupont
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    racine.apt_install(paquet)
    installe = empreintes(racine.dossier / PROGRAMME)

    version = racine.chroot("tulm-nimbra", "--version", utilisateur="labo")
    assert version.stdout.decode().startswith("Tulm-Nimbra 3.0\n")
    donnees = racine.maison / ".local/share/tulm-nimbra"
    # The account from the installed program, as a user sets it on a machine without display
    # (server, user, sender, port, security, authorities, password, laboratory certificate).
    compte = racine.chroot("tulm-nimbra", "--compte", utilisateur="labo",
                           entree=f"127.0.0.1\nlabo\nlabo@exemple.fr\n{smtp.port}\nAucune\n\n\n\n".encode())
    assert compte.returncode == 0, compte.stderr
    for dossier in (donnees, donnees.parent, donnees.parent.parent):
        etat = dossier.stat()
        assert stat.S_IMODE(etat.st_mode) == 0o700 and etat.st_uid != 0, dossier
    with open(donnees / "TulmNimbra.ini", "ab") as ini:
        ini.write(f"[Ldap Serveur] 127.0.0.1\r\n[Ldap Port] {annuaire.port}\r\n".encode())
    verifie = racine.chroot("tulm-nimbra", "--verifier", utilisateur="labo", verifie=False)
    assert verifie.stdout.decode().split("\n")[0] == (
        f"OK\tDossier des données /home/labo/.local/share/tulm-nimbra/ "
        f"(nommé par /{PROGRAMME}/TulmDonnees.txt) : accessible en écriture"), verifie.stdout
    manuel = racine.chroot("sh", "-c", "apt-get install -y -q man-db >/dev/null && man -P cat tulm-nimbra")
    assert b"DOSSIER DES DONN" in manuel.stdout

    def envoie():
        appel = racine.maison / "appel"
        appel.mkdir(exist_ok=True)
        (appel / "res 0412.hpr").write_bytes(RESULTAT)
        (appel / "TulmCommande.txt").write_bytes(f"{ADRESSE}\r\n/home/labo/appel/res 0412.hpr\r\n".encode())
        racine.chroot("chown", "-R", "labo:labo", "/home/labo/appel")
        debut = time.monotonic()
        r = racine.chroot("tulm-nimbra", "/home/labo/appel/TulmCommande.txt", utilisateur="labo", verifie=False)
        duree("un envoi depuis le programme installé", debut)
        reponse = (appel / "TulmReponse.txt").read_bytes().decode("cp1252").split("\r\n")[:-1]
        (appel / "TulmReponse.txt").unlink()
        return r, reponse

    r, reponse = envoie()
    assert reponse == ["Le Fichier a été envoyé avec succès à Dr Jean Dupont"], r.stderr
    assert r.returncode == 0
    [recu] = smtp.recus()
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    [jointe] = [p for p in entite.walk() if p.get_filename()]
    assert jointe.get_payload(decode=True) == RESULTAT
    assert sorted(p.name for p in donnees.iterdir()) == [
        "@Certificats", "TulmCarnet.txt", "TulmCpsCertif.txt", "TulmCpsCp.ini", "TulmJournal.txt", "TulmNimbra.ini"]
    assert empreintes(racine.dossier / PROGRAMME) == installe
    garde = empreintes(racine.maison)

    paquet_suivant, nouvelle = suivant
    racine.apt_install(paquet_suivant)
    assert racine.chroot("dpkg-query", "-W", "-f=${Version}", "tulm-nimbra").stdout.decode() == nouvelle
    assert empreintes(racine.maison) == garde
    r, reponse = envoie()
    assert reponse == ["Le Fichier a été envoyé avec succès à Dr Jean Dupont"], r.stderr
    assert len((donnees / "TulmJournal.txt").read_text().splitlines()) == 3  # the columns, two runs
    garde = empreintes(racine.maison)

    for action in ("remove", "purge"):
        debut = time.monotonic()
        racine.chroot("apt-get", action, "-y", "tulm-nimbra")
        duree(f"apt-get {action}", debut)
        assert not (racine.dossier / PROGRAMME).exists()
        assert not (racine.dossier / "usr/bin/tulm-nimbra").exists()
        assert empreintes(racine.maison) == garde
    assert not (racine.dossier / "etc/tulm-nimbra").exists()
