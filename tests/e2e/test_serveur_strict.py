"""The built program against a real Postfix with the strict settings of common mail servers,
and the physician's mail readers (Python's email, ripmime) on what it deciphers."""

import email
import email.policy
import os
import re
import subprocess

import pytest

from conftest import MSG_ID, dechiffre, envoie, indexe, port_ferme

SUCCES = "Le Fichier a été envoyé avec succès à "
RESULTAT = b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nP|1||||MARTIN^Paul\r\nL|1\r\n"
TEXTE = "**** Message envoyé par Tulm-Nimbra ****"


def strict(octets):
    return email.message_from_bytes(octets, policy=email.policy.strict)


def resultat(tmp_path, nom="res 0412.hpr"):
    chemin = tmp_path / "resultats" / nom
    chemin.parent.mkdir(exist_ok=True)
    chemin.write_bytes(RESULTAT)
    return chemin


def test_accented_sender_and_recipient_with_parentheses_reach_that_mailbox_only(
        programme, postfix, autorite, tmp_path):
    adresse = "p(1)@exemple.fr"
    pem, _, cle = autorite.signe("p1", "/CN=Dr Paul Martin", adresse)
    programme.installe(postfix.port, port_ferme(), **{"HPrim NomExp": "Laboratoire Élise Çà"})
    indexe(programme, ("Dr Paul Martin", adresse, "p1.cer", pem))

    r, reponse = envoie(programme, tmp_path, adresse, resultat(tmp_path))
    assert reponse == [SUCCES + "Dr Paul Martin"], postfix.refus()
    assert r.returncode == 0
    [recu] = postfix.attend(1)
    # Read unquoted, the local part "p(1)" would be "p" and a comment: another person.
    assert list(postfix.boites()) == [adresse]
    message = strict(recu)
    assert message["Return-Path"] == "<labo@exemple.fr>"
    assert message["To"] == '"p(1)"@exemple.fr'
    assert re.fullmatch(r"HNET\.1/MSG/Laboratoire Élise Çà - [\d -]+", message["Subject"])
    assert message["Subject"].defects == ()
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    assert [p.get_payload(decode=True) for p in entite.walk() if p.get_filename()] == [RESULTAT]


def test_two_runs_started_together_carry_distinct_valid_message_ids(programme, postfix, dupont, tmp_path):
    pem, _, _ = dupont
    programme.installe(postfix.port, port_ferme(), **{"HPrim NomExp": "Labo Test"})
    indexe(programme, ("Dr Jean Dupont", "j.dupont@exemple.fr", "dupont.cer", pem))
    fichier = resultat(tmp_path)
    appels = [programme.commande(tmp_path / f"appel{i}", "j.dupont@exemple.fr", fichier) for i in (1, 2)]

    runs = [programme.demarre(str(appel)) for appel in appels]
    for run in runs:
        run.communicate(timeout=120)
        assert run.returncode == 0
    recus = postfix.attend(2)
    ids = [strict(m)["Message-Id"] for m in recus]
    for valeur in ids:
        assert valeur.defects == ()
        assert re.fullmatch(MSG_ID, str(valeur))
    assert ids[0] != ids[1]


def ripmime(entite: bytes, dossier):
    """The files ripmime writes for an entity: {name as written, decoded as Windows-1252: bytes}."""
    dossier.mkdir()
    (dossier.parent / "entite.eml").write_bytes(entite)
    subprocess.run(["ripmime", "-i", str(dossier.parent / "entite.eml"), "-d", str(dossier)],
                   check=True, capture_output=True, timeout=60)
    sortie = os.fsencode(dossier)
    return {nom.decode("cp1252"): open(os.path.join(sortie, nom), "rb").read()
            for nom in os.listdir(sortie)}


@pytest.mark.parametrize("nom", ["résultat 04.hpr", 'a";b=c.hpr'], ids=["accent", "guillemet"])
def test_readers_recover_the_file_name_and_the_text(programme, postfix, dupont, tmp_path, nom):
    pem, _, cle = dupont
    programme.installe(postfix.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", "j.dupont@exemple.fr", "dupont.cer", pem))
    _, reponse = envoie(programme, tmp_path, "j.dupont@exemple.fr", resultat(tmp_path, nom))
    assert reponse == [SUCCES + "Dr Jean Dupont"], postfix.refus()
    clair, _ = dechiffre(postfix.attend(1)[0], cle, pem, tmp_path)

    entite = email.message_from_bytes(clair, policy=email.policy.default)
    texte = next(p for p in entite.walk() if p.get_content_type() == "text/plain")
    assert TEXTE in texte.get_content()
    [jointe] = [p for p in entite.walk() if p.get_filename()]
    assert jointe.get_filename() == "Tulm999-" + nom
    assert jointe.get_payload(decode=True) == RESULTAT

    fichiers = ripmime(clair, tmp_path / "ripmime")
    assert fichiers["Tulm999-" + nom] == RESULTAT
    textes = [o for o in fichiers.values() if b"Message envoy" in o]
    assert len(textes) == 1 and TEXTE in textes[0].decode(texte.get_content_charset())


def test_odd_certificate_addresses_and_names_keep_the_index_and_book_fields(
        programme, postfix, annuaire, autorite, tmp_path):
    adresse = "martin@exemple.fr"
    certificats = {
        "Martin Deux Adresses": autorite.signe("deux", "/CN=Martin Deux Adresses",
                                               adresse + ", email:cabinet.martin@exemple.fr"),
        "Martin Tabulation": autorite.signe("tab", "/CN=Martin Tabulation", adresse + "\tsuite",
                                            jours=400),
        "Martin  3": autorite.signe("diese", "/CN=Martin #3", adresse),
    }
    annuaire.ajoute_personne("Anne Martin", "médecin", adresse,
                             [der.read_bytes() for _, der, _ in certificats.values()])
    programme.installe(postfix.port, annuaire.port)

    _, reponse = envoie(programme, tmp_path, adresse, resultat(tmp_path))
    index = [ligne.split("\t") for ligne in programme.lignes("TulmCpsCertif.txt")]
    assert all(len(champs) == 3 for champs in index), index
    assert sorted(champs[:2] for champs in index) == sorted([i, adresse] for i in certificats)
    for _, _, nom in index:
        assert (programme.dossier / "@Certificats" / nom).is_file()
    assert sorted(programme.lignes("TulmCarnet.txt")) == sorted(i + "#" + adresse for i in certificats)
    # The certificate that ends last is the recipient's, enciphered for its own certificate.
    destinataire = "Martin Tabulation"
    assert reponse == [SUCCES + destinataire]
    pem, _, cle = certificats[destinataire]
    _, entite = dechiffre(postfix.attend(1)[0], cle, pem, tmp_path)
    assert [p.get_payload(decode=True) for p in entite.walk() if p.get_filename()] == [RESULTAT]
