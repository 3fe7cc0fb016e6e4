"""The check mode end to end: "--verifier" against aiosmtpd (STARTTLS, AUTH) and slapd, in
console mode; it must find what a sending would meet and change nothing."""

import os
import socket
import subprocess
import threading

import pytest

from conftest import FENETRES, indexe, port_ferme
from test_envoi import ADRESSE, RESULTAT

PASSE = "secret-jamais-envoye"


@pytest.fixture
def smtp_tls(autorite, tmp_path):
    """aiosmtpd requiring STARTTLS, with AUTH for the account's user name and password."""
    from serveur_smtp import ServeurSmtp

    pem, cle = autorite.signe_serveur("smtp-aiosmtpd")
    options = ["--cert", str(pem), "--key", str(cle), "--starttls", "--user", "labo", "--password", PASSE,
               "--size-limit", "10240000", "--refuse-rcpt", "refuse@exemple.fr"]
    with ServeurSmtp(tmp_path / "smtp", options=options) as serveur:
        yield serveur


def installe(programme, autorite, smtp_port, ldap_port, **options):
    programme.installe(smtp_port, ldap_port, **{"Smtp Securite": "STARTTLS",
                                                "Smtp Certificat AC": str(autorite.certificat), **options})


def verifie(programme, *arguments, timeout=120):
    r = programme.lance("--verifier", *map(str, arguments), timeout=timeout)
    lignes = [l.split("\t", 1) for l in r.stdout.decode("utf-8").splitlines()]
    assert all(etat in ("OK", "ATTENTION", "ÉCHEC") for etat, _ in lignes), lignes
    return r, lignes


def etat(programme):
    """Every path of the program folder and its content (a link by its target)."""
    vu = {}
    for racine, dossiers, fichiers in os.walk(programme.dossier):
        for nom in dossiers + fichiers:
            chemin = os.path.join(racine, nom)
            if os.path.islink(chemin):
                vu[chemin] = "->" + os.readlink(chemin)
            elif os.path.isfile(chemin):
                vu[chemin] = (open(chemin, "rb").read(), os.stat(chemin).st_mode)
            else:
                vu[chemin] = "dossier"
    return vu


def test_a_good_setup_is_all_ok_sends_nothing_and_changes_nothing(
        programme, smtp_tls, annuaire, autorite, dupont, tmp_path):
    _, der, _ = dupont
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    installe(programme, autorite, smtp_tls.port, annuaire.port)
    (programme.dossier / "@Certificats").mkdir()
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(RESULTAT)
    commande = programme.commande(tmp_path / "appel", ADRESSE, resultat)
    avant = etat(programme)

    r, lignes = verifie(programme, commande)
    # Without "Smime Autorites" the one warning: the recipients' authorities are not checked.
    assert [t for e, t in lignes if e != "OK"] == [
        'Autorités des destinataires : aucune (réglage "Smime Autorites" vide), les certificats des '
        "destinataires ne sont pas vérifiés auprès d'une autorité"], lignes
    assert r.returncode == 0
    textes = "\n".join(t for _, t in lignes)
    for attendu in ("openssl : OpenSSL", "STARTTLS", 'certificat du serveur "127.0.0.1', "Authentification de labo",
                    "Taille maximale annoncée (SIZE) : 10000 Ko", "MAIL FROM:<labo@exemple.fr>",
                    f"RCPT TO:<{ADRESSE}>", "liaison anonyme acceptée", f"{len(RESULTAT)} octets",
                    "Certificat dans l'annuaire : 1 utilisable(s) sur 1"):
        assert attendu in textes
    assert PASSE not in r.stdout.decode("utf-8") + r.stderr.decode("utf-8")

    [session] = smtp_tls.sessions()
    verbes = [c.split(" ")[0] for c in session]
    assert "DATA" not in verbes
    assert verbes[-2:] == ["RSET", "QUIT"]
    assert etat(programme) == avant
    assert os.listdir(tmp_path / "appel") == ["TulmCommande.txt"]


