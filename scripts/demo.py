"""One sending as a practice would see it: a throwaway certificate authority and a physician's
certificate, a local slapd holding that physician, a local SMTP server that demands STARTTLS and
authentication (its certificate signed by the same authority), a program folder with its mail
account and the settings a real server needs, a command file naming a sample HPRIM file; then
the program checks the setup with "--verifier" (nothing sent, nothing written), runs, and we
show the response line, the journal line of the sending and the message deciphered with the
physician's key."""

import email
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

RACINE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(RACINE / "tests" / "support"))

from autorite import Autorite  # noqa: E402
from serveur_smtp import ServeurSmtp  # noqa: E402
from slapd_server import Annuaire  # noqa: E402

ADRESSE = "j.dupont@cabinet-exemple.fr"
PASSE = "demo-passe"  # the account's SMTP password, as the account dialog stores it
RESULTAT = (
    "H|^~\\&|||LABORATOIRE CENTRAL^75012345|||||||P|H2.1^C|20261220093000\r\n"
    "P|1||1234567||DUPONT^Marie||19500302|F\r\n"
    "OBR|1|||GLY^Glycémie\r\n"
    "OBX|1|NM|GLY^Glycémie||5.2|mmol/l|4.1-5.9|N\r\n"
    "L|1|N|3\r\n"
).encode("cp1252")


def titre(texte):
    print(f"\n== {texte}")


def main(build):
    build = Path(build).resolve()
    with tempfile.TemporaryDirectory(prefix="tulm-demo-") as temporaire:
        temporaire = Path(temporaire)
        titre("A throwaway certificate authority and the physician's certificate")
        autorite = Autorite(temporaire / "autorite")
        pem, der, cle = autorite.signe("dupont", "/CN=Dr Jean Dupont/O=Cabinet Exemple/C=FR", ADRESSE)
        print(subprocess.run(["openssl", "x509", "-in", str(pem), "-noout", "-subject", "-ext", "subjectAltName"],
                             capture_output=True, text=True).stdout.strip())

        certificat_smtp, cle_smtp = autorite.signe_serveur("smtp", "127.0.0.1")
        with Annuaire(temporaire / "slapd", duree=300) as annuaire, \
                ServeurSmtp(temporaire / "smtp", options=[
                    "--cert", str(certificat_smtp), "--key", str(cle_smtp), "--starttls",
                    "--user", "labo", "--password", PASSE]) as smtp:
            annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
            titre("Local servers")
            print(f"directory: slapd on {annuaire.uri}, holding the physician Jean Dupont <{ADRESSE}>")
            print(f"mail:      aiosmtpd on 127.0.0.1:{smtp.port}, STARTTLS required, AUTH as \"labo\"")

            titre("A program folder with its mail account and settings")
            programme = temporaire / "programme"
            programme.mkdir()
            shutil.copy2(build / "tulm-nimbra", programme / "tulm-nimbra")
            shutil.copy2(build / "tulm-nimbra-fenetres", programme / "tulm-nimbra-fenetres")
            (programme / "openssl").symlink_to("/usr/bin/openssl")
            shutil.copy2(autorite.certificat, programme / "ac-smtp.pem")
            reglages = {"Smtp Port": smtp.port, "Smtp Securite": "STARTTLS", "Smtp Certificat AC": "ac-smtp.pem",
                        "Ldap Serveur": "127.0.0.1", "Ldap Port": annuaire.port,
                        "HPrim NumExp": "750012345", "HPrim NomExp": "Laboratoire Central"}
            (programme / "TulmNimbra.ini").write_bytes(
                b"".join(f"[{k}] {v}\r\n".encode("cp1252") for k, v in reglages.items()))
            subprocess.run([str(build / "tests" / "compte_ecrit"), str(programme), "", "", "",
                            "labo@laboratoire-exemple.fr", "127.0.0.1", "labo", PASSE], check=True)
            print(programme)
            print((programme / "TulmNimbra.ini").read_text(encoding="cp1252").rstrip())

            titre("The calling program writes the command file and starts Tulm-Nimbra")
            appel = temporaire / "appel"
            appel.mkdir()
            resultat = appel / "DUPONT Marie 20261220.hpr"
            resultat.write_bytes(RESULTAT)
            commande = appel / "TulmCommande.txt"
            commande.write_bytes(ADRESSE.encode() + b"\r\n" + str(resultat).encode() + b"\r\n")
            print(commande.read_text().rstrip())
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            env["XDG_RUNTIME_DIR"] = str(temporaire)

            titre("The check mode first: tulm-nimbra --verifier TulmCommande.txt (sends nothing)")
            verification = subprocess.run([str(programme / "tulm-nimbra"), "--verifier", str(commande)],
                                          env=env, capture_output=True, timeout=120)
            print(verification.stdout.decode("utf-8").rstrip())
            print(f"exit status {verification.returncode}")
            if verification.returncode != 0:
                return 1

            titre("The sending")
            fin = subprocess.run([str(programme / "tulm-nimbra"), str(commande)], env=env,
                                 capture_output=True, timeout=120)
            print(f"exit status {fin.returncode}")
            if fin.stderr:
                print(fin.stderr.decode("utf-8", "replace").rstrip())

            titre("What the calling program reads in TulmReponse.txt")
            reponse = appel / "TulmReponse.txt"
            print(reponse.read_bytes().decode("cp1252").rstrip() if reponse.exists() else "(no response file)")

            titre("Its line in the journal TulmJournal.txt (UTF-8, TAB-separated)")
            colonnes, *lignes = (programme / "TulmJournal.txt").read_text(encoding="utf-8").splitlines()
            for nom, valeur in zip(colonnes.split("\t"), lignes[-1].split("\t")):
                print(f"{nom:>32}: {valeur}")

            titre("What the program keeps: the index and the address book")
            for nom in ("TulmCpsCertif.txt", "TulmCarnet.txt"):
                chemin = programme / nom
                print(f"{nom}: " + (chemin.read_bytes().decode("cp1252").rstrip() if chemin.exists() else "(none)"))
            print("tulm-nimbra --certificats:")
            liste = subprocess.run([str(programme / "tulm-nimbra"), "--certificats"], env=env,
                                   capture_output=True, timeout=60)
            print(liste.stdout.decode("utf-8").rstrip())

            recus = smtp.recus()
            titre(f"What the mail server received ({len(recus)} message)")
            if not recus:
                return 1
            message = recus[0]
            entetes, corps = message.split(b"\r\n\r\n", 1)
            print(entetes.decode("ascii", "replace"))
            print(f"(then {len(corps)} bytes of S/MIME body)")

            titre("What the physician reads, deciphered with the physician's key")
            chiffre = temporaire / "recu.eml"
            chiffre.write_bytes(message)
            clair = subprocess.run(["openssl", "smime", "-decrypt", "-in", str(chiffre), "-inkey", str(cle),
                                    "-recip", str(pem)], check=True, capture_output=True).stdout
            entite = email.message_from_bytes(clair)
            for partie in entite.walk():
                if partie.get_content_type() == "text/plain":
                    print(partie.get_payload(decode=True).decode("cp1252").rstrip())
            [jointe] = [p for p in entite.walk() if p.get_filename()]
            contenu = jointe.get_payload(decode=True)
            identique = contenu == RESULTAT
            print(f"attachment {jointe.get_filename()!r}: {len(contenu)} bytes, "
                  f"{'identical to' if identique else 'DIFFERENT from'} the file sent")
            return 0 if fin.returncode == 0 and identique else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "build"))
