#!/usr/bin/python3
"""A throw-away directory of health professionals for the tests and the demo.

slapd runs from a folder of its own, listens on 127.0.0.1 on a free port, holds the suffix
"o=gip-cps,c=fr" with the stock core and cosine schemas plus tests/fixtures/cps.schema, and
stops by itself once its lifetime is over, whatever happens to the one who started it.

Persons live one level below the suffix, under "ou=professionnels", so that only a subtree
search finds them. Their certificates are stored under "userCertificate;binary", the name the
national directory returns; slapd gives that name back whatever case was used to store them.

Python:
    with Annuaire(dossier) as a:
        a.ajoute_personne("Jean Dupont", "médecin", "j.dupont@exemple.fr", [der_bytes])
        a.port, a.uri

Command line (the C++ fixture, the demo):
    slapd_server.py start --dir D [--entries E.json] [--port-file F] [--lifetime S]
    slapd_server.py stop --dir D
E.json is a list of {"cn", "personalTitle", "mail", "certificats": [paths of DER files]};
"personalTitle", "mail" and "certificats" may be left out.
"""

import argparse
import base64
import json
import os
import pathlib
import signal
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from ports import accepte, port_libre  # noqa: E402

SLAPD = "/usr/sbin/slapd"
SCHEMAS = (
    "/etc/ldap/schema/core.schema",
    "/etc/ldap/schema/cosine.schema",
    str(pathlib.Path(__file__).resolve().parent.parent / "fixtures" / "cps.schema"),
)
SUFFIXE = "o=gip-cps,c=fr"
BRANCHE = "ou=professionnels," + SUFFIXE
ADMIN = "cn=admin," + SUFFIXE
ATTRIBUT_CERTIFICAT = "userCertificate;binary"
DUREE_DEFAUT = 300  # seconds a server lives at most
DEMARRAGE_MAX = 15  # seconds slapd may take to accept connections
ARRET_MAX = 10  # seconds slapd may take to stop on SIGTERM


