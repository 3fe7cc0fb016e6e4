"""Delivery over TLS end to end: the built program against a private Postfix instance with
strict settings and a certificate of the test authority, the physician's side deciphering what
arrived; and the setting that must stop a sending before it connects."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import dechiffre, messages, port_ferme
from test_envoi import ADRESSE, RESULTAT, SUCCES, indexe, piece_jointe

IMPOSSIBLE = "Impossible d'envoyer ce courrier ..."


@pytest.fixture
def resultat(tmp_path):
    chemin = tmp_path / "res.hpr"
    chemin.write_bytes(RESULTAT)
    return chemin


@pytest.fixture
def postfix(autorite):
    from postfix_server import Postfix

    if os.geteuid() != 0:
        pytest.skip("a private Postfix instance needs root")
    # The daemons run as "postfix": the certificate goes where they can read it.
    dossier = Path(tempfile.mkdtemp(prefix="postfix-tls-"))
    dossier.chmod(0o755)
    pem, cle = autorite.signe_serveur("smtp-postfix")
    shutil.copy(pem, dossier / "smtp.pem")
    shutil.copy(cle, dossier / "smtp.key")
    try:
        with Postfix(tls=(dossier / "smtp.pem", dossier / "smtp.key")) as p:
            yield p
    finally:
        shutil.rmtree(dossier, ignore_errors=True)


def envoie_fqdn(programme, tmp_path, adresse, fichier):
    """Runs the program as a practice machine with a fully qualified name would: the strict
    server refuses a short EHLO name, and this test machine may have one."""
    appel = tmp_path / "appel"
    commande = programme.commande(appel, adresse, fichier)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = str(programme.dossier.parent)
    r = subprocess.run(
        ["unshare", "--uts", "sh", "-c", 'hostname poste.labo-exemple.fr && exec "$0" "$1"',
         str(programme.executable), str(commande)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120,
        cwd=programme.dossier.parent)
    reponse = appel / "TulmReponse.txt"
    lignes = reponse.read_bytes().decode("cp1252").split("\r\n")[:-1] if reponse.exists() else []
    return r, lignes


@pytest.mark.parametrize("mode", ["STARTTLS", "SSL"])
def test_postfix_over_tls_receives_what_the_physician_deciphers(
        programme, postfix, autorite, dupont, resultat, tmp_path, mode):
    pem, _, cle = dupont
    # The authority relative to the program folder with STARTTLS, absolute with SSL.
    shutil.copy(autorite.certificat, programme.dossier / "ac-smtp.pem")
    ac = "ac-smtp.pem" if mode == "STARTTLS" else str(autorite.certificat)
    port = postfix.port_starttls if mode == "STARTTLS" else postfix.port_smtps
    # This Postfix offers no AUTH: the account's password stays home, as the setting allows.
    programme.installe(port, port_ferme(), **{"Smtp Securite": mode, "Smtp Certificat AC": ac,
                                              "Smtp Authentification": "Si offerte"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r, reponse = envoie_fqdn(programme, tmp_path, ADRESSE, resultat)
    assert messages(r) == [], postfix.refus()
    assert reponse == [SUCCES + "Dr Jean Dupont"]
    [recu] = postfix.attend(1)
    # Postfix logs the TLS session it received the message in.
    assert "TLS connection established from" in postfix.journal()
    assert b"secret-jamais-envoye" not in recu
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    assert piece_jointe(entite).get_payload(decode=True) == RESULTAT


@pytest.mark.parametrize("securite", ["Aucune", "STARTTLS"])
def test_postfix_size_limit_refuses_before_any_data(programme, postfix, autorite, dupont, tmp_path, securite):
    pem, _, _ = dupont
    gros = tmp_path / "gros.hpr"
    gros.write_bytes(os.urandom(1_600_000))
    if securite == "Aucune":
        programme.installe(postfix.port, port_ferme())
    else:
        programme.installe(postfix.port_starttls, port_ferme(),
                           **{"Smtp Securite": securite, "Smtp Certificat AC": str(autorite.certificat),
                              "Smtp Authentification": "Si offerte"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r, reponse = envoie_fqdn(programme, tmp_path, ADRESSE, gros)
    assert reponse == ["Erreur dans l'envoi du fichier."]
    [premier, raison] = messages(r)
    assert premier == IMPOSSIBLE
    assert raison.startswith("Message trop volumineux pour le serveur : ")
    assert raison.endswith(" Ko, pour 1954 Ko au plus.")
    assert r.returncode == 76
    assert postfix.messages() == []
    assert "message file too big" not in postfix.journal()


@pytest.mark.parametrize("valeur", ["STARTLS", "starttls", "TLS"])
def test_unknown_security_setting_stops_before_connecting(programme, smtp, dupont, resultat, tmp_path, valeur):
    pem, _, _ = dupont
    programme.installe(smtp.port, port_ferme(), **{"Smtp Securite": valeur})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    appel = tmp_path / "appel"
    r = programme.lance(str(programme.commande(appel, ADRESSE, resultat)))
    # Checked before the index is read or anything looked up.
    assert messages(r) == [f'Réglage "Smtp Securite" inconnu : "{valeur}" (Aucune, STARTTLS ou SSL).']
    assert r.returncode == 78
    assert (appel / "TulmReponse.txt").read_bytes().decode("cp1252") == "Erreur dans l'envoi du fichier.\r\n"
    assert smtp.recus() == []
