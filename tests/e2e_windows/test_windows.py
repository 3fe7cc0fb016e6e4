"""The Windows program end to end under Wine: Windows paths with drive letters and "é" in the
command file, delivery over STARTTLS with AUTH checked by Qt's Schannel backend against "Smtp
Certificat AC" (then the only authorities) or the system's authorities, the directory searched
through wldap32, the response and journal lines, the check and the version, the results
signed with the laboratory's certificate, and the main window."""

import shutil
import subprocess
import time
from pathlib import PureWindowsPath

import pytest

from conftest import (ADRESSE, SUJET_DUPONT, Programme, dechiffre, dechiffre_gpgsm, indexe, messages,
                      port_ferme)

RESULTAT = b"H|^~\\&|||Laboratoire|||||||P|H2.1^C|20261220\r\nP|1||||DUPONT^Marie\r\nL|1\r\n"
SUCCES = "Le Fichier a été envoyé avec succès à "
INTROUVABLE = "Le certificat n'a pas été trouvé."
CONNEXION = "LDAP : Connection impossible."
# The caller's folder, as a laboratory's software on Windows would name it.
APPEL = PureWindowsPath("C:\\LIMS\\Résultats du jour")


@pytest.fixture
def resultat(programme):
    chemin = APPEL / "Résultat 0412.hpr"
    # The prefix serves the whole run: each test starts from an empty caller's folder.
    shutil.rmtree(programme.hote(APPEL), ignore_errors=True)
    programme.hote(APPEL).mkdir(parents=True)
    programme.hote(chemin).write_bytes(RESULTAT)
    return chemin


@pytest.fixture
def smtp_tls(request, tmp_path, autorite):
    """aiosmtpd with STARTTLS and AUTH. It sends its certificate followed by the authority's, as
    servers send their chain; with the parameter "seul", its certificate alone."""
    from serveur_smtp import ServeurSmtp

    pem, cle = autorite.signe_serveur("smtp")
    if getattr(request, "param", "chaine") == "chaine":
        chaine = tmp_path / "smtp-chaine.pem"
        chaine.write_bytes(pem.read_bytes() + autorite.certificat.read_bytes())
        pem = chaine
    with ServeurSmtp(tmp_path / "smtp", options=["--cert", str(pem), "--key", str(cle), "--starttls",
                                                 "--user", "labo", "--password", "mot-de-passe"]) as s:
        yield s


@pytest.fixture
def autorite_du_systeme(programme, autorite):
    """The test authority among the machine's trusted roots of the prefix, for one test."""
    der = programme.dossier / "ac-systeme.der"
    subprocess.run(["openssl", "x509", "-in", str(autorite.certificat), "-outform", "DER", "-out", str(der)],
                   check=True)
    outil = programme.windows / "autorite_systeme.exe"
    chemin = str(programme.windows / der.name)
    r = programme.wine(outil, "ajoute", chemin)
    assert r.returncode == 0, r.stderr
    yield
    r = programme.wine(outil, "retire", chemin)
    assert r.returncode == 0, r.stderr


def journal(programme):
    lignes = (programme.dossier / "TulmJournal.txt").read_bytes().decode("utf-8").split("\r\n")
    colonnes = lignes[0].split("\t")
    return [dict(zip(colonnes, l.split("\t"))) for l in lignes[1:-1]]


# Wine 8 differs from Windows here: its crypt32 does not look for the issuer of the server's
# certificate among the authorities that Qt's Schannel backend hands to CertGetCertificateChain
# (its additional store), so a server that sends its certificate alone is refused as of an
# unknown issuer (status 77). On Windows the chain is built from that store. A server that sends its chain, the
# common case, passes under Wine too.
@pytest.mark.parametrize("smtp_tls", ["chaine", pytest.param("seul", marks=pytest.mark.xfail(
    strict=True, reason="Wine's crypt32 does not search the authorities given to Qt for the issuer"))],
    indirect=True)
