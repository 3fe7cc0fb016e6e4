"""The Windows program signing with the laboratory's certificate under Wine: the result
verified on the physician's side, and the certificate in the SMTP handshake."""

import email
import email.policy
import shutil
import subprocess

import pytest

from conftest import ADRESSE, APPEL, RESULTAT, indexe, journal, messages, port_ferme

# ASCII, as the other passwords of these tests.
PASSE_LABO = "passe-du-labo"


@pytest.fixture(scope="module")
def laboratoire(tmp_path_factory):
    """The laboratories' own authority and the laboratory's certificate with its PKCS#12."""
    from autorite import Autorite

    racine = Autorite(tmp_path_factory.mktemp("labo-pki"), nom="AC des laboratoires de test")
    return (racine, *racine.laboratoire("labo", "labo@exemple.fr", PASSE_LABO))


def test_a_result_signed_on_windows_verifies_on_the_physicians_side(
        programme, smtp, laboratoire, dupont, resultat, tmp_path):
    racine, _, _, p12 = laboratoire
    pem, _, cle = dupont
    shutil.copy(p12, programme.dossier / "labo.p12")
    programme.installe(smtp.port, port_ferme(), passe_laboratoire=PASSE_LABO,
                       **{"Smime Signature": "Oui", "Certificat Laboratoire": "labo.p12", "Smime Chiffre": "AES256"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert (r.returncode, messages(r)) == (0, [])
    [recu] = smtp.recus()
    (tmp_path / "recu.eml").write_bytes(recu)
    signe = subprocess.run(["openssl", "cms", "-decrypt", "-in", str(tmp_path / "recu.eml"), "-recip", str(pem),
                            "-inkey", str(cle)], check=True, capture_output=True).stdout
    (tmp_path / "signe.eml").write_bytes(signe)
    contenu = subprocess.run(["openssl", "cms", "-verify", "-in", str(tmp_path / "signe.eml"), "-CAfile",
                              str(racine.certificat), "-purpose", "smimesign"], check=True, capture_output=True).stdout
    [piece] = [p for p in email.message_from_bytes(contenu, policy=email.policy.default).walk()
               if p.get_filename()]
    assert piece.get_content() == RESULTAT
    [ligne] = journal(programme)
    assert ligne["Signature"].startswith("signe ")


# Wine 8's crypt32 has CertFindChainInStore as a stub: Qt's Schannel backend then finds no chain
# for the client certificate it imported ("The certificate provided cannot be used for a
# client.") and the server sees the handshake end. On Windows the chain is found.
@pytest.mark.xfail(strict=True, reason="Wine's CertFindChainInStore is a stub: no client certificate")
def test_the_laboratory_certificate_in_the_handshake_and_auth_external(
        programme, laboratoire, autorite, dupont, resultat, tmp_path):
    from serveur_smtp import ServeurSmtp

    racine, _, _, p12 = laboratoire
    serveur_pem, serveur_cle = autorite.signe_serveur("smtp-exigeant")
    chaine = tmp_path / "smtp-chaine.pem"
    chaine.write_bytes(serveur_pem.read_bytes() + autorite.certificat.read_bytes())
    shutil.copy(p12, programme.dossier / "labo.p12")
    shutil.copy(autorite.certificat, programme.dossier / "ac-smtp.pem")
    options = ["--cert", str(chaine), "--key", str(serveur_cle), "--starttls", "--client-ca",
               str(racine.certificat), "--external"]
    with ServeurSmtp(tmp_path / "smtp-exigeant", options=options) as serveur:
        programme.installe(serveur.port, port_ferme(), passe="", passe_laboratoire=PASSE_LABO,
                           **{"Smtp Securite": "STARTTLS", "Smtp Certificat AC": "ac-smtp.pem",
                              "Certificat Laboratoire": "labo.p12", "Smtp Certificat Client": "Oui"})
        indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", dupont[0]))
        r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
        assert (r.returncode, messages(r)) == (0, [])
        assert "AUTH EXTERNAL =" in serveur.sessions()[0]
