"""Trust in the recipient's certificate, end to end: a test PKI (a root, an intermediate, the
physicians' certificates; an unrelated root, the attacker's), revocation lists served over HTTP
on 127.0.0.1 and by slapd, and slapd reached over STARTTLS and LDAPS."""

import datetime
import hashlib
import subprocess
import urllib.parse

import pytest

from autorite import Autorite
from conftest import ADRESSE, SUJET_DUPONT, Programme, dechiffre, envoie, indexe, messages, port_ferme
from test_envoi import RESULTAT, SUCCES
from test_journal import journal
from test_verifier import verifie

INTROUVABLE = "Le certificat n'a pas été trouvé."
CONNEXION = "LDAP : Connection impossible."
AUCUN = "LDAP : Aucun resultat trouvé."
ERREUR = "Erreur dans l'envoi du fichier."
CHEMIN_LISTE = "/inter.crl"


@pytest.fixture
def resultat(tmp_path):
    chemin = tmp_path / "res.hpr"
    chemin.write_bytes(RESULTAT)
    return chemin


def medecin(autorite, nom, point, **options):
    """A physician's certificate for ADRESSE whose revocation list is at the URI `point`."""
    return autorite.signe(nom, SUJET_DUPONT, ADRESSE, extensions=f"crlDistributionPoints=URI:{point}", **options)


def motifs(r):
    """Why each certificate of the address was set aside, from the one line that says it (the
    records are joined with " ; "; the tests here hold one, whose reason may hold " ; " too)."""
    tete = f"Aucun certificat utilisable pour {ADRESSE} : "
    [ligne] = [l for l in messages(r) if l.startswith(tete)]
    return [ligne.removeprefix(tete)]


def date_locale(instant):
    return datetime.datetime.fromtimestamp(instant.timestamp()).strftime("%d/%m/%Y")


def test_the_trusted_chain_is_sent_and_the_attackers_certificate_never_used(
        programme, smtp, annuaire, listes, pki, resultat, tmp_path):
    listes.fichiers[CHEMIN_LISTE] = pki.inter.liste()
    pem, der, cle = medecin(pki.inter, "dupont", listes.url(CHEMIN_LISTE))
    # The attacker's: the physician's name and address, its own root, and a later end.
    _, pirate, _ = pki.pirate.signe("pirate", SUJET_DUPONT, ADRESSE, jours=3000)
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [pirate.read_bytes(), der.read_bytes()])
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (0, [SUCCES + "Dr Jean Dupont"])
    [recu] = smtp.recus()
    clair, _ = dechiffre(recu, cle, pem, tmp_path)
    assert b"res.hpr" in clair
    [ligne] = journal(programme)
    assert ligne["Empreinte SHA-256 du certificat"] == hashlib.sha256(der.read_bytes()).hexdigest()
    assert ligne["Chaîne du certificat"] == "verifiee"
    assert datetime.datetime.fromisoformat(ligne["Révocation"].removeprefix("non revoque ")).tzinfo is not None


def test_the_attackers_certificate_alone_sends_nothing(programme, smtp, annuaire, pki, resultat, tmp_path):
    _, pirate, _ = pki.pirate.signe("pirate", SUJET_DUPONT, ADRESSE, jours=3000)
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [pirate.read_bytes()])
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (67, [INTROUVABLE])
    assert smtp.recus() == []
    [motif] = motifs(r)
    assert motif.startswith("Dr Jean Dupont (") and motif.endswith(".cer) : n'émane pas d'une autorité reconnue")


def test_a_chain_through_an_authority_not_meant_for_mail_is_refused_as_openssl_refuses_it(
        programme, smtp, annuaire, pki, resultat, tmp_path):
    serveurs = Autorite(tmp_path / "serveurs", "Intermediaire des serveurs", parent=pki.racine,
                        extensions="extendedKeyUsage=serverAuth")
    pem, _, _ = serveurs.signe("dupont", SUJET_DUPONT, ADRESSE)
    autorites = tmp_path / "autorites.pem"
    autorites.write_bytes(pki.racine.certificat.read_bytes() + serveurs.certificat.read_bytes())
    # The receiving side's own tool on the same chain.
    verdict = subprocess.run(["openssl", "verify", "-purpose", "smimeencrypt", "-CAfile", autorites, pem],
                             capture_output=True, text=True)
    assert verdict.returncode != 0 and "unsuitable certificate purpose" in verdict.stdout + verdict.stderr
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    # The chain alone: no list could stand in its place.
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": autorites, "Smime Revocation": "Non"})

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (67, [AUCUN, INTROUVABLE])
    assert smtp.recus() == []
    [motif] = motifs(r)
    assert motif == ("Dr Jean Dupont (dupont.cer) : chaîne refusée : CN=Intermediaire des serveurs,"
                     "O=Autorite de test,C=FR n'autorise pas le chiffrement du courrier")