def test_starttls_and_auth_against_the_authority_given_the_physician_deciphers(
        programme, smtp_tls, autorite, dupont, resultat, tmp_path):
    pem, _, cle = dupont
    # Qt's Schannel backend gets the authority through setCaCertificates, as on Linux.
    shutil.copy(autorite.certificat, programme.dossier / "ac-smtp.pem")
    programme.installe(smtp_tls.port, port_ferme(), passe="mot-de-passe",
                       **{"Smtp Securite": "STARTTLS", "Smtp Certificat AC": "ac-smtp.pem"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert messages(r) == []
    assert r.returncode == 0
    assert programme.lignes(programme.hote(APPEL / "TulmReponse.txt")) == [SUCCES + "Dr Jean Dupont"]
    [recu] = smtp_tls.recus()
    [session] = smtp_tls.sessions()
    assert any(c.startswith("STARTTLS") for c in session) and any(c.startswith("AUTH") for c in session)
    clair, entite = dechiffre(recu, cle, pem, tmp_path)
    [piece] = [p for p in entite.walk() if p.get_filename()]
    assert piece.get_filename() == "Tulm999-Résultat 0412.hpr"
    assert piece.get_payload(decode=True) == RESULTAT
    assert dechiffre_gpgsm(recu, cle, pem, tmp_path) == clair
    [ligne] = journal(programme)
    assert (ligne["Issue"], ligne["Correspondant"]) == ("Envoye", ADRESSE)


# The server's authority is one the system trusts: "Smtp Certificat AC" names another, which
# must then be the only one (Qt's Schannel backend trusts the system's roots besides it).
def test_an_authority_that_did_not_sign_the_server_stops_the_sending(
        programme, smtp_tls, autorite_du_systeme, dupont, resultat, tmp_path):
    from autorite import Autorite

    pem, _, _ = dupont
    autre = Autorite(tmp_path / "autre")
    shutil.copy(autre.certificat, programme.dossier / "ac-smtp.pem")
    programme.installe(smtp_tls.port, port_ferme(), passe="mot-de-passe",
                       **{"Smtp Securite": "STARTTLS", "Smtp Certificat AC": "ac-smtp.pem"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert r.returncode == 77
    assert any("Certificat du serveur refusé" in m for m in messages(r))
    # STARTTLS was asked for; nothing was said in clear after it.
    assert [s[:2] for s in smtp_tls.sessions()] == [["EHLO [127.0.0.1]", "STARTTLS"]]
    assert smtp_tls.recus() == []
    assert not any(c.startswith("AUTH") for s in smtp_tls.sessions() for c in s)


def test_without_an_authority_file_the_systems_authorities_are_trusted(
        programme, smtp_tls, autorite_du_systeme, dupont, resultat):
    pem, _, _ = dupont
    programme.installe(smtp_tls.port, port_ferme(), passe="mot-de-passe", **{"Smtp Securite": "STARTTLS"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert (messages(r), r.returncode) == ([], 0)
    [session] = smtp_tls.sessions()
    assert "STARTTLS" in session and len(smtp_tls.recus()) == 1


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


def test_version_and_check(programme, smtp):
    r = programme.lance("--version")
    assert r.returncode == 0
    assert r.stdout.decode("utf-8").splitlines()[0] == "Tulm-Nimbra 3.0"
    assert "Secure Channel" in r.stdout.decode("utf-8")

    programme.installe(smtp.port, port_ferme())
    r = programme.lance("--verifier")
    lignes = r.stdout.decode("utf-8").splitlines()
    assert lignes[0].startswith("OK\tDossier du programme C:\\Tulm-Nimbra\\")
    assert lignes[1].startswith("OK\tOutil C:\\Tulm-Nimbra\\openssl : OpenSSL 3.0")
    assert any(l.startswith("ÉCHEC\tAnnuaire") for l in lignes)
    assert r.returncode == 69


def fenetres(display):
    """The titles of the top-level windows on the display."""
    sortie = subprocess.run(["xwininfo", "-root", "-tree"], env={"DISPLAY": display},
                            capture_output=True, text=True, errors="replace").stdout
    return sortie


def attend_fenetre(display, titre, delai=120):
    fin = time.monotonic() + delai
    while time.monotonic() < fin:
        # A command run's window counts its last seconds down after its title.
        if f'"{titre}' in fenetres(display):
            return True
        time.sleep(0.5)
    return False


def test_a_run_as_a_service_is_a_console_run(programme, xvfb, resultat, dupont):
    """On a window station without an interactive desktop, as a service runs, with windows
    allowed and a display there, the run is the console run of "[Fenetres] Non": no window
    (whose box would wait for a click), the box on standard error, the same lines and status."""
    pem, _, _ = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    commande = str(programme.commande(APPEL, ADRESSE, resultat))
    service = str(programme.windows / "station_service.exe"), str(programme.windows / "tulm-nimbra.exe")
    runs, port = [], port_ferme()
    for fenetres_permises, lancement in (("Non", ()), ("Oui", service)):
        programme.installe(port, port, **{"Fenetres": fenetres_permises})
        r = programme.wine(*(lancement or [programme.windows / "tulm-nimbra.exe"]), commande, display=xvfb)
        runs.append((r.returncode, messages(r)))
    assert runs[0] == runs[1]
    statut, textes = runs[0]
    assert (statut, textes) == (75, ["Impossible d'envoyer ce courrier ...",
                                     f"Connexion impossible à 127.0.0.1:{port} : Connexion refusée"])
    assert programme.lignes(programme.hote(APPEL / "TulmReponse.txt")) == ["Erreur dans l'envoi du fichier."] * 2
    assert "Tulm-Nimbra" not in fenetres(xvfb)


@pytest.mark.parametrize("appel", ["principale", "entete"])
def test_the_windows_show_under_wine(programme, xvfb, resultat, dupont, appel):
    pem, _, _ = dupont
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres": "Oui", "HPrim Entete": "Oui"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    arguments = [] if appel == "principale" else [str(programme.commande(APPEL, ADRESSE, resultat))]
    p = programme.demarre(*arguments, display=xvfb)
    try:
        titre = "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0" if appel == "principale" else "Entete HPRIM"
        assert attend_fenetre(xvfb, titre), fenetres(xvfb)
    finally:
        programme.termine()
        p.wait(timeout=60)


# --- The laboratory's certificate --------------------------------------------------------------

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
    import email
    import email.policy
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
