"""Starts tests/support/smtp_server.py (Debian's aiosmtpd) on 127.0.0.1 and reads what it
received: for the end-to-end tests and the demo."""

import json
import subprocess
import time
from pathlib import Path

RUNNER = Path(__file__).resolve().parent / "smtp_server.py"


class ServeurSmtp:
    def __init__(self, dossier, duree=300, options=()):
        """`options`: more arguments of smtp_server.py (TLS, AUTH, SIZE)."""
        self.dossier = Path(dossier)
        self.dossier.mkdir(parents=True, exist_ok=True)
        fichier_port = self.dossier / "port"
        self.fichier_erreurs = self.dossier / "stderr.txt"
        with self.fichier_erreurs.open("wb") as erreurs:
            self.processus = subprocess.Popen(
                ["/usr/bin/python3", str(RUNNER), "--port-file", str(fichier_port),
                 "--out-dir", str(self.dossier), "--lifetime", str(duree), *options], stderr=erreurs)
        for _ in range(400):
            if fichier_port.exists():
                break
            time.sleep(0.05)
        self.port = int(fichier_port.read_text())

    def recus(self):
        """The messages received so far, as bytes, in order."""
        return [p.read_bytes() for p in sorted(self.dossier.glob("*.eml"), key=lambda p: int(p.stem))]

    def sessions(self):
        """The raw command lines of every connection that has ended, one list each."""
        chemin = self.dossier / "sessions.jsonl"
        return [json.loads(l) for l in chemin.read_text().splitlines()] if chemin.exists() else []

    def erreurs(self):
        """What the server wrote on its standard error so far (warnings, tracebacks)."""
        return self.fichier_erreurs.read_text("utf-8", "replace")

    def arrete(self):
        self.processus.terminate()
        self.processus.wait(timeout=10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.arrete()