REVOQUE_LE = datetime.datetime.now(datetime.timezone.utc).replace(hour=12, minute=0, second=0) \
    - datetime.timedelta(days=3)

# Each list the program is given for the physician's certificate, and the reason it is set aside.
LISTES = {
    "revoked": (lambda pki, pem: pki.inter.liste([pem], revoque_le=REVOQUE_LE),
                "révoqué le " + date_locale(REVOQUE_LE)),
    "server_down": (None, "révocation invérifiable (liste de révocation inaccessible : "),
    "signed_by_another_key": (lambda pki, pem: pki.inter.liste(cle=pki.pirate.cle),
                              "révocation invérifiable (liste de révocation mal signée"),
    "expired": (lambda pki, pem: pki.inter.liste(debut=-10, suivante=-2),
                "révocation invérifiable (liste de révocation périmée depuis le "),
}


@pytest.mark.parametrize("cas", LISTES)
def test_a_certificate_without_a_current_list_that_clears_it_is_set_aside(
        programme, smtp, annuaire, listes, pki, resultat, tmp_path, cas):
    liste, motif = LISTES[cas]
    point = listes.url(CHEMIN_LISTE) if liste else f"http://127.0.0.1:{port_ferme()}{CHEMIN_LISTE}"
    pem, der, _ = medecin(pki.inter, "dupont", point)
    if liste:
        listes.fichiers[CHEMIN_LISTE] = liste(pki, pem)
    # The directory gives it again once the index's copy is set aside.
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (67, [INTROUVABLE])
    assert smtp.recus() == []
    [refus] = motifs(r)
    assert motif in refus
    # Only a list that is believed is kept.
    assert len(list((programme.dossier / "@Revocations").glob("*"))) == (1 if cas == "revoked" else 0)


# What the directory publishes for the correspondent (made from the test PKI and the list's
# address), whether the list revokes it, and how the sending ends: the check must say the same.
ANNUAIRE = {
    "autorite_reconnue": (lambda pki, point: medecin(pki.inter, "dupont", point), False, 0, None),
    "autre_autorite": (lambda pki, point: pki.pirate.signe("pirate", SUJET_DUPONT, ADRESSE, jours=3000), False, 67,
                       "n'émane pas d'une autorité reconnue"),
    "revoque": (lambda pki, point: medecin(pki.inter, "dupont", point), True, 67,
                "révoqué le " + date_locale(REVOQUE_LE)),
    # The directory's filter takes the address letter case aside; the index search must too.
    "adresse_en_majuscules": (lambda pki, point: pki.inter.signe(
        "dupont", SUJET_DUPONT, ADRESSE.upper(), extensions=f"crlDistributionPoints=URI:{point}"), False, 0, None),
}


@pytest.mark.parametrize("cas", ANNUAIRE)
def test_the_check_judges_the_directorys_certificate_as_the_sending_does(
        programme, smtp, annuaire, listes, pki, resultat, tmp_path, cas):
    certificat, revoque, code, motif = ANNUAIRE[cas]
    pem, der, cle = certificat(pki, listes.url(CHEMIN_LISTE))
    listes.fichiers[CHEMIN_LISTE] = pki.inter.liste([pem] if revoque else [], revoque_le=REVOQUE_LE)
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})

    r, lignes = verifie(programme, programme.commande(tmp_path / "verification", ADRESSE, resultat))
    certificats = [(e, t) for e, t in lignes if t.startswith("Certificat")]
    if code == 0:
        [(etat, texte)] = certificats
        assert etat == "OK" and texte.startswith("Certificat dans l'annuaire : 1 utilisable(s) sur 1, "), texte
    else:
        assert certificats == [
            ("ATTENTION", "Certificat dans l'annuaire C=FR,O=Sante,CN=Dr Jean Dupont : " + motif),
            ("ÉCHEC", f"Certificat : aucun certificat utilisable pour {ADRESSE} (index : 0, annuaire : 1)")]
    assert r.returncode == code, lignes

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (code, [SUCCES + "Dr Jean Dupont"] if code == 0 else [INTROUVABLE])
    if code == 0:
        [recu] = smtp.recus()
        clair, _ = dechiffre(recu, cle, pem, tmp_path)
        assert b"res.hpr" in clair