class Annuaire:
    """One slapd; a context manager that starts it on entry and stops it on exit."""

    def __init__(self, dossier, duree=DUREE_DEFAUT, tls=None):
        """`tls`: (certificate, key) PEM paths of the server, which then also offers STARTTLS
        on `port` and listens for LDAPS on `port_ldaps`."""
        self.dossier = pathlib.Path(dossier).resolve()
        self.duree = duree
        self.tls = tls
        self.port = None
        self.port_ldaps = None
        self._processus = None

    @property
    def uri(self):
        return f"ldap://127.0.0.1:{self.port}"

    @property
    def _ldapi(self):
        return "ldapi://" + urllib.parse.quote(str(self.dossier / "ldapi"), safe="")

    def __enter__(self):
        self.demarre()
        return self

    def __exit__(self, *exc):
        self.arrete()

    def demarre(self):
        """Starts slapd and returns once it accepts connections; raises RuntimeError if not."""
        self.dossier.mkdir(parents=True, exist_ok=True)
        (self.dossier / "db").mkdir(exist_ok=True)
        self._ecrit_configuration()
        # The port is free when picked; another process may take it before slapd binds, so a
        # start that fails is tried again on a fresh port.
        for essai in range(3):
            self.port = port_libre()
            if self.tls:
                self.port_ldaps = port_libre()
            try:
                self._lance()
                break
            except RuntimeError:
                if essai == 2:
                    raise
        try:
            self._ajoute_ldif(
                _ldif(SUFFIXE, {"objectClass": ["organization"], "o": ["gip-cps"]})
                + _ldif(BRANCHE, {"objectClass": ["organizationalUnit"], "ou": ["professionnels"]}))
        except BaseException:
            self.arrete()
            raise

    def ajoute_personne(self, cn, titre=None, mail=None, certificats=()):
        """Adds one cpsStructuralPerson below the branch; certificats are DER bytes."""
        attributs = {"objectClass": ["cpsStructuralPerson"], "cn": [cn]}
        if titre is not None:
            attributs["personalTitle"] = [titre]
        if mail is not None:
            attributs["mail"] = [mail]
        if certificats:
            attributs[ATTRIBUT_CERTIFICAT] = list(certificats)
        self._ajoute_ldif(_ldif(f"cn={_valeur_dn(cn)},{BRANCHE}", attributs))

    def ajoute_liste(self, cn, liste):
        """Publishes a revocation list (DER bytes) in the entry "cn=`cn`" below the branch;
        gives its DN."""
        dn = f"cn={_valeur_dn(cn)},{BRANCHE}"
        self._ajoute_ldif(_ldif(dn, {"objectClass": ["cRLDistributionPoint"], "cn": [cn],
                                     "certificateRevocationList;binary": [liste]}))
        return dn

    def ajoute_renvoi(self, nom, url):
        """Adds a referral object below the branch: a subtree search gets `url` as a search
        reference in its answer."""
        attributs = {"objectClass": ["referral", "extensibleObject"], "cn": [nom], "ref": [url]}
        self._ajoute_ldif(_ldif(f"cn={_valeur_dn(nom)},{BRANCHE}", attributs), gere=True)

    def arrete(self):
        """Stops slapd (SIGTERM, then SIGKILL after a bound) and waits for it."""
        if self._processus is None:
            return
        _termine_groupe(self._processus.pid)
        try:
            self._processus.wait(ARRET_MAX)
        except subprocess.TimeoutExpired:
            _tue_groupe(self._processus.pid)
            self._processus.wait()
        self._processus = None
        (self.dossier / "surveillant.pid").unlink(missing_ok=True)

    def _ecrit_configuration(self):
        d = self.dossier
        uid, gid = os.getuid(), os.getgid()
        tls = [f"TLSCertificateFile {self.tls[0]}", f"TLSCertificateKeyFile {self.tls[1]}"] if self.tls else []
        lignes = [f"include {s}" for s in SCHEMAS] + tls + [
            f"pidfile {d / 'slapd.pid'}",
            f"argsfile {d / 'slapd.args'}",
            "modulepath /usr/lib/ldap",
            "moduleload back_mdb",
            # Whoever runs the tests is the administrator over the local socket: no password.
            f'authz-regexp "gidNumber={gid}[+]uidNumber={uid},cn=peercred,cn=external,cn=auth"'
            f' "{ADMIN}"',
            # Room for the tests' oversized answers: values of 10 MB, entries of 1000 values.
            "sockbuf_max_incoming_auth 67108864",
            "database mdb",
            "maxsize 1073741824",
            f'suffix "{SUFFIXE}"',
            f'rootdn "{ADMIN}"',
            f"directory {d / 'db'}",
            "access to * by * read",
        ]
        (d / "slapd.conf").write_text("\n".join(lignes) + "\n", encoding="utf-8")

    def _lance(self):
        d = self.dossier
        (d / "ldapi").unlink(missing_ok=True)
        ecoutes = f"ldap://127.0.0.1:{self.port}/ {self._ldapi}"
        if self.tls:
            ecoutes += f" ldaps://127.0.0.1:{self.port_ldaps}/"
        with open(d / "slapd.log", "ab") as journal:
            # timeout(1) bounds the lifetime; -d 0 keeps slapd in the foreground, our child.
            self._processus = subprocess.Popen(
                ["timeout", "-k", "5", str(self.duree), SLAPD, "-d", "0",
                 "-h", ecoutes,
                 "-f", str(d / "slapd.conf")],
                stdin=subprocess.DEVNULL, stdout=journal, stderr=journal,
                start_new_session=True)
        (d / "surveillant.pid").write_text(str(self._processus.pid))
        limite = time.monotonic() + DEMARRAGE_MAX
        while time.monotonic() < limite:
            if self._processus.poll() is not None:
                self._processus = None
                raise RuntimeError("slapd did not start: " + _fin_journal(d))
            if (d / "ldapi").exists() and accepte(self.port) and (
                    not self.tls or accepte(self.port_ldaps)):
                return
            time.sleep(0.05)
        self.arrete()
        raise RuntimeError("slapd did not accept connections: " + _fin_journal(d))

    def _ajoute_ldif(self, ldif, gere=False):
        # -M (ManageDsaIT): a referral object is stored, not followed.
        r = subprocess.run(
            ["ldapadd", "-Q", "-Y", "EXTERNAL", "-H", self._ldapi, *(["-M"] if gere else [])],
            input=ldif.encode("utf-8"), capture_output=True, timeout=30)
        if r.returncode != 0:
            raise RuntimeError("ldapadd: " + r.stderr.decode("utf-8", "replace"))



