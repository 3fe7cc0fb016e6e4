"""Twenty sends of a 10 KB result started at once in one program folder, through a relay that
holds each of the SMTP server's replies back 50 ms (a remote server's round trip), beside the
bare tools doing the same twenty at once ("openssl smime -encrypt -des3", then "curl
--upload-file" through the same relay); prints the medians of the wall times, from the first
start to the last end (the program's two fixed timers, 600 ms, included).

    bench_concurrence.py --program build/tulm-nimbra --compte-ecrit build/tests/compte_ecrit [--runs N]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from types import SimpleNamespace

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))

from autorite import Autorite  # noqa: E402
from bench_envoi import ADRESSE, Banc, resultat_ecrit  # noqa: E402
from relais_lent import RelaisLent  # noqa: E402
from serveur_smtp import ServeurSmtp  # noqa: E402

ENVOIS = 20
DELAI = 0.05


def programmes_lancent(banc, fichier):
    """ENVOIS runs of the program at once, each with its own command file; their wall time."""
    appels = []
    for i in range(ENVOIS):
        appel = banc.dossier / f"appel{i}"
        appel.mkdir(exist_ok=True)
        (appel / "TulmReponse.txt").unlink(missing_ok=True)
        (appel / "TulmCommande.txt").write_bytes(f"{ADRESSE}\r\n{fichier}\r\n".encode())
        appels.append(appel)
    debut = time.perf_counter()
    runs = [subprocess.Popen([str(banc.programme / "tulm-nimbra"), str(a / "TulmCommande.txt")], env=banc.env,
                             cwd=banc.dossier, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE) for a in appels]
    for run in runs:
        run.wait()
    duree = time.perf_counter() - debut
    for run, appel in zip(runs, appels):
        lignes = (appel / "TulmReponse.txt").read_bytes().decode("cp1252")
        if run.returncode != 0 or "succès" not in lignes:
            sys.exit(f"the program failed ({run.returncode}): {lignes} {run.stderr.read().decode(errors='replace')}")
    return duree


def outils_lancent(dossier, entite, certificat, port):
    """The bare tools, ENVOIS at once: each enciphers, then uploads with CR LF line ends."""
    script = (f'openssl smime -encrypt -des3 -in "{entite}" -out "$1" "{certificat}" && '
              'sed -i "s/$/\\r/" "$1" && '
              f'curl -sS --upload-file "$1" smtp://127.0.0.1:{port}/ --mail-from labo@labo.fr --mail-rcpt {ADRESSE}')
    debut = time.perf_counter()
    runs = [subprocess.Popen(["sh", "-c", script, "sh", str(dossier / f"sortie{i}.txt")]) for i in range(ENVOIS)]
    for run in runs:
        if run.wait() != 0:
            sys.exit("the bare tools failed")
    return time.perf_counter() - debut


def main():
    analyse = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    analyse.add_argument("--program", required=True)
    analyse.add_argument("--compte-ecrit", required=True)
    analyse.add_argument("--runs", type=int, default=5)
    arguments = analyse.parse_args()
    with tempfile.TemporaryDirectory(prefix="bench-concurrence-") as temporaire:
        dossier = Path(temporaire)
        autorite = Autorite(dossier / "autorite")
        pem, _, cle = autorite.signe("dr", "/CN=Docteur Dupont/O=Bench", ADRESSE)
        serveur = ServeurSmtp(dossier / "smtp", duree=1200)
        try:
            with RelaisLent(serveur.port, DELAI, duree=1200) as relais:
                banc = Banc(dossier, Path(arguments.program).resolve(), arguments.compte_ecrit,
                            SimpleNamespace(port=relais.port, dossier=serveur.dossier), pem)
                fichier = dossier / "res.hpr"
                resultat_ecrit(fichier, 10_000)
                programmes_lancent(banc, fichier)
                recu = serveur.recus()[0]
                (dossier / "recu.eml").write_bytes(recu)
                entite = dossier / "entite.txt"
                subprocess.run(["openssl", "smime", "-decrypt", "-in", str(dossier / "recu.eml"), "-inkey",
                                str(cle), "-out", str(entite)], check=True)
                programme, outils = [], []
                for _ in range(arguments.runs):
                    programme.append(programmes_lancent(banc, fichier))
                    outils.append(outils_lancent(dossier, entite, pem, relais.port))
                    for p in serveur.dossier.glob("*.eml"):
                        p.unlink()
        finally:
            serveur.arrete()
    p, o = statistics.median(programme), statistics.median(outils)
    print(f"medians of {arguments.runs} runs, {DELAI * 1000:.0f} ms a reply   {'program':>13} {'bare tools':>11}")
    print(f"{f'{ENVOIS} sends of 10 KB at once, one folder':<44} {p * 1000:8.0f} ms {o * 1000:8.0f} ms"
          f"   (target: program within 2500 ms)")


if __name__ == "__main__":
    main()