def test_a_key_written_twice_is_a_warning_naming_the_line_read(programme, smtp_tls, annuaire, autorite):
    installe(programme, autorite, smtp_tls.port, annuaire.port)
    options = programme.dossier / "TulmNimbra.ini"
    lignes = options.read_bytes().split(b"\r\n")[:-1]
    # Appended by hand later: the first value stays the one in use.
    options.write_bytes(b"\r\n".join(lignes + [b"[HPrim Entete] Oui", b"[Smtp Port] 1", b"[HPrim Entete] Non"]) + b"\r\n")
    r, sorties = verifie(programme)
    n = len(lignes)
    assert [t for e, t in sorties if e == "ATTENTION" and t.startswith("Réglage ")] == [
        f'Réglage "Smtp Port" écrit 2 fois dans TulmNimbra.ini (lignes 1, {n + 2}) : seule la ligne 1 compte, '
        f'"[Smtp Port] {smtp_tls.port}"',
        f'Réglage "HPrim Entete" écrit 2 fois dans TulmNimbra.ini (lignes {n + 1}, {n + 3}) : seule la ligne '
        f'{n + 1} compte, "[HPrim Entete] Oui"']
    assert ("OK", f"Réglages : serveur SMTP 127.0.0.1:{smtp_tls.port} STARTTLS") in [
        (e, t.split(",")[0]) for e, t in sorties]
    assert r.returncode == 0


def _serveur_muet():
    """A server that accepts connections and never says a word; closed after the test."""
    ecoute = socket.socket()
    ecoute.bind(("127.0.0.1", 0))
    ecoute.listen()
    ecoute.settimeout(120)
    acceptes = []
    threading.Thread(target=lambda: acceptes.append(ecoute.accept()), daemon=True).start()
    return ecoute, acceptes


# Each wrong setup: the one check that fails and the status it gives.
ECHECS = {
    "closed_port": ("SMTP Connexion à 127.0.0.1:", 75),
    "port_not_a_number": ('Réglages : Réglage "Smtp Port" invalide : "abc"', 78),
    "recipient_refused": ("SMTP RCPT TO:<refuse@exemple.fr> : 550", 76),
    "no_fit_certificate": ("Certificat : aucun certificat utilisable pour", 67),
    "wrong_password": ("SMTP Authentification de labo : Le serveur refuse le nom d'utilisateur ou le mot de "
                       "passe : vérifiez \"ID :\" et le mot de passe du compte de messagerie. 535", 77),
    "silent_server": ("SMTP Accueil du serveur : Pas de réponse du serveur en 30000 ms.", 75),
    "unknown_host": ('SMTP Connexion à nom..invalide:', 68),
}


@pytest.mark.parametrize("cas", ECHECS)
def test_a_wrong_setup_gives_one_failure_and_its_status(
        programme, smtp_tls, annuaire, autorite, dupont, tmp_path, cas):
    pem, _, _ = dupont
    signature, _, _ = autorite.signe("signataire", "/CN=Dr Sig/O=Sante", "sig@exemple.fr",
                                     extensions="keyUsage=digitalSignature")
    adresse = {"recipient_refused": "refuse@exemple.fr", "no_fit_certificate": "sig@exemple.fr"}.get(cas, ADRESSE)
    port, options = smtp_tls.port, {}
    if cas == "closed_port":
        port = port_ferme()
    elif cas == "port_not_a_number":
        options["Smtp Port"] = "abc"
    elif cas == "silent_server":
        ecoute, _ = _serveur_muet()
        port = ecoute.getsockname()[1]
        options["Smtp Securite"] = "Aucune"
    installe(programme, autorite, port, annuaire.port, **options)
    if cas in ("wrong_password", "unknown_host"):
        # A name the resolver refuses by its syntax: no query leaves the machine.
        hote, passe = ("nom..invalide", "secret") if cas == "unknown_host" else ("127.0.0.1", "pas-le-bon")
        subprocess.run([programme.compte_ecrit, str(programme.dossier), "", "", "", "labo@exemple.fr",
                        hote, "labo", passe], check=True)
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem),
           ("Dr Sig", "sig@exemple.fr", "sig.cer", signature), ("Dr Refus", "refuse@exemple.fr", "r.cer", pem))
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(RESULTAT)

    r, lignes = verifie(programme, programme.commande(tmp_path / "appel", adresse, resultat))
    texte, code = ECHECS[cas]
    echecs = [t for e, t in lignes if e == "ÉCHEC"]
    assert len(echecs) == 1, lignes
    assert echecs[0].startswith(texte)
    if cas == "unknown_host":
        assert echecs[0].endswith(' : Le nom du serveur SMTP "nom..invalide" est inconnu : vérifiez "Smtp :" du '
                                  'compte de messagerie.')
    assert r.returncode == code
    # The checks after the failed one still ran.
    assert any(t.startswith("Annuaire ") for _, t in lignes)
    assert any(t.startswith("Fichier à envoyer ") for _, t in lignes)
    if cas == "silent_server":
        ecoute.close()


