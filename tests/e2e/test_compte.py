"""tulm-nimbra --compte: the account written from a terminal (a pty) or by a script (a pipe),
then a sending with it through aiosmtpd with STARTTLS and AUTH."""

import fcntl
import json
import os
import pty
import resource
import select
import signal
import stat
import subprocess
import termios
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
        "s3cret", ""))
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


@pytest.mark.parametrize("reponse, code, refus", [
    (["smtp.exemple.fr", "labo", "labo@exemple.fr", "70000", "", "", "", ""], 78,
     'Réglage "Smtp Port" invalide : "70000" (un nombre de 1 à 65535). Rien n\'a été enregistré.'),
    (["smtp.exemple.fr", "labo", "labo@exemple.fr", "", "TLS", "", "", ""], 78,
     'Réglage "Smtp Securite" inconnu : "TLS" (Aucune, STARTTLS ou SSL). Rien n\'a été enregistré.'),
    (["smtp.exemple.fr", "", "labo@exemple.fr", "", "", "", "", ""], 78,
     'Compte de messagerie sans nom d\'utilisateur ("ID :"). Rien n\'a été enregistré.'),
    (["smtp.exemple.fr", "la\x1b[2Jbo", "labo@exemple.fr", "", "", "", "", ""], 78,
     'Réponse à "ID :" refusée : elle contient un caractère de contrôle (Échap, tabulation...). '
     'Rien n\'a été enregistré.'),
    (["smtp.exemple.fr", "labo", "labo@exemple.fr"], 1,
     "Fin de l'entrée avant la dernière réponse : rien n'a été enregistré."),
], ids=["port", "securite", "sans_id", "caractere_de_controle", "fin_de_l_entree"])
def test_a_wrong_answer_writes_nothing(programme, reponse, code, refus):
    r = programme.lance("--compte", entree=reponses(*reponse))
    assert r.returncode == code
    assert r.stderr.decode().endswith(refus + "\n")
    assert not (programme.dossier / "TulmCpsCp.ini").exists()
    assert not (programme.dossier / "TulmNimbra.ini").exists()


def compte_ancien(programme, serveur="127.0.0.1"):
    """An account and an option file already there; gives their bytes."""
    (programme.dossier / "TulmNimbra.ini").write_bytes(b"[HPrim NomExp] Labo\r\n[Smtp Port] 2525\r\n")
    subprocess.run([programme.compte_ecrit, str(programme.dossier), "", "", "", "labo@exemple.fr", serveur, "labo",
                    "ancien-passe"], check=True)
    return fichiers_compte(programme)


def fichiers_compte(programme):
    return {nom: (programme.dossier / nom).read_bytes() for nom in ("TulmCpsCp.ini", "TulmNimbra.ini")}


def disque_plein():
    """A run on which no file may grow beyond 4 KB, as on a disk about to be full."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))


def lecture_seule(options):
    options.chmod(0o444)


# Each way the option file cannot be written while the account file can: a file too big for
# the disk's room left (the file grows past 4 KB), or a read-only one (root writes it anyway).
@pytest.mark.parametrize("limite, verrouille", [
    (disque_plein, None),
    pytest.param(None, lecture_seule, marks=pytest.mark.skipif(os.geteuid() == 0, reason="root writes anyway")),
], ids=["disque_plein", "lecture_seule"])
def test_an_option_file_that_cannot_be_written_leaves_both_files_as_they_were(programme, limite, verrouille):
    compte_ancien(programme)
    options = programme.dossier / "TulmNimbra.ini"
    with options.open("ab") as f:
        f.write(b"".join(b"[Note %d] %s\r\n" % (i, b"x" * 60) for i in range(60)))
    if verrouille:
        verrouille(options)
    avant = fichiers_compte(programme)
    r = subprocess.run([str(programme.executable), "--compte"], env=programme._environnement(None),
                       cwd=programme.dossier.parent, preexec_fn=limite, capture_output=True, timeout=120,
                       input=reponses("smtp.nouveau.fr", "nouvel-id", "nouveau@exemple.fr", "587", "", "",
                                      "nouveau-passe", ""))
    assert r.returncode == 1, r.stderr.decode()
    assert f"Impossible d'écrire {options} : " in r.stderr.decode()
    assert "Compte enregistré" not in r.stderr.decode()
    assert fichiers_compte(programme) == avant
    # Nothing is left beside them.
    assert sorted(p.name for p in programme.dossier.iterdir() if p.name.startswith("Tulm")) == sorted(avant)


class Terminal:
    """The program on a pseudo-terminal that it has as its controlling terminal (Ctrl-C typed
    there is its SIGINT): what it writes, and answers typed when asked."""

    def __init__(self, programme, *arguments):
        self.maitre, self.esclave = pty.openpty()
        self.avant = termios.tcgetattr(self.esclave)
        self.processus = subprocess.Popen([str(programme.executable), *arguments], stdin=self.esclave,
                                          stdout=self.esclave, stderr=self.esclave, start_new_session=True,
                                          preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0),
                                          env=programme._environnement(None), cwd=programme.dossier.parent)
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

    def muet(self, delai=30):
        """Waits until the terminal no longer echoes."""
        fin = time.monotonic() + delai
        while termios.tcgetattr(self.esclave)[3] & termios.ECHO:
            assert time.monotonic() < fin, "the echo stays on"
            time.sleep(0.01)

    def frappe(self, question, octets):
        self.attend(question)
        os.write(self.maitre, octets)

    def tape(self, question, reponse):
        self.frappe(question, reponse.encode() + b"\r")

    def termine(self):
        """The exit status and all that was written; the terminal's state is then in `apres`."""
        code = self.processus.wait(timeout=60)
        while select.select([self.maitre], [], [], 0.2)[0]:
            self.lu += os.read(self.maitre, 4096)
        self.apres = termios.tcgetattr(self.esclave)
        os.close(self.maitre)
        os.close(self.esclave)
        return code, self.lu.decode("utf-8")


