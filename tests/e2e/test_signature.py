"""The laboratory's own certificate end to end: results signed with its key and verified by the
physician's readers (openssl cms, gpgsm, NSS cmsutil), the settings that stop a sending before
anything goes out, the key and password kept from files and children, and the certificate
presented to mail servers that require one (aiosmtpd, Postfix)."""

import base64
import email
import email.policy
import os
import re
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import ADRESSE, envoie, indexe, messages, port_ferme

SUCCES = "Le Fichier a été envoyé avec succès à Dr Jean Dupont"
ERREUR = "Erreur dans l'envoi du fichier."
PASSE = "clé-du-labo €"  # not ASCII: the PKCS#12 takes its UTF-8 bytes
RESULTAT = b"H|^~\\&|||LABO|||||||P|H2.2|20260102\r\nP|1||||DUPONT^JEAN\r\nL|1|N\r\n" * 200


@pytest.fixture(scope="module")
def pki(tmp_path_factory):
    """The laboratories' own authority and the laboratory's certificate signed by it."""
    from autorite import Autorite

    racine = Autorite(tmp_path_factory.mktemp("labo-pki"), nom="AC des laboratoires de test")
    pem, cle, p12 = racine.laboratoire("labo", "labo@exemple.fr", PASSE)
    return racine, pem, cle, p12


@pytest.fixture
def resultat(tmp_path):
    chemin = tmp_path / "résultat 0412.hpr"
    chemin.write_bytes(RESULTAT)
    return chemin


def installe_signe(programme, smtp, pki, dupont, passe=PASSE, **options):
    _, _, _, p12 = pki
    shutil.copy(p12, programme.donnees / "labo.p12")
    reglages = {"Smime Signature": "Oui", "Certificat Laboratoire": "labo.p12", **options}
    programme.installe(smtp.port, port_ferme(), passe_laboratoire=passe, **reglages)
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", dupont[0]))


def deux_parties(signe: bytes):
    """The raw bytes of a multipart/signed entity cut as RFC 1847 reads them: the signed
    content (up to the CR LF before the next boundary) and the signature's DER."""
    frontiere = re.search(rb'boundary="([^"]+)"', signe).group(1)
    debut = signe.index(b"--" + frontiere + b"\r\n") + len(frontiere) + 4
    fin = signe.index(b"\r\n--" + frontiere + b"\r\n", debut)
    contenu = signe[debut:fin]
    partie = signe[fin + len(frontiere) + 6:signe.index(b"\r\n--" + frontiere + b"--")]
    signature = base64.b64decode(partie.split(b"\r\n\r\n", 1)[1])
    return contenu, signature


def verifie_openssl(signe: bytes, racine, dossier: Path):
    entree = dossier / "signe.eml"
    entree.write_bytes(signe)
    return subprocess.run(["openssl", "cms", "-verify", "-in", str(entree), "-CAfile", str(racine.certificat),
                           "-purpose", "smimesign"], capture_output=True)


def verifie_gpgsm(contenu: bytes, signature: bytes, racine, dossier: Path):
    maison = Path(tempfile.mkdtemp(prefix="gpgsm", dir="/tmp"))
    env = {**os.environ, "GNUPGHOME": str(maison)}
    try:
        (maison / "gpgsm.conf").write_text("disable-crl-checks\n")
        subprocess.run(["gpgsm", "--batch", "--import", str(racine.certificat)], env=env, check=True,
                       capture_output=True, timeout=60)
        colonnes = subprocess.run(["gpgsm", "--with-colons", "--list-keys"], env=env, check=True,
                                  capture_output=True, text=True, timeout=60).stdout
        empreinte = next(l.split(":")[9] for l in colonnes.splitlines() if l.startswith("fpr:"))
        (maison / "trustlist.txt").write_text(f"{empreinte} S\n")
        (dossier / "contenu.eml").write_bytes(contenu)
        (dossier / "smime.p7s").write_bytes(signature)
        return subprocess.run(["gpgsm", "--batch", "--verify", str(dossier / "smime.p7s"),
                               str(dossier / "contenu.eml")], env=env, capture_output=True, timeout=60)
    finally:
        subprocess.run(["gpgconf", "--homedir", str(maison), "--kill", "all"], env=env, capture_output=True)
        shutil.rmtree(maison, ignore_errors=True)