@pytest.mark.parametrize("octets, attendu, code", [
    (46168, "SMTP Taille maximale annoncée (SIZE) : Message trop volumineux pour le serveur : ", 76),
    (2000, "SMTP Taille maximale annoncée (SIZE) : 30 Ko, pour un message de ", 0),
], ids=["too_large", "fits"])
def test_the_file_is_held_to_the_size_the_server_announces(programme, autorite, dupont, tmp_path, octets, attendu,
                                                           code):
    from serveur_smtp import ServeurSmtp

    pem, _, _ = dupont
    with ServeurSmtp(tmp_path / "smtp", options=["--size-limit", "30000"]) as serveur:
        programme.installe(serveur.port, port_ferme())
        indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
        resultat = tmp_path / "res.hpr"
        resultat.write_bytes(os.urandom(octets))
        r, lignes = verifie(programme, programme.commande(tmp_path / "appel", ADRESSE, resultat))
        assert serveur.recus() == []
    taille = [(e, t) for e, t in lignes if t.startswith("SMTP Taille maximale")]
    assert len(taille) == 1 and taille[0][1].startswith(attendu), lignes
    assert taille[0][0] == ("ÉCHEC" if code else "OK")
    assert f"{octets} octets" in "\n".join(t for _, t in lignes)
    assert r.returncode == code


def test_an_unreachable_directory_is_only_a_warning_when_the_index_has_a_fit_certificate(
        programme, smtp_tls, autorite, dupont, tmp_path):
    pem, _, _ = dupont
    installe(programme, autorite, smtp_tls.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(RESULTAT)
    r, lignes = verifie(programme, programme.commande(tmp_path / "appel", ADRESSE, resultat))
    assert r.returncode == 0
    [annuaire] = [(e, t) for e, t in lignes if t.startswith("Annuaire ")]
    assert annuaire[0] == "ATTENTION"
    assert any(e == "OK" and t.startswith("Certificat de Dr Jean Dupont dans l'index (dupont.cer)") for e, t in lignes)


@pytest.mark.parametrize("option,attendus", [
    ("--help", ["Utilisation :", "--verifier", "TulmNimbra.ini", "  66  fichier à envoyer absent",
                "  78  configuration incomplète ou invalide"]),
    ("--version", ["Tulm-Nimbra 3.0", "Qt 6.", "OpenSSL 3.", "\nlibcrypto : OpenSSL 3.", "\nopenssl : OpenSSL 3."]),
])
def test_help_and_version_print_on_standard_output_and_exit_0(programme, tmp_path, option, attendus):
    r = programme.lance(option)
    assert r.returncode == 0
    texte = r.stdout.decode("utf-8")
    for attendu in attendus:
        assert attendu in texte
    assert sorted(os.listdir(programme.dossier)) == ["openssl", "tulm-nimbra", FENETRES]
