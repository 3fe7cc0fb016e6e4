"""The sending journal and the exit statuses, end to end: the built program in console mode,
each ending of a run, the journal line it leaves and the status a calling script sees."""

import datetime
import hashlib
import re
import stat
import subprocess

import pytest

from conftest import MSG_ID, envoie, indexe, messages, port_ferme
from test_envoi import ADRESSE, RESULTAT, SUCCES

COLONNES = ["Date", "Issue", "Ligne de réponse", "Correspondant", "Identité", "Certificat",
            "Empreinte SHA-256 du certificat", "Fin du certificat", "Fichier", "Taille",
            "SHA-256 du fichier", "Chiffre", "Serveur", "Réponse du serveur", "Message-Id", "Durée (ms)",
            "Chaîne du certificat", "Révocation", "Signature", "Avertissement"]
ERREUR = "Erreur dans l'envoi du fichier."
INTROUVABLE = "Le certificat n'a pas été trouvé."


@pytest.fixture
def resultat(tmp_path):
    chemin = tmp_path / "résultats" / "res 0412.hpr"
    chemin.parent.mkdir()
    chemin.write_bytes(RESULTAT)
    return chemin


def journal(programme):
    """The journal's lines, each as a dict of its columns; the header and the line ends (LF, as
    awk and column read them here) checked on the way."""
    texte = (programme.dossier / "TulmJournal.txt").read_bytes().decode("utf-8")
    assert "\r" not in texte
    lignes = texte.split("\n")
    assert lignes[-1] == ""
    assert lignes[0].split("\t") == COLONNES
    champs = [l.split("\t") for l in lignes[1:-1]]
    assert all(len(c) == len(COLONNES) for c in champs)
    return [dict(zip(COLONNES, c)) for c in champs]


def empreinte_certificat(pem):
    sortie = subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-fingerprint", "-sha256"],
                            check=True, capture_output=True, text=True).stdout
    return sortie.strip().split("=", 1)[1].replace(":", "").lower()


def fin_certificat(pem):
    sortie = subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-enddate"],
                            check=True, capture_output=True, text=True).stdout
    fin = datetime.datetime.strptime(sortie.strip().split("=", 1)[1], "%b %d %H:%M:%S %Y %Z")
    return fin.replace(tzinfo=datetime.timezone.utc)


