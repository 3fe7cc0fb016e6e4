"""A throwaway certificate authority made with the openssl tool, and the physicians' and mail
servers' certificates it signs: for the end-to-end tests and the demo."""

import subprocess
from pathlib import Path


class Autorite:
    def __init__(self, dossier):
        self.dossier = Path(dossier)
        self.dossier.mkdir(parents=True, exist_ok=True)
        self.cle = self.dossier / "ca.key"
        self.certificat = self.dossier / "ca.pem"
        self._openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.cle,
                      "-out", self.certificat, "-days", "3650", "-subj", "/C=FR/O=Autorite de test/CN=CA de test")

    @staticmethod
    def _openssl(*arguments):
        subprocess.run(["openssl", *map(str, arguments)], check=True, capture_output=True)

    def signe(self, nom, sujet, email, jours=365, extensions=""):
        """A certificate for `sujet` (an -subj text, UTF-8) with `email` in its alternative
        name, valid from now for `jours` days, with further extension lines (for instance
        "keyUsage=digitalSignature"); gives the paths of its PEM, DER and key files."""
        pem, der, cle, csr, ext = (self.dossier / f"{nom}.{x}" for x in ("pem", "der", "key", "csr", "ext"))
        ext.write_text(f"subjectAltName=email:{email}\n{extensions}\n")
        self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", cle, "-out", csr,
                      "-subj", sujet, "-utf8")
        self._openssl("x509", "-req", "-in", csr, "-CA", self.certificat, "-CAkey", self.cle,
                      "-CAcreateserial", "-out", pem, "-days", jours, "-extfile", ext)
        self._openssl("x509", "-in", pem, "-outform", "DER", "-out", der)
        return pem, der, cle

    def signe_serveur(self, nom, hote="127.0.0.1"):
        """A TLS server certificate for `hote` (an address or a name in its alternative name);
        gives the paths of its PEM and key files."""
        pem, cle, csr, ext = (self.dossier / f"{nom}.{x}" for x in ("pem", "key", "csr", "ext"))
        genre = "IP" if hote.replace(".", "").isdigit() else "DNS"
        ext.write_text(f"subjectAltName={genre}:{hote}\nextendedKeyUsage=serverAuth\n")
        self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", cle, "-out", csr,
                      "-subj", f"/O=Test/CN={hote}")
        self._openssl("x509", "-req", "-in", csr, "-CA", self.certificat, "-CAkey", self.cle,
                      "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", ext)
        # Postfix's daemons read them as the "postfix" user.
        for f in (pem, cle, self.certificat):
            f.chmod(0o644)
        return pem, cle
