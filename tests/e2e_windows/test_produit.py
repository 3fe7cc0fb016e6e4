"""tulm-nimbra.exe as Windows' inventories see it: its version resource and its icon read back
from the executable, the shipped folder stripped, and the signing script of the build: unsigned
and said so without a certificate, signed with a test certificate (and timestamped by a local
RFC 3161 server) so that osslsigncode verifies it, the signed program still running."""

import http.server
import os
import shutil
import struct
import subprocess
import threading
from pathlib import Path

import pytest

from conftest import RACINE

SIGNATURE = RACINE / "cmake" / "signature.cmake"


@pytest.fixture
def executable(request):
    return Path(request.config.getoption("--dossier-windows")) / "tulm-nimbra.exe"


def version_lue(bloc: bytes):
    """The VS_VERSIONINFO tree of a raw version resource: the fixed file version and the
    StringFileInfo strings, by key."""
    chaines, fixe = {}, None

    def noeud(debut):
        longueur, valeur, genre = struct.unpack_from("<HHH", bloc, debut)
        fin_cle = debut + 6
        while bloc[fin_cle:fin_cle + 2] != b"\0\0":
            fin_cle += 2
        cle = bloc[debut + 6:fin_cle].decode("utf-16-le")
        position = (fin_cle + 2 + 3) & ~3
        if genre == 1 and valeur:
            chaines[cle] = bloc[position:position + 2 * valeur].decode("utf-16-le").rstrip("\0")
            position += 2 * valeur
        elif valeur:
            nonlocal fixe
            if cle == "VS_VERSION_INFO":
                signature, _, ms, ls = struct.unpack_from("<IIII", bloc, position)
                assert signature == 0xFEEF04BD
                fixe = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
            position += valeur
        position = (position + 3) & ~3
        while position < debut + longueur:
            position = (noeud(position) + 3) & ~3
        return debut + longueur

    noeud(0)
    return fixe, chaines


def test_the_executable_carries_its_version_and_icon_in_french(executable, tmp_path):
    liste = subprocess.run(["wrestool", "-l", str(executable)], capture_output=True, text=True, check=True).stdout
    assert "--type=16 --name=1 --language=1036" in liste, liste
    assert "--type=14" in liste, liste
    brut = subprocess.run(["wrestool", "-x", "--raw", "-t16", str(executable)], capture_output=True,
                          check=True).stdout
    fixe, chaines = version_lue(brut)
    assert fixe == (3, 0, 0, 0)
    assert chaines == {
        "CompanyName": "Tulm-Nimbra",
        "FileDescription": "Tulm-Nimbra : envoi chiffré de résultats HPRIM Net",
        "FileVersion": "3.0",
        "InternalName": "tulm-nimbra",
        "LegalCopyright": "© Tulm-Nimbra. Tous droits réservés.",
        "OriginalFilename": "tulm-nimbra.exe",
        "ProductName": "Tulm-Nimbra",
        "ProductVersion": "3.0",
    }
    icone = tmp_path / "icone.ico"
    icone.write_bytes(subprocess.run(["wrestool", "-x", "-t14", str(executable)], capture_output=True,
                                     check=True).stdout)
    tailles = subprocess.run(["icotool", "-l", str(icone)], capture_output=True, text=True, check=True).stdout
    for taille in (16, 32, 48, 256):
        assert f"--width={taille} --height={taille}" in tailles, tailles


def test_the_shipped_folder_is_stripped(executable):
    installation = executable.with_name("installation")
    if not installation.is_dir():
        pytest.fail(f"{installation} missing: build the target installeur")
    binaires = [f for f in installation.rglob("*") if f.suffix in (".dll", ".exe")]
    assert len(binaires) >= 10
    for f in binaires:
        sections = subprocess.run(["x86_64-w64-mingw32-objdump", "-h", str(f)], capture_output=True,
                                  text=True, check=True).stdout
        assert ".debug_" not in sections, f


def signe(fichier, **variables):
    env = {k: v for k, v in os.environ.items() if not k.startswith("TULM_SIGNATURE_")}
    env.update(variables)
    return subprocess.run(["cmake", f"-DFICHIER={fichier}", "-P", str(SIGNATURE)], capture_output=True,
                          text=True, env=env, timeout=120)


def verifie(fichier, autorite, *options):
    return subprocess.run(["osslsigncode", "verify", "-CAfile", str(autorite.certificat), *options,
                           "-in", str(fichier)], capture_output=True, text=True, timeout=60)


@pytest.fixture(scope="module")
def certificat_signature(autorite, tmp_path_factory):
    """A code-signing certificate of the test authority in a PKCS#12 with its password."""
    pem, _, cle = autorite.signe("signature-code", "/CN=Laboratoire de test", "labo@exemple.fr", extensions=(
        "keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning"))
    p12 = tmp_path_factory.mktemp("signature") / "signature.p12"
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", str(cle), "-in", str(pem), "-certfile",
                    str(autorite.certificat), "-out", str(p12), "-passout", "pass:mot de passe"], check=True)
    return p12