def test_a_sending_leaves_its_whole_line(programme, smtp, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    programme.installe(smtp.port, port_ferme(), **{"Smime Chiffre": "AES256"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    avant = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert r.returncode == 0
    [ligne] = journal(programme)
    date = datetime.datetime.fromisoformat(ligne.pop("Date"))
    assert date.tzinfo is not None and date >= avant
    assert datetime.datetime.fromisoformat(ligne.pop("Fin du certificat")) == fin_certificat(pem)
    assert int(ligne.pop("Durée (ms)")) >= 0
    [recu] = smtp.recus()
    message_id = re.search(rb"^Message-Id: (.*)\r$", recu, re.M).group(1).decode("ascii")
    assert re.fullmatch(MSG_ID, message_id)
    assert ligne == {
        "Issue": "Envoye",
        "Ligne de réponse": SUCCES + "Dr Jean Dupont",
        "Correspondant": ADRESSE,
        "Identité": "Dr Jean Dupont",
        "Certificat": "dupont.cer",
        "Empreinte SHA-256 du certificat": empreinte_certificat(pem),
        "Fichier": str(resultat),
        "Taille": str(len(RESULTAT)),
        "SHA-256 du fichier": hashlib.sha256(resultat.read_bytes()).hexdigest(),
        "Chiffre": "AES256",
        "Serveur": f"127.0.0.1:{smtp.port} Aucune",
        "Réponse du serveur": "250 Message accepted for delivery",
        "Message-Id": message_id,
        # Without "Smime Autorites": neither is checked.
        "Chaîne du certificat": "non verifiee",
        "Révocation": "non verifiee",
        "Signature": "non signe",
        "Avertissement": "",
    }
    assert "secret-jamais-envoye" not in (programme.dossier / "TulmJournal.txt").read_text("utf-8")


def test_a_certificate_near_its_end_is_noted_in_the_line(programme, smtp, autorite, resultat, tmp_path):
    pem, _, _ = autorite.signe("proche", "/CN=Dr Jean Dupont/O=Sante/C=FR", ADRESSE, jours=10)
    fin = fin_certificat(pem).astimezone().strftime("%d/%m/%Y")
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    r, _ = envoie(programme, tmp_path, ADRESSE, resultat)
    assert r.returncode == 0
    [ligne] = journal(programme)
    assert (ligne["Issue"], ligne["Avertissement"]) == (
        "Envoye", f"Le certificat de Dr Jean Dupont expire le {fin}.")


def _refuse(programme, smtp, pem):
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    return smtp.port


def _certificat_ailleurs(programme, annuaire, autorite):
    _, der, _ = autorite.signe("guichet", "/CN=Dr Guichet/O=Sante", "personnel@exemple.fr")
    annuaire.ajoute_personne("Dr Guichet", "médecin", ADRESSE, [der.read_bytes()])


# Each ending: the status, the outcome word, the response lines, and the line that standard
# error holds beside them ({ldap}: the directory's host and port; {fichier}: the file to send;
# None: said by the sending's own tests).
ISSUES = {
    "file_missing": (66, "Fichier_Absent", ["Fichier à envoyer non trouvé."],
                     "Fichier à envoyer non trouvé : {fichier}"),
    "no_correspondent": (67, "Sans_Correspondant", [], "   Aucun correspondant n'a été indiqué ...    "),
    "directory_unreachable": (69, "Annuaire_Injoignable", ["LDAP : Connection impossible.", INTROUVABLE],
                              "Annuaire ldap://{ldap} : connexion impossible."),
    "directory_unknown_host": (68, "Annuaire_Inconnu", ["LDAP : Connection impossible.", INTROUVABLE],
                               "Annuaire ldap://{ldap} : le nom du serveur annuaire.invalid est inconnu."),
    "nobody_in_the_directory": (67, "Aucun_Medecin", ["LDAP : Aucun resultat trouvé.", INTROUVABLE],
                                f"Annuaire ldap://{{ldap}} : aucun médecin ne porte l'adresse {ADRESSE}."),
    # These three wrote no response line before.
    "no_record_carries_the_address": (67, "Sans_Certificat", [INTROUVABLE],
                                      f"Annuaire ldap://{{ldap}} : aucun certificat retenu pour {ADRESSE}."),
    "header_abandoned": (1, "Abandonne", [ERREUR], "L'en-tête HPRIM n'a pas été validé : envoi abandonné."),
    "program_file_unwritable": (1, "Erreur", [ERREUR], None),
    "connection_refused": (75, "Non_Envoye", [ERREUR], None),
    "recipient_refused": (76, "Non_Envoye", [ERREUR], None),
    "unknown_cipher": (78, "Reglage_Errone", [ERREUR],
                       'Valeur inconnue du réglage Smime Chiffre : "aes256" (3DES, AES128, AES192 ou AES256).'),
    "port_not_a_number": (78, "Reglage_Errone", [ERREUR], None),
}
# The directory's endings: the journal names the directory, not the SMTP server.
ANNUAIRE = ("directory_unreachable", "directory_unknown_host", "nobody_in_the_directory",
            "no_record_carries_the_address")


@pytest.mark.parametrize("cas", ISSUES)
def test_each_ending_gives_its_status_its_response_line_and_its_journal_line(
        request, programme, autorite, dupont, resultat, tmp_path, cas):
    pem, _, _ = dupont
    smtp_port, ldap_port, options = port_ferme(), port_ferme(), {}
    adresse, fichier = ADRESSE, resultat
    if cas in ("nobody_in_the_directory", "no_record_carries_the_address"):
        annuaire = request.getfixturevalue("annuaire")
        ldap_port = annuaire.port
        if cas == "no_record_carries_the_address":
            _certificat_ailleurs(programme, annuaire, autorite)
    elif cas == "recipient_refused":
        from serveur_smtp import ServeurSmtp
        serveur = ServeurSmtp(tmp_path / "smtp", options=["--refuse-rcpt", ADRESSE])
        request.addfinalizer(serveur.arrete)
        smtp_port = serveur.port
    if cas == "file_missing":
        fichier = tmp_path / "absent.hpr"
    elif cas == "no_correspondent":
        adresse = ""
    elif cas == "header_abandoned":
        options["HPrim Entete"] = "Oui"
    elif cas == "unknown_cipher":
        options["Smime Chiffre"] = "aes256"
    elif cas == "port_not_a_number":
        options["Smtp Port"] = "vingt-cinq"
    programme.installe(smtp_port, ldap_port, **options)
    hote = "127.0.0.1"
    if cas == "directory_unknown_host":
        hote = "annuaire.invalid"
        ini = programme.dossier / "TulmNimbra.ini"
        ini.write_bytes(ini.read_bytes().replace(b"[Ldap Serveur] 127.0.0.1", b"[Ldap Serveur] " + hote.encode()))
    if cas in ("header_abandoned", "program_file_unwritable", "connection_refused", "recipient_refused",
               "unknown_cipher", "port_not_a_number"):
        indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    if cas == "program_file_unwritable":
        (programme.dossier / "TulmCarnet.txt").mkdir()

    r, reponse = envoie(programme, tmp_path, adresse, fichier)
    code, issue, lignes, pourquoi = ISSUES[cas]
    assert (r.returncode, reponse) == (code, lignes)
    if pourquoi:
        assert messages(r)[-1:] == [pourquoi.format(ldap=f"{hote}:{ldap_port}", fichier=fichier)]
    [ligne] = journal(programme)
    assert ligne["Issue"] == issue
    assert ligne["Ligne de réponse"] == (lignes[-1] if lignes else "Aucun correspondant n'a été indiqué.")
    assert ligne["Fichier"] == str(fichier)
    assert ligne["Correspondant"] == adresse
    if cas in ANNUAIRE:
        assert ligne["Serveur"] == f"ldap://{hote}:{ldap_port} Aucune"
        assert ligne["Réponse du serveur"] == pourquoi.format(ldap="")[len("Annuaire ldap:// : "):-1]
    if cas == "recipient_refused":
        assert ligne["Réponse du serveur"].startswith("550 5.1.1 <" + ADRESSE + ">")
        assert ligne["Serveur"] == f"127.0.0.1:{smtp_port} Aucune"
    if cas == "connection_refused":
        assert ligne["Réponse du serveur"].startswith(f"Connexion impossible à 127.0.0.1:{smtp_port}")
    if cas == "file_missing":
        assert ligne["Taille"] == ligne["SHA-256 du fichier"] == ""


def test_twenty_concurrent_runs_leave_twenty_whole_lines_in_an_owner_only_journal(
        programme, smtp, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    # Without a file the interactive mode writes no line.
    assert programme.lance().returncode == 0
    assert not (programme.dossier / "TulmJournal.txt").exists()
    runs = []
    for i in range(20):
        appel = tmp_path / f"appel{i}"
        runs.append((appel, programme.demarre(str(programme.commande(appel, ADRESSE, resultat)))))
    for appel, run in runs:
        run.communicate(timeout=240)
        assert run.returncode == 0
        assert (appel / "TulmReponse.txt").read_bytes() == (SUCCES + "Dr Jean Dupont\r\n").encode("cp1252")
    lignes = journal(programme)
    assert [l["Issue"] for l in lignes] == ["Envoye"] * 20
    assert len({l["Message-Id"] for l in lignes}) == 20
    assert stat.S_IMODE((programme.dossier / "TulmJournal.txt").stat().st_mode) == 0o600


def test_a_journal_that_cannot_be_written_stops_nothing(programme, smtp, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    programme.installe(smtp.port, port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    (programme.dossier / "TulmJournal.txt").mkdir()
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (0, [SUCCES + "Dr Jean Dupont"])
    assert len(smtp.recus()) == 1
    assert "Journal des envois non écrit (TulmJournal.txt)" in r.stderr.decode("utf-8")
