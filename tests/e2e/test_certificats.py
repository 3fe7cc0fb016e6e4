"""The recipient's certificate end to end: the content cipher chosen by "Smime Chiffre" and read
back from the envelope, both readers of the receiving side deciphering it, and the certificates
that are not fit for use."""

import datetime
import email
import subprocess

import pytest

from autorite import Autorite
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
    port = port_ferme()
    programme.installe(smtp.port, port)
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert reponse == ["LDAP : Connection impossible.", "Le certificat n'a pas été trouvé."]
    assert messages(r) == [f"Annuaire ldap://127.0.0.1:{port} : connexion impossible.",
                           f"Aucun certificat utilisable pour {ADRESSE} : Dr Jean Dupont (dupont.cer) : réservé à la signature"]
    # The directory that might hold a renewed card cannot be reached.
    assert r.returncode == 69
    assert smtp.recus() == []


def fin_locale(pem):
    """The certificate's end as the program writes a date: dd/mm/yyyy in local time."""
    sortie = subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-enddate"],
                            check=True, capture_output=True, text=True).stdout
    fin = datetime.datetime.strptime(sortie.strip().split("=", 1)[1], "%b %d %H:%M:%S %Y %Z")
    return fin.replace(tzinfo=datetime.timezone.utc).astimezone().strftime("%d/%m/%Y")


def etat_dossier(dossier):
    return {p: (p.read_bytes() if p.is_file() else None, p.lstat().st_mtime_ns)
            for p in sorted(dossier.rglob("*"))}


def test_the_index_is_listed_soonest_end_first_with_what_each_certificate_is_fit_for(
        programme, autorite, tmp_path):
    """Every reason a certificate is set aside, the chain's included, and nothing written."""
    etrangere = Autorite(tmp_path / "etrangere", "Autre autorite")
    bon = autorite.signe("bon", SUJET, ADRESSE)[0]
    fiches = [
        ("Dr Bon", bon),
        ("Dr Signature", autorite.signe("sig", SUJET, ADRESSE, extensions="keyUsage=digitalSignature")[0]),
        ("Dr Étranger", etrangere.signe("etr", SUJET, ADRESSE)[0]),
        ("Dr Proche", autorite.signe("proche", SUJET, ADRESSE, jours=10)[0]),
        ("Dr Expiré", autorite.signe("expire", SUJET, ADRESSE, jours=20, debut=-30)[0]),
        ("Dr Futur", autorite.signe("futur", SUJET, ADRESSE, jours=365, debut=5)[0]),
    ]
    illisible = tmp_path / "illisible.cer"
    illisible.write_bytes(b"pas un certificat\r\n")
    programme.installe(port_ferme(), port_ferme(),
                       **{"Smime Autorites": autorite.certificat, "Smime Revocation": "Non"})
    indexe(programme, *[(nom, ADRESSE, f"{i}.cer", pem) for i, (nom, pem) in enumerate(fiches)],
           ("Dr Illisible", ADRESSE, "illisible.cer", illisible))
    with (programme.dossier / "TulmCpsCertif.txt").open("ab") as index:
        index.write("Dr Absent\tabsent@exemple.fr\tabsent.cer\r\n".encode("cp1252"))
    avant = etat_dossier(programme.dossier)

    r = programme.lance("--certificats")

    assert (r.returncode, r.stderr) == (0, b"")
    fin = {nom: fin_locale(pem) for nom, pem in fiches}
    assert r.stdout.decode("utf-8").split("\n") == [
        "Identité\tAdresse\tFichier\tFin\tAptitude",
        f"Dr Expiré\t{ADRESSE}\t4.cer\t{fin['Dr Expiré']}\texpiré le {fin['Dr Expiré']}",
        f"Dr Proche\t{ADRESSE}\t3.cer\t{fin['Dr Proche']}\tutilisable, expire dans moins de 30 jours",
        f"Dr Bon\t{ADRESSE}\t0.cer\t{fin['Dr Bon']}\tutilisable",
        f"Dr Signature\t{ADRESSE}\t1.cer\t{fin['Dr Signature']}\tréservé à la signature",
        f"Dr Étranger\t{ADRESSE}\t2.cer\t{fin['Dr Étranger']}\tn'émane pas d'une autorité reconnue",
        f"Dr Futur\t{ADRESSE}\t5.cer\t{fin['Dr Futur']}\tpas encore valide",
        f"Dr Illisible\t{ADRESSE}\tillisible.cer\t\tillisible ou n'est pas un certificat",
        "Dr Absent\tabsent@exemple.fr\tabsent.cer\t\tillisible ou n'est pas un certificat",
        "",
    ]
    assert etat_dossier(programme.dossier) == avant


def test_a_wrong_authorities_setting_is_said_and_the_list_still_given(programme, autorite):
    pem = autorite.signe("bon", SUJET, ADRESSE)[0]
    programme.installe(port_ferme(), port_ferme(), **{"Smime Autorites": "/nulle/part.pem"})
    indexe(programme, ("Dr Bon", ADRESSE, "bon.cer", pem))
    r = programme.lance("--certificats")
    assert r.returncode == 78
    [erreur] = messages(r)
    assert "Smime Autorites" in erreur and erreur.endswith("Les certificats sont jugés sans leur autorité.")
    assert r.stdout.decode("utf-8").split("\n")[1:] == [
        f"Dr Bon\t{ADRESSE}\tbon.cer\t{fin_locale(pem)}\tutilisable", ""]