def _fin_journal(dossier):
    try:
        return (dossier / "slapd.log").read_text("utf-8", "replace")[-2000:]
    except OSError:
        return ""


def _termine_groupe(pid):
    try:
        os.killpg(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass


def _tue_groupe(pid):
    try:
        os.killpg(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def _valeur_dn(valeur):
    """An attribute value escaped for a DN (RFC 4514)."""
    sortie = "".join("\\" + c if c in ',+"\\<>;=' else c for c in valeur)
    if sortie.startswith((" ", "#")):
        sortie = "\\" + sortie
    if sortie.endswith(" ") and not sortie.endswith("\\ "):
        sortie = sortie[:-1] + "\\ "
    return sortie


def _ldif(dn, attributs):
    """One LDIF record; every value base64-encoded, so UTF-8 and DER pass unchanged."""
    def b64(v):
        return base64.b64encode(v if isinstance(v, bytes) else v.encode("utf-8")).decode()
    lignes = [f"dn:: {b64(dn)}"]
    for nom, valeurs in attributs.items():
        lignes += [f"{nom}:: {b64(v)}" for v in valeurs]
    return "\n".join(lignes) + "\n\n"


# ---- command line ------------------------------------------------------------------------


def _start(args):
    dossier = pathlib.Path(args.dir)
    a = Annuaire(dossier, args.lifetime)
    a.demarre()
    try:
        if args.entries:
            for p in json.loads(pathlib.Path(args.entries).read_text(encoding="utf-8")):
                a.ajoute_personne(
                    p["cn"], p.get("personalTitle"), p.get("mail"),
                    [pathlib.Path(f).read_bytes() for f in p.get("certificats", [])])
    except BaseException:
        a.arrete()
        raise
    # Written last and whole: whoever waits for this file may connect as soon as it appears.
    if args.port_file:
        provisoire = pathlib.Path(args.port_file + ".part")
        provisoire.write_text(f"{a.port}\n")
        provisoire.replace(args.port_file)
    print(a.port)
    # The server outlives this command; timeout(1) ends it after --lifetime seconds.
    a._processus = None


def _stop(args):
    dossier = pathlib.Path(args.dir).resolve()
    fichier = dossier / "surveillant.pid"
    try:
        pid = int(fichier.read_text())
    except (OSError, ValueError):
        return
    # Only the process group of our own watchdog, recognised by the configuration it runs.
    try:
        ligne = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        ligne = b""
    if str(dossier / "slapd.conf").encode() in ligne:
        _termine_groupe(pid)
        limite = time.monotonic() + ARRET_MAX
        while time.monotonic() < limite and _vivant(pid):
            time.sleep(0.05)
        if _vivant(pid):
            _tue_groupe(pid)
    fichier.unlink(missing_ok=True)


def _vivant(pid):
    try:
        etat = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return etat != "Z"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="commande", required=True)
    start = sub.add_parser("start", help="start slapd and load the entries")
    start.add_argument("--dir", required=True, help="folder for the server's files")
    start.add_argument("--entries", help="JSON list of persons")
    start.add_argument("--port-file", help="file that receives the port once ready")
    start.add_argument("--lifetime", type=int, default=DUREE_DEFAUT, help="seconds at most")
    stop = sub.add_parser("stop", help="stop the slapd started in --dir")
    stop.add_argument("--dir", required=True)
    args = parser.parse_args()
    {"start": _start, "stop": _stop}[args.commande](args)


if __name__ == "__main__":
    sys.exit(main())
