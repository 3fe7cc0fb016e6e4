"""tulm-nimbra --compte: the account written from a terminal (a pty) or by a script (a pipe),
then a sending with it through aiosmtpd with STARTTLS and AUTH."""

import json
import os
import pty
import select
import stat
import subprocess
import time

import pytest

from conftest import ADRESSE, envoie, indexe, port_ferme

SUCCES = "Le Fichier a été envoyé avec succès à "


@pytest.fixture
def smtp_tls(autorite, tmp_path):
    from serveur_smtp import ServeurSmtp

    pem, cle = autorite.signe_serveur("smtp-compte")
    with ServeurSmtp(tmp_path / "smtp", options=["--cert", str(pem), "--key", str(cle), "--starttls",
                                                 "--user", "labo", "--password", "s3cret"]) as serveur:
        yield serveur


def reponses(*lignes):
    return "".join(l + "\n" for l in lignes).encode("utf-8")


def reglages(programme):
    return {l.split("] ", 1)[0][1:]: l.split("] ", 1)[1] for l in programme.lignes("TulmNimbra.ini") if "] " in l}


def envoie_dupont(programme, dupont, tmp_path):
    pem, _, _ = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(b"H|\r\n")
    return envoie(programme, tmp_path, ADRESSE, resultat)


def test_a_script_writes_the_account_through_a_pipe(programme, smtp_tls, autorite, dupont, tmp_path):
    (programme.dossier / "TulmNimbra.ini").write_bytes(b"[HPrim NomExp] Labo\r\n[Ldap Port] %d\r\n" % port_ferme())
    r = programme.lance("--compte", entree=reponses(
        "127.0.0.1", "labo", "Labo <labo@exemple.fr>", str(smtp_tls.port), "STARTTLS", str(autorite.certificat),
        "s3cret"))
    assert r.returncode == 0, r.stderr.decode()
    assert r.stdout == b""
    assert r.stderr.decode().endswith(f"Compte enregistré : serveur 127.0.0.1:{smtp_tls.port} STARTTLS, "
                                      "expéditeur Labo <labo@exemple.fr>.\n")
    assert b"s3cret" not in r.stderr
    assert stat.S_IMODE((programme.dossier / "TulmCpsCp.ini").stat().st_mode) == 0o600
    assert reglages(programme) == {"HPrim NomExp": "Labo", "Ldap Port": reglages(programme)["Ldap Port"],
                                   "Smtp Port": str(smtp_tls.port), "Smtp Securite": "STARTTLS",
                                   "Smtp Certificat AC": str(autorite.certificat)}

    r, reponse = envoie_dupont(programme, dupont, tmp_path)
    assert reponse == [SUCCES + "Dr Jean Dupont"], r.stderr.decode()
    [recu] = smtp_tls.recus()
    assert b"s3cret" not in recu
    # AUTH accepted without a word of aiosmtpd on its standard error (the demo shows it).
    authentifications = (smtp_tls.dossier / "auth.jsonl").read_text().splitlines()
    assert [json.loads(a)["accepted"] for a in authentifications] == [True]
    assert smtp_tls.erreurs() == ""


@pytest.mark.parametrize("reponse, refus", [
    (["smtp.exemple.fr", "labo", "labo@exemple.fr", "70000", "", "", ""],
     'Réglage "Smtp Port" invalide : "70000" (un nombre de 1 à 65535).'),
    (["smtp.exemple.fr", "labo", "labo@exemple.fr", "", "TLS", "", ""],
     'Réglage "Smtp Securite" inconnu : "TLS" (Aucune, STARTTLS ou SSL).'),
    (["smtp.exemple.fr", "", "labo@exemple.fr", "", "", "", ""],
     'Compte de messagerie sans nom d\'utilisateur ("ID :").'),
], ids=["port", "securite", "sans_id"])
def test_a_wrong_answer_writes_nothing(programme, reponse, refus):
    r = programme.lance("--compte", entree=reponses(*reponse))
    assert r.returncode == 78
    assert r.stderr.decode().endswith(refus + " Rien n'a été enregistré.\n")
    assert not (programme.dossier / "TulmCpsCp.ini").exists()
    assert not (programme.dossier / "TulmNimbra.ini").exists()


class Terminal:
    """The program on a pseudo-terminal: what it writes, and answers typed when asked."""

    def __init__(self, programme, *arguments):
        self.maitre, esclave = pty.openpty()
        self.processus = subprocess.Popen([str(programme.executable), *arguments], stdin=esclave, stdout=esclave,
                                          stderr=esclave, env=programme._environnement(None),
                                          cwd=programme.dossier.parent)
        os.close(esclave)
        self.lu = b""
        self.vu = 0

    def attend(self, texte, delai=30):
        """Waits for `texte` after what the last wait saw."""
        fin = time.monotonic() + delai
        while self.lu.find(texte.encode(), self.vu) < 0:
            prets, _, _ = select.select([self.maitre], [], [], max(0.0, fin - time.monotonic()))
            assert prets, f"{texte!r} not seen in {self.lu[self.vu:]!r}"
            try:
                self.lu += os.read(self.maitre, 4096)
            except OSError:
                break
        position = self.lu.find(texte.encode(), self.vu)
        assert position >= 0, self.lu
        self.vu = position + len(texte.encode())

    def tape(self, question, reponse):
        self.attend(question)
        os.write(self.maitre, reponse.encode() + b"\r")

    def termine(self):
        code = self.processus.wait(timeout=60)
        try:
            while select.select([self.maitre], [], [], 0.2)[0]:
                self.lu += os.read(self.maitre, 4096)
        except OSError:
            pass
        os.close(self.maitre)
        return code, self.lu.decode("utf-8")


def test_a_person_writes_the_account_on_a_terminal(programme, smtp_tls, autorite, dupont, tmp_path):
    (programme.dossier / "TulmNimbra.ini").write_bytes(b"[Ldap Port] %d\r\n" % port_ferme())
    t = Terminal(programme, "--compte")
    for question, reponse in [("Smtp : []", "127.0.0.1"), ("ID : []", "labo"), ("EMail : []", "labo@exemple.fr"),
                              ("SSL) : []", str(smtp_tls.port)), ("SSL) : [Aucune]", "STARTTLS"),
                              ("système) : []", str(autorite.certificat)), ("SSL) : []", "s3cret")]:
        t.tape(question, reponse)
    code, sortie = t.termine()
    assert code == 0, sortie
    # The password is not echoed.
    assert "s3cret" not in sortie
    assert "Compte enregistré : serveur 127.0.0.1:" in sortie

    # Again, Enter everywhere: the values shown are kept, the password said to be there.
    t = Terminal(programme, "--compte")
    for question in ["Smtp : [127.0.0.1]", "ID : [labo]", "EMail : [labo@exemple.fr]", f"[{smtp_tls.port}]",
                     "[STARTTLS]", f"[{autorite.certificat}]", "[enregistré]"]:
        t.tape(question, "")
    code, sortie = t.termine()
    assert code == 0, sortie

    r, reponse = envoie_dupont(programme, dupont, tmp_path)
    assert reponse == [SUCCES + "Dr Jean Dupont"], r.stderr.decode()
    assert len(smtp_tls.recus()) == 1