def verifie_cmsutil(contenu: bytes, signature: bytes, racine, dossier: Path) -> str:
    base = dossier / "nss"
    if not base.exists():
        base.mkdir()
        subprocess.run(["certutil", "-N", "-d", f"sql:{base}", "--empty-password"], check=True, capture_output=True)
        subprocess.run(["certutil", "-A", "-d", f"sql:{base}", "-n", "ac", "-t", "C,C,C", "-i",
                        str(racine.certificat)], check=True, capture_output=True)
    (dossier / "contenu.eml").write_bytes(contenu)
    (dossier / "smime.p7s").write_bytes(signature)
    # Its exit status is 0 on a wrong digest too: the status line tells.
    sortie = subprocess.run(["cmsutil", "-D", "-d", f"sql:{base}", "-i", str(dossier / "smime.p7s"),
                             "-c", str(dossier / "contenu.eml"), "-h", "1", "-n"], capture_output=True, text=True)
    return re.search(r"signer0\.status=(\w+)", sortie.stdout).group(1)


def dechiffre_cms(message: bytes, dupont, dossier: Path) -> bytes:
    pem, _, cle = dupont
    (dossier / "recu.eml").write_bytes(message)
    return subprocess.run(["openssl", "cms", "-decrypt", "-in", str(dossier / "recu.eml"), "-recip", str(pem),
                           "-inkey", str(cle)], check=True, capture_output=True).stdout


def test_a_signed_result_verifies_in_the_three_readers_and_fails_there_once_changed(
        programme, smtp, pki, dupont, resultat, tmp_path):
    racine, pem, _, _ = pki
    installe_signe(programme, smtp, pki, dupont)
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES]), messages(r)
    signe = dechiffre_cms(smtp.recus()[0], dupont, tmp_path)

    # What the physician's mail reader reaches: the HPRIM file, byte for byte.
    entite = email.message_from_bytes(signe, policy=email.policy.default)
    assert entite.get_content_type() == "multipart/signed"
    assert entite.get_param("micalg") == "sha-256"
    assert entite.get_payload(1).get_content_type() == "application/pkcs7-signature"
    pieces = [p for p in entite.walk() if (p.get_filename() or "").endswith(resultat.name)]
    assert [p.get_content() for p in pieces] == [RESULTAT]

    verifie = verifie_openssl(signe, racine, tmp_path)
    assert verifie.returncode == 0, verifie.stderr
    contenu, signature = deux_parties(signe)
    gpgsm = verifie_gpgsm(contenu, signature, racine, tmp_path)
    assert gpgsm.returncode == 0 and b"Good signature" in gpgsm.stderr, gpgsm.stderr
    assert verifie_cmsutil(contenu, signature, racine, tmp_path) == "GoodSignature"
    # The signer's certificate and the chain travel in the signature.
    certificats = subprocess.run(["openssl", "pkcs7", "-inform", "DER", "-print_certs"], input=signature,
                                 check=True, capture_output=True).stdout
    assert certificats.count(b"BEGIN CERTIFICATE") == 2

    # One byte of the attachment changed after signing.
    position = contenu.index(b"Content-Type: application/x-hprimnet")
    position = contenu.index(b"\r\n\r\n", position) + 10
    altere = contenu[:position] + (b"B" if contenu[position:position + 1] != b"B" else b"C") + contenu[position + 1:]
    assert verifie_openssl(signe.replace(contenu, altere), racine, tmp_path).returncode == 4
    assert verifie_gpgsm(altere, signature, racine, tmp_path).returncode != 0
    assert verifie_cmsutil(altere, signature, racine, tmp_path) == "DigestMismatch"

    # The journal names the signer.
    empreinte = subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-fingerprint", "-sha256"],
                               check=True, capture_output=True, text=True).stdout
    empreinte = empreinte.strip().split("=", 1)[1].replace(":", "").lower()
    derniere = (programme.donnees / "TulmJournal.txt").read_text("utf-8").splitlines()[-1].split("\t")
    assert derniere[-2] == "signe " + empreinte


def test_an_rc2_pkcs12_of_older_exports_signs_too(programme, smtp, pki, dupont, resultat, tmp_path):
    racine = pki[0]
    ancien = racine.laboratoire("labo-ancien", "labo@exemple.fr", PASSE, legacy=True)
    installe_signe(programme, smtp, (racine, *ancien), dupont)
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES]), messages(r)
    assert verifie_openssl(dechiffre_cms(smtp.recus()[0], dupont, tmp_path), racine, tmp_path).returncode == 0


