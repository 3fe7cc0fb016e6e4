"""The Windows program's directory search under Wine, through wldap32: a physician found only in
the directory imported, indexed and sent to, the directory over TLS, and a directory down or a
result file missing with their response lines."""

import shutil

import pytest

from conftest import (ADRESSE, APPEL, INTROUVABLE, RESULTAT, SUCCES, SUJET_DUPONT, Programme, dechiffre, journal,
                      messages, port_ferme)

CONNEXION = "LDAP : Connection impossible."


def test_a_physician_found_only_in_the_directory_through_wldap32_is_imported_indexed_and_sent(
        programme, smtp, annuaire, autorite, resultat, tmp_path):
    pem, der, cle = autorite.signe("dupont", SUJET_DUPONT, ADRESSE)
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    programme.installe(smtp.port, annuaire.port)

    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert r.returncode == 0, messages(r)
    assert programme.lignes(programme.hote(APPEL / "TulmReponse.txt")) == [SUCCES + "Dr Jean Dupont"]
    [index] = programme.lignes(programme.dossier / "TulmCpsCertif.txt")
    assert index.split("\t")[:2] == ["Dr Jean Dupont", ADRESSE]
    assert (programme.dossier / "@Certificats" / index.split("\t")[2]).is_file()
    [recu] = smtp.recus()
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    [piece] = [p for p in entite.walk() if p.get_filename()]
    assert piece.get_payload(decode=True) == RESULTAT


@pytest.fixture
def annuaire_tls(autorite, tmp_path):
    from slapd_server import Annuaire

    with Annuaire(tmp_path / "slapd-tls", duree=300, tls=autorite.signe_serveur("slapd")) as a:
        yield a


# Wine 8 differs from Windows here: its wldap32 refuses the option LDAP_OPT_SERVER_CERTIFICATE,
# the callback through which the program checks the directory's certificate against "Ldap
# Certificat AC", so the search stops before the connection ("TLS : réglages refusés par la
# bibliothèque LDAP", status 69). Windows documents and honours that option.
@pytest.mark.xfail(strict=True, reason="Wine's wldap32 refuses LDAP_OPT_SERVER_CERTIFICATE")
@pytest.mark.parametrize("securite", ["STARTTLS", "LDAPS"])
def test_the_directory_over_tls_through_wldap32_is_searched_and_an_untrusted_one_refused(
        request, wine, programme, smtp, annuaire_tls, autorite, resultat, tmp_path, securite):
    from autorite import Autorite

    pem, der, cle = autorite.signe("dupont", SUJET_DUPONT, ADRESSE)
    annuaire_tls.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    port = annuaire_tls.port if securite == "STARTTLS" else annuaire_tls.port_ldaps
    shutil.copy(autorite.certificat, programme.dossier / "ac-annuaire.pem")
    options = {"Ldap Securite": securite, "Ldap Certificat AC": "ac-annuaire.pem"}
    programme.installe(smtp.port, port, **options)
    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert (messages(r), r.returncode) == ([], 0)
    dechiffre(smtp.recus()[0], cle, pem, tmp_path)

    # Another folder, whose authority does not know the server's.
    second = Programme(wine, request.config.getoption("--dossier-windows"), "Tulm-Nimbra-autre")
    shutil.copy(Autorite(tmp_path / "autre").certificat, second.dossier / "ac-annuaire.pem")
    second.installe(smtp.port, port, **options)
    r = second.lance(str(second.commande(APPEL, ADRESSE, resultat)))
    assert r.returncode == 69
    assert second.lignes(second.hote(APPEL / "TulmReponse.txt")) == [CONNEXION, INTROUVABLE]
    schema = "ldap" if securite == "STARTTLS" else "ldaps"
    assert messages(r)[0].startswith(f"Annuaire {schema}://127.0.0.1:{port} : {securite} : ")
    assert len(smtp.recus()) == 1


# Beside each response line, standard error says why; the journal names the directory for its
# endings. An unknown name is told as such, though Wine's wldap32 connects only at the bind.
@pytest.mark.parametrize("cas", ["annuaire_arrete", "hote_inconnu", "fichier_absent"])
def test_each_ending_says_why_beside_its_response_line(programme, smtp, resultat, cas):
    ldap_port = port_ferme()
    programme.installe(smtp.port, ldap_port, **({"Ldap Serveur": "annuaire.invalid"} if cas == "hote_inconnu" else {}))
    fichier = APPEL / "absent.hpr" if cas == "fichier_absent" else resultat
    r = programme.lance(str(programme.commande(APPEL, ADRESSE, fichier)))
    hote = "annuaire.invalid" if cas == "hote_inconnu" else "127.0.0.1"
    code, lignes, pourquoi = {
        "annuaire_arrete": (69, [CONNEXION, INTROUVABLE], "connexion impossible"),
        "hote_inconnu": (68, [CONNEXION, INTROUVABLE], f"le nom du serveur {hote} est inconnu"),
        "fichier_absent": (66, ["Fichier à envoyer non trouvé."], None),
    }[cas]
    assert (r.returncode, programme.lignes(programme.hote(APPEL / "TulmReponse.txt"))) == (code, lignes)
    [ligne] = journal(programme)
    if pourquoi:
        assert messages(r) == [f"Annuaire ldap://{hote}:{ldap_port} : {pourquoi}."]
        assert (ligne["Serveur"], ligne["Réponse du serveur"]) == (f"ldap://{hote}:{ldap_port} Aucune", pourquoi)
    else:
        assert messages(r) == [f"Fichier à envoyer non trouvé : {fichier}"]
        assert ligne["Issue"] == "Fichier_Absent"
    assert smtp.recus() == []