def test_revocation_off_checks_the_chain_only(programme, smtp, listes, pki, resultat, tmp_path):
    pem, _, cle = medecin(pki.inter, "dupont", listes.url(CHEMIN_LISTE))
    listes.fichiers[CHEMIN_LISTE] = pki.inter.liste([pem])
    # The attacker's ends later: the chain, still checked, keeps it out.
    pirate, _, _ = pki.pirate.signe("pirate", SUJET_DUPONT, ADRESSE, jours=3000)
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem), ("Dr Jean Dupont", ADRESSE, "pirate.cer", pirate))
    programme.installe(smtp.port, port_ferme(), **{"Smime Autorites": pki.autorites, "Smime Revocation": "Non"})

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (0, [SUCCES + "Dr Jean Dupont"])
    dechiffre(smtp.recus()[0], cle, pem, tmp_path)
    assert listes.requetes == []
    [ligne] = journal(programme)
    assert (ligne["Chaîne du certificat"], ligne["Révocation"]) == ("verifiee", "non verifiee")


def test_a_current_list_is_kept_and_fetched_again_once_expired(programme, smtp, listes, pki, resultat, tmp_path):
    pem, _, _ = medecin(pki.inter, "dupont", listes.url(CHEMIN_LISTE))
    listes.fichiers[CHEMIN_LISTE] = pki.inter.liste()
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    programme.installe(smtp.port, port_ferme(), **{"Smime Autorites": pki.autorites})

    for _ in range(2):
        r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
        assert (r.returncode, reponse) == (0, [SUCCES + "Dr Jean Dupont"])
    # The second run asked nothing: the kept list was still current.
    assert listes.requetes == [CHEMIN_LISTE]
    nom = hashlib.sha256(listes.url(CHEMIN_LISTE).encode()).hexdigest() + ".crl"
    [gardee] = (programme.dossier / "@Revocations").iterdir()
    assert gardee.name == nom
    assert gardee.read_bytes() == listes.fichiers[CHEMIN_LISTE]

    gardee.write_bytes(pki.inter.liste(debut=-10, suivante=-1))
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (0, [SUCCES + "Dr Jean Dupont"])
    assert listes.requetes == [CHEMIN_LISTE] * 2
    assert gardee.read_bytes() == listes.fichiers[CHEMIN_LISTE]
    assert len(smtp.recus()) == 3


def test_a_list_published_in_the_directory_is_read_over_ldap(programme, smtp, annuaire, pki, resultat, tmp_path):
    dn = "cn=Intermediaire de confiance,ou=professionnels,o=gip-cps,c=fr"
    point = f"ldap://127.0.0.1:{annuaire.port}/{urllib.parse.quote(dn)}?certificateRevocationList;binary"
    pem, der, _ = medecin(pki.inter, "dupont", point)
    revoque, der_revoque, _ = pki.inter.signe("revoque", "/CN=Dr Jean Dupont/O=Ancienne carte", ADRESSE,
                                              extensions=f"crlDistributionPoints=URI:{point}", jours=3000)
    annuaire.ajoute_liste("Intermediaire de confiance", pki.inter.liste([revoque]))
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der_revoque.read_bytes(), der.read_bytes()])
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (0, [SUCCES + "Dr Jean Dupont"])
    [ligne] = journal(programme)
    assert ligne["Empreinte SHA-256 du certificat"] == hashlib.sha256(der.read_bytes()).hexdigest()


@pytest.fixture
def annuaire_tls(autorite, tmp_path):
    from slapd_server import Annuaire

    with Annuaire(tmp_path / "slapd-tls", duree=300, tls=autorite.signe_serveur("slapd")) as a:
        yield a