# Each a laboratory certificate (its extensions, days of validity, start, address) or a setting
# that must stop the sending before anything goes out.
REFUS = {
    "mot-de-passe-errone": ({}, {"passe": "pas le bon"}, "mot de passe erroné"),
    "expire": ({"jours": 10, "debut": -20}, {}, "expiré le"),
    "pas-encore-valide": ({"jours": 30, "debut": 5}, {}, "pas encore valide"),
    "sans-digitalSignature": ({"extensions": "keyUsage=critical,keyEncipherment\nextendedKeyUsage=emailProtection"},
                              {}, "digitalSignature"),
    "sans-emailProtection": ({"extensions": "keyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth"},
                             {}, "emailProtection"),
    "autre-adresse": ({"email": "autre@exemple.fr"}, {}, "autre@exemple.fr"),
    "signature-inconnue": ({}, {"Smime Signature": "oui"}, "Smime Signature"),
    "fichier-absent": ({}, {"Certificat Laboratoire": "absent.p12"}, "fichier illisible"),
    "pas-un-pkcs12": ({}, {"Certificat Laboratoire": "TulmNimbra.ini"}, "PKCS#12"),
    "client-sans-tls": ({}, {"Smtp Certificat Client": "Oui"}, "Smtp Securite"),
    "client-inconnu": ({}, {"Smtp Certificat Client": "Si"}, "Smtp Certificat Client"),
}


@pytest.mark.parametrize("certificat,reglages,motif", REFUS.values(), ids=REFUS.keys())
def test_a_laboratory_certificate_or_setting_that_cannot_serve_stops_the_sending(
        programme, smtp, pki, dupont, resultat, tmp_path, certificat, reglages, motif):
    racine = pki[0]
    parametres = {"email": "labo@exemple.fr", **certificat}
    pem, cle, p12 = racine.laboratoire("labo-refuse", parametres.pop("email"), PASSE, **parametres)
    reglages = dict(reglages)
    passe = reglages.pop("passe", PASSE)
    installe_signe(programme, smtp, (racine, pem, cle, p12), dupont, passe=passe, **reglages)
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (78, [ERREUR])
    texte = "\n".join(messages(r))
    assert motif in texte and ("Certificat Laboratoire" in texte or "Smime Signature" in texte
                               or "Smtp Certificat Client" in texte), texte
    assert smtp.recus() == [] and smtp.sessions() == []


def test_neither_key_nor_password_is_written_anywhere_or_given_to_a_child(
        programme, smtp, pki, dupont, resultat, tmp_path):
    _, _, cle, _ = pki
    installe_signe(programme, smtp, pki, dupont)
    appel = tmp_path / "appel"
    commande = programme.commande(appel, ADRESSE, resultat)
    trace = tmp_path / "trace"
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = str(programme.dossier.parent)
    # LeakSanitizer cannot run under ptrace: a sanitized build is traced without it.
    env["ASAN_OPTIONS"] = "detect_leaks=0"
    # Every write of the program and its children (files, pipes, the socket), every child's
    # arguments and environment, each byte escaped in hex.
    r = subprocess.run(["strace", "-f", "-v", "-xx", "-s", "1000000", "-o", str(trace),
                        "-e", "trace=execve,write,writev,pwrite64,sendto,sendmsg",
                        str(programme.executable), str(commande)],
                       capture_output=True, env=env, timeout=120, cwd=tmp_path)
    assert r.returncode == 0, messages(r)
    assert len(smtp.recus()) == 1
    journal = trace.read_text()
    # The program and its openssl child.
    assert journal.count("execve(") >= 2
    echappe = lambda octets: "".join(f"\\x{b:02x}" for b in octets)
    der = subprocess.run(["openssl", "pkey", "-in", str(cle), "-outform", "DER"], check=True,
                         capture_output=True).stdout
    secrets = {"password": PASSE.encode("utf-8"), "password-cp1252": PASSE.encode("cp1252"),
               "key-der": der[-64:], "key-pem": cle.read_bytes()[40:100]}
    # The plain text on its way into the tool's input is seen: the trace holds what was written.
    assert echappe(b"Veuillez trouver en piece jointe") in journal
    for nom, octets in secrets.items():
        assert echappe(octets) not in journal, nom


# --- The laboratory's certificate in the TLS handshake -----------------------------------------