class Horodatage:
    """An RFC 3161 timestamp authority on 127.0.0.1: `openssl ts -reply` answers each request
    with a token signed by a TSA certificate of the test authority."""

    def __init__(self, autorite, dossier: Path):
        pem, _, cle = autorite.signe("horodatage", "/CN=Horodatage de test", "tsa@exemple.fr", extensions=(
            "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping"))
        (dossier / "serie").write_text("01\n")
        configuration = dossier / "tsa.cnf"
        configuration.write_text(
            "[tsa]\ndefault_tsa = tsa_config\n[tsa_config]\n"
            f"serial = {dossier / 'serie'}\nsigner_cert = {pem}\nsigner_key = {cle}\n"
            f"certs = {autorite.certificat}\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
            "digests = sha256, sha384, sha512, sha1\nordering = yes\ness_cert_id_alg = sha256\n")
        self.requetes = 0
        horodatage = self

        class Gestionnaire(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                horodatage.requetes += 1
                demande = dossier / "demande.tsq"
                demande.write_bytes(self.rfile.read(int(self.headers["Content-Length"])))
                reponse = subprocess.run(["openssl", "ts", "-reply", "-config", str(configuration), "-queryfile",
                                          str(demande), "-chain", str(autorite.certificat)],
                                         capture_output=True, timeout=30).stdout
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reponse)))
                self.end_headers()
                self.wfile.write(reponse)

            def log_message(self, *arguments):
                pass

        self._http = http.server.HTTPServer(("127.0.0.1", 0), Gestionnaire)
        self.url = f"http://127.0.0.1:{self._http.server_address[1]}/"
        threading.Thread(target=self._http.serve_forever, daemon=True).start()
        self._fin = threading.Timer(300, self._http.shutdown)
        self._fin.daemon = True
        self._fin.start()

    def arrete(self):
        self._http.shutdown()
        self._fin.cancel()


def test_without_a_certificate_the_file_stays_unsigned_and_the_build_says_so(executable, tmp_path):
    copie = tmp_path / "tulm-nimbra.exe"
    shutil.copy(executable, copie)
    r = signe(copie)
    assert r.returncode == 0, r.stderr
    assert "tulm-nimbra.exe : non signé (aucun certificat de signature, TULM_SIGNATURE_P12)" in r.stdout
    assert copie.read_bytes() == executable.read_bytes()


@pytest.mark.parametrize("passe", ["variable", "fichier"])
def test_signed_with_the_certificate_given_osslsigncode_verifies_it(
        executable, tmp_path, autorite, certificat_signature, passe):
    copie = tmp_path / "tulm-nimbra.exe"
    shutil.copy(executable, copie)
    if passe == "variable":
        variables = {"TULM_SIGNATURE_MOT_DE_PASSE": "mot de passe"}
    else:
        (tmp_path / "passe.txt").write_text("mot de passe")
        variables = {"TULM_SIGNATURE_MOT_DE_PASSE_FICHIER": str(tmp_path / "passe.txt")}
    r = signe(copie, TULM_SIGNATURE_P12=str(certificat_signature), **variables)
    assert r.returncode == 0, r.stderr
    assert "tulm-nimbra.exe : signé, sans horodatage (TULM_SIGNATURE_HORODATAGE)" in r.stdout
    v = verifie(copie, autorite)
    assert v.returncode == 0, v.stdout + v.stderr
    assert "Signature verification: ok" in v.stdout
    assert "CN=Laboratoire de test" in v.stdout
    # Nothing of the password left beside the file.
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted(["tulm-nimbra.exe"] + (
        ["passe.txt"] if passe == "fichier" else []))

    # One byte changed after the signing: the signature no longer holds.
    octets = bytearray(copie.read_bytes())
    octets[0x400] ^= 0xFF
    copie.write_bytes(bytes(octets))
    assert verifie(copie, autorite).returncode != 0


def test_a_wrong_password_stops_the_build_and_leaves_the_file(executable, tmp_path, certificat_signature):
    copie = tmp_path / "tulm-nimbra.exe"
    shutil.copy(executable, copie)
    r = signe(copie, TULM_SIGNATURE_P12=str(certificat_signature), TULM_SIGNATURE_MOT_DE_PASSE="faux")
    assert r.returncode != 0
    assert "tulm-nimbra.exe : la signature a échoué (osslsigncode)" in r.stderr
    assert copie.read_bytes() == executable.read_bytes()
    assert [p.name for p in tmp_path.iterdir()] == ["tulm-nimbra.exe"]


def test_timestamped_when_a_server_is_named_and_the_signed_program_runs(
        programme, tmp_path, autorite, certificat_signature):
    horodatage = Horodatage(autorite, tmp_path)
    try:
        copie = programme.dossier / "tulm-nimbra.exe"
        r = signe(copie, TULM_SIGNATURE_P12=str(certificat_signature), TULM_SIGNATURE_MOT_DE_PASSE="mot de passe",
                  TULM_SIGNATURE_HORODATAGE=horodatage.url, no_proxy="127.0.0.1")
    finally:
        horodatage.arrete()
    assert r.returncode == 0, r.stderr
    assert "tulm-nimbra.exe : signé et horodaté" in r.stdout
    assert horodatage.requetes == 1
    v = verifie(copie, autorite, "-TSA-CAfile", str(autorite.certificat))
    assert v.returncode == 0, v.stdout + v.stderr
    assert "Timestamp Server Signature verification: ok" in v.stdout, v.stdout
    lignes = programme.lance("--version").stdout.decode("utf-8").splitlines()
    assert lignes[0] == "Tulm-Nimbra 3.0"
    # The libcrypto of the account's cipher and the tool of the S/MIME encryption, named.
    assert lignes[3].startswith("libcrypto : OpenSSL 3."), lignes
    assert lignes[4].startswith("openssl.exe : OpenSSL 3."), lignes
