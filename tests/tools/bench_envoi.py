"""Sends a 10 KB and a 20 MB result file with the built program in console mode, beside the
bare tools doing the same work in the same run ("openssl smime -encrypt -des3" on the same
entity, then "curl --upload-file" to the same aiosmtpd server), the runs interleaved; prints
the medians: wall times (the program's two fixed timers, 500 and 100 ms, taken off) and the
peak memory of the program's whole process tree, the openssl child included. The same sends
signed with a laboratory's certificate ("Smime Signature" Oui) are set beside the unsigned ones.

    bench_envoi.py --program build/tulm-nimbra --compte-ecrit build/tests/compte_ecrit [--runs N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))

from autorite import Autorite  # noqa: E402
from serveur_smtp import ServeurSmtp  # noqa: E402

MINUTERIES = 0.6
ADRESSE = "dr@cabinet.fr"
PAGE = os.sysconf("SC_PAGE_SIZE")


def resultat_ecrit(chemin, taille):
    """An HPRIM-like text file of `taille` bytes."""
    bloc = b"".join(b"RES|%d|GLY^Glycemie^L|5.2|mmol/l|4.1-6.1|N|||F\r" % i for i in range(20000))
    with open(chemin, "wb") as f:
        while taille > 0:
            f.write(bloc[:taille])
            taille -= len(bloc)


class Pic:
    """The largest sum of the resident memory of a process and all its descendants, sampled
    every millisecond until the process ends."""

    def __init__(self, pid):
        self.pid, self.octets = pid, 0
        self.fil = threading.Thread(target=self._suit, daemon=True)
        self.fil.start()

    def _arbre(self):
        pids, file = [], [self.pid]
        while file:
            pid = file.pop()
            pids.append(pid)
            try:
                for tache in os.listdir(f"/proc/{pid}/task"):
                    with open(f"/proc/{pid}/task/{tache}/children") as f:
                        file.extend(int(p) for p in f.read().split())
            except OSError:
                pass
        return pids

    def _suit(self):
        while os.path.exists(f"/proc/{self.pid}"):
            total = 0
            for pid in self._arbre():
                try:
                    with open(f"/proc/{pid}/statm") as f:
                        total += int(f.read().split()[1]) * PAGE
                except (OSError, IndexError):
                    pass
            self.octets = max(self.octets, total)
            time.sleep(0.001)


class Banc:
    def __init__(self, dossier, executable, compte_ecrit, serveur, certificat, nom="programme",
                 laboratoire=None):
        """A program folder `nom`; with `laboratoire` (a PKCS#12 path and its password) it signs."""
        self.dossier, self.serveur = dossier, serveur
        self.programme = dossier / nom
        self.programme.mkdir()
        shutil.copy2(executable, self.programme / "tulm-nimbra")
        shutil.copy2(executable.with_name("tulm-nimbra-fenetres"), self.programme / "tulm-nimbra-fenetres")
        (self.programme / "openssl").symlink_to(shutil.which("openssl", path="/usr/bin:/bin"))
        reglages = f"[Smtp Port] {serveur.port}\r\n[Ldap Serveur] 127.0.0.1\r\n[Ldap Port] 9\r\n"
        passe = []
        if laboratoire:
            shutil.copy(laboratoire[0], self.programme / "labo.p12")
            reglages += "[Smime Signature] Oui\r\n[Certificat Laboratoire] labo.p12\r\n"
            passe = [laboratoire[1]]
        (self.programme / "TulmNimbra.ini").write_bytes(reglages.encode())
        subprocess.run([compte_ecrit, str(self.programme), "", "", "", "labo@labo.fr", "127.0.0.1",
                        "labo", "", *passe], check=True)
        (self.programme / "@Certificats").mkdir()
        shutil.copy(certificat, self.programme / "@Certificats" / "dr.cer")
        (self.programme / "TulmCpsCertif.txt").write_bytes(
            f"Docteur Dupont\t{ADRESSE}\tdr.cer\r\n".encode())
        self.appel = dossier / f"appel-{nom}"
        self.appel.mkdir()
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env["XDG_RUNTIME_DIR"] = str(dossier)

    def recus_vides(self):
        for p in self.serveur.dossier.glob("*.eml"):
            p.unlink()

    def programme_lance(self, fichier, memoire):
        """One send: its wall time less the timers, and the peak of its process tree. (The
        kernel's maximum resident size of a child would count the pages it shared with this
        process between fork and exec.)"""
        commande = self.appel / "TulmCommande.txt"
        commande.write_bytes(f"{ADRESSE}\r\n{fichier}\r\n".encode())
        reponse = self.appel / "TulmReponse.txt"
        debut = time.perf_counter()
        p = subprocess.Popen([str(self.programme / "tulm-nimbra"), str(commande)], env=self.env,
                             cwd=self.dossier, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        pic = Pic(p.pid) if memoire else None
        p.wait()
        duree = time.perf_counter() - debut
        erreurs = p.stderr.read().decode(errors="replace")
        lignes = reponse.read_bytes().decode("cp1252") if reponse.exists() else ""
        reponse.unlink(missing_ok=True)
        if p.returncode != 0 or "succès" not in lignes:
            sys.exit(f"the program failed ({p.returncode}): {lignes} {erreurs}")
        if pic:
            pic.fil.join()
        return duree - MINUTERIES, pic.octets if pic else 0

    def outils_lancent(self, entite, certificat):
        """The bare tools: the encryption, then the upload of its text with CR LF line ends."""
        sortie = self.dossier / "sortie.txt"
        debut = time.perf_counter()
        subprocess.run(["openssl", "smime", "-encrypt", "-des3", "-in", str(entite), "-out", str(sortie),
                        str(certificat)], check=True)
        chiffre = time.perf_counter() - debut
        sortie.write_bytes(sortie.read_bytes().replace(b"\n", b"\r\n"))
        debut = time.perf_counter()
        subprocess.run(["curl", "-sS", "--upload-file", str(sortie), f"smtp://127.0.0.1:{self.serveur.port}/",
                        "--mail-from", "labo@labo.fr", "--mail-rcpt", ADRESSE], check=True)
        return chiffre, time.perf_counter() - debut


def main():
    analyse = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    analyse.add_argument("--program", required=True)
    analyse.add_argument("--compte-ecrit", required=True)
    analyse.add_argument("--runs", type=int, default=7)
    arguments = analyse.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench-envoi-") as temporaire:
        dossier = Path(temporaire)
        autorite = Autorite(dossier / "autorite")
        pem, _, cle = autorite.signe("dr", "/CN=Docteur Dupont/O=Bench", ADRESSE)
        serveur = ServeurSmtp(dossier / "smtp", duree=1200)
        try:
            banc = Banc(dossier, Path(arguments.program).resolve(), arguments.compte_ecrit, serveur, pem)
            _, _, p12 = autorite.laboratoire("labo", "labo@labo.fr", "bench")
            signe = Banc(dossier, Path(arguments.program).resolve(), arguments.compte_ecrit, serveur, pem,
                         "programme-signe", (p12, "bench"))
            lignes = []
            for nom, taille in (("10 KB result, console mode", 10_000), ("20 MB result", 20_000_000)):
                fichier = dossier / f"res-{taille}.hpr"
                resultat_ecrit(fichier, taille)
                # One run first: the entity it enciphered is the bare tools' input.
                banc.programme_lance(fichier, False)
                [recu] = serveur.recus()
                (dossier / "recu.eml").write_bytes(recu)
                entite = dossier / "entite.txt"
                subprocess.run(["openssl", "smime", "-decrypt", "-in", str(dossier / "recu.eml"), "-inkey",
                                str(cle), "-out", str(entite)], check=True)
                banc.recus_vides()
                programme, outils, chiffres, envois, arbre = [], [], [], [], []
                signes, arbre_signe = [], []
                for _ in range(arguments.runs):
                    duree, pic = banc.programme_lance(fichier, taille > 1_000_000)
                    programme.append(duree)
                    arbre.append(pic)
                    duree, pic = signe.programme_lance(fichier, taille > 1_000_000)
                    signes.append(duree)
                    arbre_signe.append(pic)
                    chiffre, envoi = banc.outils_lancent(entite, pem)
                    chiffres.append(chiffre)
                    envois.append(envoi)
                    outils.append(chiffre + envoi)
                    banc.recus_vides()
                p, o = statistics.median(programme), statistics.median(outils)
                lignes.append(f"{nom:<44} {p * 1000:8.0f} ms {o * 1000:8.0f} ms {p / o:6.2f}x"
                              f"   (openssl {statistics.median(chiffres) * 1000:.0f} ms,"
                              f" curl {statistics.median(envois) * 1000:.0f} ms)")
                g = statistics.median(signes)
                lignes.append(f"{nom + ', signed':<44} {g * 1000:8.0f} ms {p * 1000:8.0f} ms {g / p:6.2f}x"
                              "   (signed, against unsigned)")
                if taille > 1_000_000:
                    for genre, pics in (("", arbre), (" signed", arbre_signe)):
                        a = statistics.median(pics)
                        lignes.append(f"{nom + ',' + genre + ' peak memory of the process tree':<44}"
                                      f" {a / 1e6:8.1f} MB {'':11} {a / taille:6.2f}x the file")
        finally:
            serveur.arrete()
    print(f"medians of {arguments.runs} runs, interleaved    {'program':>13} {'bare tools':>11} {'ratio':>7}")
    print("\n".join(lignes))


if __name__ == "__main__":
    main()