@pytest.fixture
def serveur_exigeant(tmp_path, autorite, pki):
    """aiosmtpd requiring, in STARTTLS, a client certificate of the laboratories' authority and
    offering AUTH EXTERNAL (no other mechanism)."""
    from serveur_smtp import ServeurSmtp

    racine = pki[0]
    pem, cle = autorite.signe_serveur("smtp-exigeant")
    options = ["--cert", str(pem), "--key", str(cle), "--starttls", "--client-ca", str(racine.certificat),
               "--external"]
    with ServeurSmtp(tmp_path / "smtp-exigeant", options=options) as serveur:
        yield serveur


def installe_client(programme, serveur, autorite, pki, dupont, client, **options):
    _, _, _, p12 = pki
    shutil.copy(p12, programme.donnees / "labo.p12")
    programme.installe(serveur.port, port_ferme(), passe_laboratoire=PASSE, smtp_passe="",
                       **{"Smtp Securite": "STARTTLS", "Smtp Certificat AC": str(autorite.certificat),
                          "Certificat Laboratoire": "labo.p12", "Smtp Certificat Client": client, **options})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", dupont[0]))


def test_a_server_that_requires_a_certificate_gets_it_and_auth_external(
        programme, serveur_exigeant, autorite, pki, dupont, resultat, tmp_path):
    installe_client(programme, serveur_exigeant, autorite, pki, dupont, "Oui")
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES]), messages(r)
    import json
    tentatives = [json.loads(l) for l in (serveur_exigeant.dossier / "auth.jsonl").read_text().splitlines()]
    assert tentatives == [{"mechanism": "EXTERNAL", "argument": "=", "certificate": "labo", "accepted": True}]
    commandes = serveur_exigeant.sessions()[0]
    assert "AUTH EXTERNAL =" in commandes
    assert not any("secret" in c or c.startswith("AUTH PLAIN") for c in commandes)


def test_without_its_certificate_the_sending_is_refused_with_77(
        programme, serveur_exigeant, autorite, pki, dupont, resultat, tmp_path):
    installe_client(programme, serveur_exigeant, autorite, pki, dupont, "Non")
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (77, [ERREUR])
    assert "certificat client" in "\n".join(messages(r))
    assert serveur_exigeant.recus() == []


def test_a_certificate_the_server_does_not_trust_is_refused_with_77(
        programme, serveur_exigeant, autorite, pki, dupont, resultat, tmp_path):
    """The laboratory's certificate from an authority the server does not know."""
    etrangere = autorite.laboratoire("labo-etranger", "labo@exemple.fr", PASSE)
    installe_client(programme, serveur_exigeant, autorite, (autorite, *etrangere), dupont, "Oui")
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (77, [ERREUR])
    assert "refuse le certificat du laboratoire" in "\n".join(messages(r))
    assert serveur_exigeant.recus() == []


# No directory listens: with the certificate accepted, its failure (69) is the first one.
@pytest.mark.parametrize("client,statut", [("Oui", 69), ("Non", 77)],
                         ids=["certificat-accepte", "sans-certificat"])
def test_the_check_says_whether_the_server_accepted_the_certificate(
        programme, serveur_exigeant, autorite, pki, dupont, client, statut):
    installe_client(programme, serveur_exigeant, autorite, pki, dupont, client)
    r = programme.lance("--verifier")
    lignes = r.stdout.decode("utf-8").splitlines()
    assert r.returncode == statut, lignes
    laboratoire = [l for l in lignes if l.split("\t")[1].startswith("Laboratoire : certificat ")]
    assert len(laboratoire) == 1 and "labo" in laboratoire[0] and "client TLS : apte" in laboratoire[0]
    if client == "Oui":
        assert "OK\tSMTP Certificat du laboratoire (\"Smtp Certificat Client\") : présenté" in "\n".join(lignes)
        assert any(l.startswith("OK\tSMTP Authentification par le certificat du laboratoire") for l in lignes)
        assert not any(l.startswith("ÉCHEC\tSMTP") for l in lignes)
    else:
        assert any(l.startswith("ÉCHEC\tSMTP TLS (STARTTLS)") and "certificat client" in l for l in lignes), lignes


def test_the_check_and_the_journal_announce_a_laboratory_certificate_near_its_end(
        programme, smtp, pki, dupont, resultat, tmp_path):
    racine = pki[0]
    proche = racine.laboratoire("labo-proche", "labo@exemple.fr", PASSE, jours=10)
    installe_signe(programme, smtp, (racine, *proche), dupont)
    r = programme.lance("--verifier")
    assert any(l.startswith("ATTENTION\tLaboratoire : certificat ") and "expire le" in l
               for l in r.stdout.decode("utf-8").splitlines())
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES])
    assert any("Le certificat du laboratoire" in m and "expire le" in m for m in messages(r))
    assert "Le certificat du laboratoire" in (programme.donnees / "TulmJournal.txt").read_text("utf-8").splitlines()[-1]


