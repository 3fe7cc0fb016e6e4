"""The recipient's certificate end to end: the content cipher chosen by "Smime Chiffre" and read
back from the envelope, both readers of the receiving side deciphering it, and the certificates
that are not fit for use."""

import email
import subprocess

import pytest

from conftest import dechiffre, dechiffre_gpgsm, messages, port_ferme
from test_envoi import ADRESSE, RESULTAT, SUCCES, envoie, indexe, piece_jointe, resultat  # noqa: F401 (fixture)

SUJET = "/CN=Dr Jean Dupont/O=Sante/C=FR"


def algorithme_contenu(message: bytes, dossier) -> str:
    """The content-encryption algorithm of the envelope, as "openssl cms -cmsout -print" names it."""
    enveloppe = dossier / "enveloppe.p7m"
    enveloppe.write_bytes(email.message_from_bytes(message).get_payload(decode=True))
    impression = subprocess.run(["openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in", str(enveloppe)],
                                check=True, capture_output=True, text=True).stdout
    bloc = impression.split("contentEncryptionAlgorithm:", 1)[1]
    return bloc.split("algorithm:", 1)[1].split()[0]


@pytest.mark.parametrize("reglage, algorithme", [
    (None, "des-ede3-cbc"),
    ("3DES", "des-ede3-cbc"),
    ("AES128", "aes-128-cbc"),
    ("AES192", "aes-192-cbc"),
    ("AES256", "aes-256-cbc"),
])
def test_cipher_setting_is_the_envelopes_and_both_readers_decipher_it(
        programme, smtp, autorite, resultat, tmp_path, reglage, algorithme):
    pem, _, cle = autorite.signe("chiffre", SUJET, ADRESSE)
    options = {} if reglage is None else {"Smime Chiffre": reglage}
    programme.installe(smtp.port, port_ferme(), **options)
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    assert r.returncode == 0
    [recu] = smtp.recus()
    assert algorithme_contenu(recu, tmp_path) == algorithme
    clair, entite = dechiffre(recu, cle, pem, tmp_path)
    assert piece_jointe(entite).get_payload(decode=True) == RESULTAT
    assert dechiffre_gpgsm(recu, cle, pem, tmp_path).replace(b"\r\n", b"\n") == clair.replace(b"\r\n", b"\n")


@pytest.mark.parametrize("reglage", ["aes256", "AES-256", "AES256-GCM", "DES"])
def test_unknown_cipher_setting_sends_nothing_and_names_the_value(
        programme, smtp, autorite, resultat, tmp_path, reglage):
    pem, _, _ = autorite.signe("chiffre", SUJET, ADRESSE)
    programme.installe(smtp.port, port_ferme(), **{"Smime Chiffre": reglage})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["Erreur dans l'envoi du fichier."]
    assert messages(r) == [f'Valeur inconnue du réglage Smime Chiffre : "{reglage}" (3DES, AES128, AES192 ou AES256).']
    assert r.returncode == 78
    assert smtp.recus() == []


def test_certificate_near_its_end_is_sent_and_said_on_standard_error(
        programme, smtp, autorite, resultat, tmp_path):
    pem, _, cle = autorite.signe("proche", SUJET, ADRESSE, jours=10)
    fin = subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-enddate", "-dateopt", "iso_8601"],
                         check=True, capture_output=True, text=True).stdout.split("=", 1)[1]
    annee, mois, jour = fin[:10].split("-")
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    assert r.returncode == 0
    assert messages(r) == [f"Le certificat de Dr Jean Dupont expire le {jour}/{mois}/{annee}."]
    [recu] = smtp.recus()
    dechiffre(recu, cle, pem, tmp_path)


def test_signature_certificate_alone_sends_nothing(programme, smtp, autorite, resultat, tmp_path):
    pem, _, _ = autorite.signe("signature", SUJET, ADRESSE, extensions="keyUsage=digitalSignature,nonRepudiation")
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["LDAP : Connection impossible.", "Le certificat n'a pas été trouvé."]
    assert messages(r) == [f"Aucun certificat utilisable pour {ADRESSE} :",
                           "Dr Jean Dupont (dupont.cer) : réservé à la signature"]
    # The directory that might hold a renewed card cannot be reached.
    assert r.returncode == 69
    assert smtp.recus() == []