@pytest.mark.parametrize("securite", ["STARTTLS", "LDAPS"])
def test_the_directory_over_tls_is_searched_and_an_untrusted_one_refused(
        programme, smtp, annuaire_tls, autorite, pki, dupont, resultat, tmp_path, securite):
    pem, der, cle = dupont
    annuaire_tls.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    port = annuaire_tls.port if securite == "STARTTLS" else annuaire_tls.port_ldaps
    options = {"Ldap Securite": securite, "Ldap Certificat AC": autorite.certificat}
    programme.installe(smtp.port, port, **options)
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (0, [SUCCES + "Dr Jean Dupont"])
    dechiffre(smtp.recus()[0], cle, pem, tmp_path)

    # Another folder, whose authorities do not know the server's.
    second = Programme(programme.executable, programme.dossier.parent / "autre")
    second.compte_ecrit = programme.compte_ecrit
    second.installe(smtp.port, port, **{**options, "Ldap Certificat AC": pki.racine.certificat})
    r, reponse = envoie(second, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (69, [CONNEXION, INTROUVABLE])
    assert len(smtp.recus()) == 1
    [texte] = messages(r)
    schema = "ldap" if securite == "STARTTLS" else "ldaps"
    assert texte.startswith(f"Annuaire {schema}://127.0.0.1:{port} : {securite} : ")


# Each wrong value: the setting, its value, and how the message names it.
REGLAGES = {
    "revocation_unknown": ("Smime Revocation", "Peut-etre",
                           'Réglage "Smime Revocation" inconnu : "Peut-etre" (Oui ou Non).'),
    "authorities_missing": ("Smime Autorites", "absent.pem", 'Réglage "Smime Autorites" : fichier illisible "'),
    "authorities_without_root": ("Smime Autorites", "inter.pem", 'Réglage "Smime Autorites" : aucun certificat racine'),
    "directory_security_unknown": ("Ldap Securite", "TLS",
                                   'Réglage "Ldap Securite" inconnu : "TLS" (Aucune, STARTTLS ou LDAPS).'),
    "directory_authorities_missing": ("Ldap Certificat AC", "absent.pem",
                                      'Réglage "Ldap Certificat AC" : fichier illisible "'),
}


@pytest.mark.parametrize("cas", REGLAGES)
def test_a_wrong_trust_setting_stops_the_run_before_anything_is_tried(
        programme, smtp, pki, dupont, resultat, tmp_path, cas):
    cle, valeur, texte = REGLAGES[cas]
    (programme.dossier / "inter.pem").write_bytes(pki.inter.certificat.read_bytes())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", dupont[0]))
    programme.installe(smtp.port, port_ferme(), **{cle: valeur})
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (78, [ERREUR])
    assert messages(r)[0].startswith(texte)
    assert smtp.recus() == []
    [_, lignes] = verifie(programme)
    assert any(e == "ÉCHEC" and t.startswith("Réglages : " + texte) for e, t in lignes)


def test_the_check_shows_the_authorities_the_chain_and_the_directorys_tls(
        programme, annuaire_tls, autorite, listes, pki, resultat, tmp_path):
    pem, _, _ = medecin(pki.inter, "dupont", listes.url(CHEMIN_LISTE))
    listes.fichiers[CHEMIN_LISTE] = pki.inter.liste()
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    programme.installe(port_ferme(), annuaire_tls.port_ldaps, **{
        "Smime Autorites": pki.autorites, "Ldap Securite": "LDAPS", "Ldap Certificat AC": autorite.certificat})

    r, lignes = verifie(programme, programme.commande(tmp_path / "appel", ADRESSE, resultat))
    textes = {t.split(" : ")[0]: (e, t) for e, t in lignes}
    etat, texte = textes["Autorités des destinataires " + str(pki.autorites)]
    assert etat == "OK" and "1 racine(s), 1 intermédiaire(s), la première expire le " in texte
    etat, texte = textes["Certificat de Dr Jean Dupont dans l'index (dupont.cer)"]
    assert etat == "OK"
    assert ", émis sous CN=Racine de confiance,O=Autorite de test,C=FR, " in texte
    assert "non révoqué (liste de " in texte and "Intermediaire de confiance" in texte
    assert "prochaine mise à jour le " in texte
    assert any(e == "OK" and t.startswith(f"Annuaire ldaps://127.0.0.1:{annuaire_tls.port_ldaps} : TLS, certificat "
                                          "du serveur ") and "CN=127.0.0.1" in t for e, t in lignes)
    # The check keeps no list.
    assert not (programme.dossier / "@Revocations").exists()
    assert listes.requetes == [CHEMIN_LISTE]