@pytest.fixture
def postfix_certificats(autorite, pki):
    """Postfix relaying only for the laboratory's certificate, known by its SHA-256 fingerprint."""
    from postfix_server import Postfix

    if os.geteuid() != 0:
        pytest.skip("a private Postfix instance needs root")
    _, pem, _, _ = pki
    dossier = Path(tempfile.mkdtemp(prefix="postfix-ccert-"))
    dossier.chmod(0o755)
    serveur, cle = autorite.signe_serveur("smtp-postfix-ccert")
    for f, nom in ((serveur, "smtp.pem"), (cle, "smtp.key"), (pki[0].certificat, "ca.pem")):
        shutil.copy(f, dossier / nom)
        (dossier / nom).chmod(0o644)
    empreinte = subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-fingerprint", "-sha256"],
                               check=True, capture_output=True, text=True).stdout.strip().split("=", 1)[1]
    (dossier / "relay_clientcerts").write_text(f"{empreinte} laboratoire\n")
    parametres = {"smtpd_tls_ask_ccert": "yes", "smtpd_tls_CAfile": str(dossier / "ca.pem"),
                  "tls_append_default_CA": "no",
                  "relay_clientcerts": f"texthash:{dossier / 'relay_clientcerts'}",
                  "smtpd_relay_restrictions": "permit_tls_clientcerts, reject"}
    try:
        with Postfix(tls=(dossier / "smtp.pem", dossier / "smtp.key"), parametres=parametres) as p:
            yield p
    finally:
        shutil.rmtree(dossier, ignore_errors=True)


@pytest.mark.parametrize("client,statut", [("Oui", 0), ("Non", 76)], ids=["certificat", "sans-certificat"])
def test_postfix_relays_by_the_certificate_fingerprint(
        programme, postfix_certificats, autorite, pki, dupont, resultat, tmp_path, client, statut):
    from test_tls import envoie_fqdn

    _, _, _, p12 = pki
    shutil.copy(p12, programme.donnees / "labo.p12")
    programme.installe(postfix_certificats.port_starttls, port_ferme(), passe_laboratoire=PASSE, smtp_passe="",
                       **{"Smtp Securite": "STARTTLS", "Smtp Certificat AC": str(autorite.certificat),
                          "Certificat Laboratoire": "labo.p12", "Smtp Certificat Client": client})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", dupont[0]))
    r, lignes = envoie_fqdn(programme, tmp_path, ADRESSE, resultat)
    assert r.returncode == statut, messages(r)
    if client == "Oui":
        postfix_certificats.attend(1)
        assert len(postfix_certificats.boites()[ADRESSE]) == 1
    else:
        assert "Relay access denied" in "\n".join(messages(r)) or "554" in "\n".join(messages(r))


def test_the_console_account_takes_the_laboratory_certificate_and_its_password(
        programme, smtp, pki, dupont, resultat, tmp_path):
    racine, _, _, p12 = pki
    shutil.copy(p12, programme.donnees / "labo.p12")
    (programme.donnees / "TulmNimbra.ini").write_bytes(
        f"[Ldap Port] {port_ferme()}\r\n[Smime Signature] Oui\r\n".encode())
    reponses = ["127.0.0.1", "labo", "labo@exemple.fr", str(smtp.port), "Aucune", "", "", "labo.p12"]
    faux = programme.lance("--compte", entree="".join(l + "\n" for l in [*reponses, "pas le bon"]).encode())
    assert faux.returncode == 78 and "mot de passe erroné" in faux.stderr.decode()
    assert not (programme.donnees / "TulmCpsCp.ini").exists()
    r = programme.lance("--compte", entree="".join(l + "\n" for l in [*reponses, PASSE]).encode())
    assert r.returncode == 0, r.stderr.decode()
    assert PASSE.encode() not in r.stderr
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", dupont[0]))
    r, lignes = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, lignes) == (0, [SUCCES]), messages(r)
    assert verifie_openssl(dechiffre_cms(smtp.recus()[0], dupont, tmp_path), racine, tmp_path).returncode == 0
