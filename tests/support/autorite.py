"""A throwaway certificate authority made with the openssl tool, and the physicians' and mail
servers' certificates it signs: for the end-to-end tests and the demo. An authority may be a
root or an intermediate signed by another; it also writes revocation lists."""

import datetime
import subprocess
from pathlib import Path


class Autorite:
    def __init__(self, dossier, nom="CA de test", parent=None, extensions=""):
        """A root named `nom`, or with `parent` an intermediate authority signed by it, with
        further extension lines (for instance "extendedKeyUsage=serverAuth")."""
        self.dossier = Path(dossier)
        self.dossier.mkdir(parents=True, exist_ok=True)
        self.cle = self.dossier / "ca.key"
        self.certificat = self.dossier / "ca.pem"
        sujet = f"/C=FR/O=Autorite de test/CN={nom}"
        if parent is None:
            self._openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.cle,
                          "-out", self.certificat, "-days", "3650", "-subj", sujet)
        else:
            csr, ext = self.dossier / "ca.csr", self.dossier / "ca.ext"
            ext.write_text(f"basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n{extensions}\n")
            self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.cle, "-out", csr,
                          "-subj", sujet)
            self._openssl("x509", "-req", "-in", csr, "-CA", parent.certificat, "-CAkey", parent.cle,
                          "-CAcreateserial", "-out", self.certificat, "-days", "3000", "-extfile", ext)

    @staticmethod
    def _openssl(*arguments):
        subprocess.run(["openssl", *map(str, arguments)], check=True, capture_output=True)

    def signe(self, nom, sujet, email, jours=365, extensions="", debut=0):
        """A certificate for `sujet` (an -subj text, UTF-8) with `email` in its alternative
        name, valid from `debut` days from now (negative: in the past) for `jours` days, with
        further extension lines (for instance "keyUsage=digitalSignature"); gives the paths of
        its PEM, DER and key files."""
        pem, der, cle, csr, ext = (self.dossier / f"{nom}.{x}" for x in ("pem", "der", "key", "csr", "ext"))
        ext.write_text(f"subjectAltName=email:{email}\n{extensions}\n")
        self._openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", cle, "-out", csr,
                      "-subj", sujet, "-utf8")
        self._openssl("x509", "-req", "-in", csr, "-CA", self.certificat, "-CAkey", self.cle,
                      "-CAcreateserial", "-out", pem, "-days", jours, "-extfile", ext)
        if debut:
            self._date(pem, debut, jours)
        self._openssl("x509", "-in", pem, "-outform", "DER", "-out", der)
        return pem, der, cle

    def _date(self, pem, debut, jours):
        """Signs the certificate `pem` again with its validity moved: from `debut` days from
        now, for `jours` days (openssl 3.0's x509 starts every certificate now)."""
        from cryptography import x509
        from cryptography.hazmat.primitives import hashes, serialization

        ancien = x509.load_pem_x509_certificate(pem.read_bytes())
        emetteur = x509.load_pem_x509_certificate(self.certificat.read_bytes())
        signataire = serialization.load_pem_private_key(self.cle.read_bytes(), None)
        maintenant = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        constructeur = (x509.CertificateBuilder()
                        .subject_name(ancien.subject)
                        .issuer_name(emetteur.subject)
                        .public_key(ancien.public_key())
                        .serial_number(ancien.serial_number)
                        .not_valid_before(maintenant + datetime.timedelta(days=debut))
                        .not_valid_after(maintenant + datetime.timedelta(days=debut + jours)))
        for extension in ancien.extensions:
            constructeur = constructeur.add_extension(extension.value, extension.critical)
        pem.write_bytes(constructeur.sign(signataire, hashes.SHA256()).public_bytes(serialization.Encoding.PEM))

    # The usages of a laboratory's certificate: it signs mail and authenticates a TLS client.
    USAGES_LABORATOIRE = ("keyUsage=critical,digitalSignature,nonRepudiation\n"
                          "extendedKeyUsage=emailProtection,clientAuth")

    def laboratoire(self, nom, email, passe, extensions=USAGES_LABORATOIRE, jours=365, debut=0,
                    legacy=False):
        """The laboratory's certificate for `email` with these usages, and its PKCS#12 under the
        password `passe` (UTF-8) holding its key and this authority as its chain (with `legacy`
        the RC2-40 kind of OpenSSL 1.x); gives the paths of its PEM, key and .p12 files."""
        pem, _, cle = self.signe(nom, f"/C=FR/O=Laboratoire de test/CN={nom}", email, jours,
                                 extensions, debut)
        p12 = self.dossier / f"{nom}.p12"
        subprocess.run(["openssl", "pkcs12", "-export", "-in", str(pem), "-inkey", str(cle),
                        "-certfile", str(self.certificat), "-out", str(p12), "-passout", "stdin",
                        *(["-legacy"] if legacy else [])],
                       input=passe.encode("utf-8"), check=True, capture_output=True)
        return pem, cle, p12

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

    def liste(self, revoques=(), debut=-1, suivante=7, cle=None, revoque_le=None, extensions=()):
        """A revocation list in DER naming the certificates `revoques` (PEM paths) as revoked
        at `revoque_le` (a datetime; by default one day ago), issued under this authority's name, last updated `debut` days from now
        and next `suivante` days from now, signed with this authority's key or with `cle`
        (the key file of another), carrying the `extensions` (pairs of a cryptography
        extension value and its criticality)."""
        from cryptography import x509
        from cryptography.hazmat.primitives import hashes, serialization

        maintenant = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
        emetteur = x509.load_pem_x509_certificate(self.certificat.read_bytes())
        signataire = serialization.load_pem_private_key(Path(cle or self.cle).read_bytes(), None)
        constructeur = (x509.CertificateRevocationListBuilder()
                        .issuer_name(emetteur.subject)
                        .last_update(maintenant + datetime.timedelta(days=debut))
                        .next_update(maintenant + datetime.timedelta(days=suivante)))
        for pem in revoques:
            numero = x509.load_pem_x509_certificate(Path(pem).read_bytes()).serial_number
            constructeur = constructeur.add_revoked_certificate(
                x509.RevokedCertificateBuilder().serial_number(numero)
                .revocation_date(revoque_le.replace(tzinfo=None) if revoque_le
                                 else maintenant - datetime.timedelta(days=1)).build())
        for valeur, critique in extensions:
            constructeur = constructeur.add_extension(valeur, critique)
        return constructeur.sign(signataire, hashes.SHA256()).public_bytes(serialization.Encoding.DER)