# The questions as the terminal shows them, up to the opening bracket of the value.
QUESTIONS = ["Smtp : [", "ID : [", "EMail : [", "SSL) : [", "(Aucune, STARTTLS ou SSL) : [", "système) : [",
             "(sert avec STARTTLS ou SSL) : ["]
LABORATOIRE = "PKCS#12 (vide : aucun) : ["


def ctrl_c_au_mot_de_passe(t):
    for question in QUESTIONS[:-1]:
        t.tape(question, "")
    t.attend(QUESTIONS[-1])
    t.muet()
    os.write(t.maitre, b"\x03")


def fin_de_saisie_apres_une_reponse(t):
    t.tape("Smtp : [", "smtp.nouveau.fr")
    t.frappe("ID : [", b"\x04")


@pytest.mark.parametrize("frappes, code, dit", [
    (ctrl_c_au_mot_de_passe, -signal.SIGINT, "Interrompu : rien n'a été enregistré."),
    (fin_de_saisie_apres_une_reponse, 1, "Fin de l'entrée avant la dernière réponse : rien n'a été enregistré."),
], ids=["ctrl_c_au_mot_de_passe", "fin_de_saisie_apres_une_reponse"])
def test_a_terminal_left_before_the_last_answer_gets_its_echo_back_and_nothing_is_written(
        programme, frappes, code, dit):
    avant = compte_ancien(programme)
    t = Terminal(programme, "--compte")
    frappes(t)
    resultat, sortie = t.termine()
    assert resultat == code, sortie
    assert dit in sortie
    assert "Compte enregistré" not in sortie
    assert t.apres == t.avant
    assert fichiers_compte(programme) == avant


def test_a_control_character_typed_is_refused_and_asked_again(programme):
    # A value stored with an escape sequence before is shown harmless.
    compte_ancien(programme, serveur="\x1b[2Jancien.exemple.fr")
    t = Terminal(programme, "--compte")
    t.tape("Smtp : [ [2Jancien.exemple.fr] ", "\x1b[2J127.0.0.1")
    t.attend('Réponse à "Smtp :" refusée : elle contient un caractère de contrôle (Échap, tabulation...). '
             "Tapez-la de nouveau.")
    t.tape("Smtp : [ [2Jancien.exemple.fr] ", "127.0.0.1")
    for question in [*QUESTIONS[1:], LABORATOIRE]:
        t.tape(question, "")
    code, sortie = t.termine()
    assert code == 0, sortie
    assert "Compte enregistré : serveur 127.0.0.1:2525 Aucune, expéditeur labo@exemple.fr." in sortie
    assert t.apres == t.avant

    r = programme.lance("--compte", entree=reponses(*[""] * 8))
    assert r.returncode == 0, r.stderr.decode()
    assert "Smtp : [127.0.0.1] " in r.stderr.decode()
    assert b"\x1b" not in r.stderr


def test_a_person_writes_the_account_on_a_terminal(programme, smtp_tls, autorite, dupont, tmp_path):
    (programme.dossier / "TulmNimbra.ini").write_bytes(b"[Ldap Port] %d\r\n" % port_ferme())
    t = Terminal(programme, "--compte")
    for question, reponse in [("Smtp : []", "127.0.0.1"), ("ID : []", "labo"), ("EMail : []", "labo@exemple.fr"),
                              ("SSL) : []", str(smtp_tls.port)), ("SSL) : [Aucune]", "STARTTLS"),
                              ("système) : []", str(autorite.certificat)), ("SSL) : []", "s3cret"),
                              ("aucun) : []", "")]:
        t.tape(question, reponse)
    code, sortie = t.termine()
    assert code == 0, sortie
    # The password is not echoed.
    assert "s3cret" not in sortie
    assert "Compte enregistré : serveur 127.0.0.1:" in sortie

    # Again, Enter everywhere: the values shown are kept, the password said to be there.
    t = Terminal(programme, "--compte")
    for question in ["Smtp : [127.0.0.1]", "ID : [labo]", "EMail : [labo@exemple.fr]", f"[{smtp_tls.port}]",
                     "[STARTTLS]", f"[{autorite.certificat}]", "[enregistré]", "aucun) : []"]:
        t.tape(question, "")
    code, sortie = t.termine()
    assert code == 0, sortie

    r, reponse = envoie_dupont(programme, dupont, tmp_path)
    assert reponse == [SUCCES + "Dr Jean Dupont"], r.stderr.decode()
    assert len(smtp_tls.recus()) == 1
