"""The send workflow end to end: the built program in console mode, a real slapd and a real
SMTP server on 127.0.0.1, and the physician's side deciphering what arrived."""

import base64
import hashlib
import re
import subprocess

import pytest

from conftest import ADRESSE, MSG_ID, dechiffre, dechiffre_gpgsm, envoie, indexe, messages, port_ferme

RESULTAT = b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nP|1||||DUPONT^Marie\r\nL|1\r\n"
SUCCES = "Le Fichier a été envoyé avec succès à "


@pytest.fixture
def resultat(tmp_path):
    chemin = tmp_path / "resultats" / "res 0412.hpr"
    chemin.parent.mkdir()
    chemin.write_bytes(RESULTAT)
    return chemin


def piece_jointe(entite):
    parties = [p for p in entite.walk() if p.get_filename()]
    assert len(parties) == 1
    return parties[0]


def test_address_in_the_index_is_sent_without_directory_search(programme, smtp, dupont, resultat, tmp_path):
    pem, _, cle = dupont
    programme.installe(smtp.port, port_ferme(), **{"HPrim NomExp": "Labo Central"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    assert r.returncode == 0
    assert messages(r) == []
    assert programme.lignes("TulmCarnet.txt") == ["Dr Jean Dupont#" + ADRESSE]

    [recu] = smtp.recus()
    entetes = recu.split(b"\r\n\r\n", 1)[0].decode("ascii")
    assert re.search(r"^Subject: HNET\.1/MSG/Labo Central - \d\d-\d\d-\d{4}( \d\d-\d\d-\d\d)?\r$", entetes, re.M)
    assert re.search(r"^Message-Id: " + MSG_ID + r"\r$", entetes, re.M)
    assert "Mailer: Tulm-Nimbra 1.001 " in entetes
    assert "secret-jamais-envoye" not in recu.decode("latin-1")
    clair, entite = dechiffre(recu, cle, pem, tmp_path)
    assert clair.startswith(b'Content-Type: multipart/mixed; boundary="=_MoreStuf_2zzz1234sadvnqw3nerasdf"\r\n\r\n'
                            b"This is a multi-part message in MIME format\r\n")
    jointe = piece_jointe(entite)
    assert jointe.get_filename() == "Tulm999-res 0412.hpr"
    assert jointe.get_payload(decode=True) == RESULTAT

    # A second run adds nothing to the book, also when the stored entry differs in case.
    (programme.dossier / "TulmCarnet.txt").write_bytes(b"DR JEAN DUPONT#J.DUPONT@EXEMPLE.FR\r\n")
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    assert programme.lignes("TulmCarnet.txt") == ["DR JEAN DUPONT#J.DUPONT@EXEMPLE.FR"]


def test_address_found_only_in_the_directory_is_imported_indexed_and_sent(
        programme, smtp, annuaire, autorite, dupont, resultat, tmp_path):
    pem, der, cle = dupont
    autre_pem, _, _ = autorite.signe("aubert", "/C=FR/O=Sante/CN=Dr Anne Aubert", "a.aubert@exemple.fr")
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    programme.installe(smtp.port, annuaire.port)
    indexe(programme, ("Dr Anne Aubert", "a.aubert@exemple.fr", "aubert.cer", autre_pem),
           ("zz", "zz@exemple.fr", "absent.cer", autre_pem))
    (programme.dossier / "@Certificats" / "absent.cer").unlink()

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    pem_crlf = subprocess.run(["openssl", "x509", "-inform", "DER", "-in", str(der)], check=True,
                              capture_output=True).stdout.replace(b"\n", b"\r\n")
    nom = hashlib.sha1(pem_crlf).hexdigest() + ".cer"
    assert (programme.dossier / "@Certificats" / nom).read_bytes() == pem_crlf
    assert programme.lignes("TulmCpsCertif.txt") == [
        "Dr Anne Aubert\ta.aubert@exemple.fr\taubert.cer",
        f"Dr Jean Dupont\t{ADRESSE}\t{nom}",
    ]
    [recu] = smtp.recus()
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    assert piece_jointe(entite).get_payload(decode=True) == RESULTAT
    assert not [p.name for p in programme.dossier.iterdir() if p.name in ("In.txt", "Out.txt", "cert.cer", "LdapCert.cer")]


@pytest.mark.parametrize("cas", ["serveur_arrete", "sans_certificat", "personne"])
def test_directory_without_certificate_ends_with_the_response_lines(
        programme, smtp, annuaire, resultat, tmp_path, cas):
    port = annuaire.port
    if cas == "serveur_arrete":
        port = port_ferme()
    elif cas == "sans_certificat":
        annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE)
    programme.installe(smtp.port, port)
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    attendu = {
        "serveur_arrete": ["LDAP : Connection impossible.", "Le certificat n'a pas été trouvé."],
        "sans_certificat": ["Le certificat n'a pas été trouvé."],
        "personne": ["LDAP : Aucun resultat trouvé.", "Le certificat n'a pas été trouvé."],
    }[cas]
    assert reponse == attendu
    assert r.returncode == (69 if cas == "serveur_arrete" else 67)
    pourquoi = {
        "serveur_arrete": "connexion impossible",
        "sans_certificat": f"aucun certificat retenu pour {ADRESSE}",
        "personne": f"aucun médecin ne porte l'adresse {ADRESSE}",
    }[cas]
    assert messages(r) == [f"Annuaire ldap://127.0.0.1:{port} : {pourquoi}."]
    assert smtp.recus() == []


def test_no_correspondent(programme, smtp, resultat, tmp_path):
    # An empty first line leaves the response file inactive; the question asked instead gets
    # no answer without a terminal.
    programme.installe(smtp.port, port_ferme())
    r, reponse = envoie(programme, tmp_path, "", resultat)
    assert reponse == []
    assert messages(r) == ["   Aucun correspondant n'a été indiqué ...    "]
    assert r.returncode == 67
    assert smtp.recus() == []


def test_header_switch_in_lower_case_sends_without_header(programme, smtp, dupont, resultat, tmp_path):
    pem, _, cle = dupont
    programme.installe(smtp.port, port_ferme(), **{"HPrim Entete": "oui"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    _, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    _, entite = dechiffre(smtp.recus()[0], cle, pem, tmp_path)
    texte = next(p for p in entite.walk() if p.get_content_type() == "text/plain").get_payload()
    assert texte.startswith("\r\n**** Message envoy")


def test_header_switch_on_without_a_display_ends_without_sending(programme, smtp, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    programme.installe(smtp.port, port_ferme(), **{"HPrim Entete": "Oui", "HPrim NumExp": "123",
                                                  "HPrim NomExp": "Labo"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["Erreur dans l'envoi du fichier."]
    assert r.returncode == 1
    assert smtp.recus() == []
    # The header window stores the sender parameters on any closing.
    assert programme.lignes("TulmNimbra.ini")[-2:] == ["[HPrim NumExp] 123", "[HPrim NomExp] Labo"]


def test_sending_failure_gives_the_sending_window_line(programme, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    port = port_ferme()
    programme.installe(port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["Erreur dans l'envoi du fichier."]
    # Qt's own words for the error follow, in French once its translations are installed.
    premiere, raison = messages(r)
    assert premiere == "Impossible d'envoyer ce courrier ..."
    assert raison.startswith(f"Connexion impossible à 127.0.0.1:{port} : ")
    # Worth trying again later.
    assert r.returncode == 75


def test_two_records_with_one_address_use_the_second(programme, smtp, autorite, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    second_pem, _, second_cle = autorite.signe("dupont2", "/C=FR/O=Sante/CN=Jean Dupont", ADRESSE)
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "a.cer", pem), ("Jean Dupont", ADRESSE, "b.cer", second_pem))
    _, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == [SUCCES + "Jean Dupont"]
    assert programme.lignes("TulmCarnet.txt") == ["Dr Jean Dupont#" + ADRESSE, "Jean Dupont#" + ADRESSE]
    _, entite = dechiffre(smtp.recus()[0], second_cle, second_pem, tmp_path)
    assert piece_jointe(entite).get_payload(decode=True) == RESULTAT


def test_without_sender_name_subject_starts_bare(programme, smtp, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    envoie(programme, tmp_path, ADRESSE, resultat)
    entetes = smtp.recus()[0].split(b"\r\n\r\n", 1)[0].decode("ascii")
    assert re.search(r"^Subject: HNET\.1/MSG/ - \d\d-\d\d-\d{4}", entetes, re.M)
    assert re.search(r"^Message-Id: " + MSG_ID + r"\r$", entetes, re.M)


def test_large_result_is_enciphered_as_it_is_sent_and_deciphers_whole(programme, smtp, dupont, tmp_path):
    pem, _, cle = dupont
    chemin = tmp_path / "gros.hpr"
    ligne = b"RES|%d|GLY^Glycemie^L|5.2|mmol/l|4.1-6.1|N|||F\r"
    with chemin.open("wb") as f:
        for i in range(400000):
            f.write(ligne % i)
    contenu = chemin.read_bytes()
    assert len(contenu) > 20_000_000
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    _, reponse = envoie(programme, tmp_path, ADRESSE, chemin)
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    [recu] = smtp.recus()
    # Enciphered in the tool's streaming mode: the enveloped data has an indefinite length.
    corps = recu.split(b"\r\n\r\n", 1)[1]
    assert base64.b64decode(corps[:64])[:2] == b"\x30\x80"
    clair, entite = dechiffre(recu, cle, pem, tmp_path)
    assert piece_jointe(entite).get_payload(decode=True) == contenu
    assert dechiffre_gpgsm(recu, cle, pem, tmp_path) == clair


def test_encryption_failing_after_data_began_sends_nothing(programme, smtp, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    # A tool that starts its S/MIME text, then fails; everything else goes to the real one.
    outil = programme.dossier / "openssl"
    outil.unlink()
    outil.write_text('#!/bin/sh\n'
                     'if [ "$1" = smime ]; then\n'
                     '  printf "MIME-Version: 1.0\\nContent-Type: application/x-pkcs7-mime\\n\\nMIAGCSqG\\n"\n'
                     '  sleep 0.3\n'
                     '  exit 1\n'
                     'fi\n'
                     'exec /usr/bin/openssl "$@"\n')
    outil.chmod(0o755)
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["Erreur dans l'envoi du fichier."]
    assert messages(r) == ["Erreur de Cryptage"]
    assert smtp.recus() == []
    assert not (programme.dossier / "In.txt").exists()
