#!/usr/bin/python3
"""A private Postfix instance for the tests: Debian's postfix with a configuration of its own.

It lives in a fresh folder (configuration, queue, data, log and mailboxes), listens on
127.0.0.1 only, on free ports, accepts mail for any address and delivers each recipient to a
Maildir of its own. The settings are the strict ones that real servers commonly use:
reject_non_fqdn_helo_hostname, strict_rfc821_envelopes, strict_8bitmime,
smtpd_forbid_bare_newline, and a small message_size_limit.

Python:
    with Postfix() as p:                          # plain SMTP on p.port
        ... send to 127.0.0.1:p.port ...
        p.attend(1)                               # until one message is delivered
        p.boites()                                # {"p(1)@exemple.fr": [b"...", ...]}

    Postfix(parametres={"smtpd_sasl_auth_enable": "yes", ...},  # more main.cf settings
            options_smtpd={"smtpd_client_restrictions": "..."},  # -o for every smtpd port
            tls=("cert.pem", "key.pem"),          # adds p.port_starttls and p.port_smtps
            starttls="encrypt")                   # STARTTLS required there ("may": offered)

With tls, the plain port offers no STARTTLS, p.port_starttls offers it (or requires it before
MAIL) and p.port_smtps speaks TLS from the first byte (wrapper mode).

Command line (for a person trying things by hand):
    postfix_server.py start [--lifetime S]        prints the folder and the port
    postfix_server.py stop --dir D

Postfix needs root: its daemons run as the "postfix" user and the "postdrop" group that the
Debian package creates. The instance is started with "postfix -c CONFDIR start" and stopped
with "postfix -c CONFDIR stop"; a watchdog stops it by itself once its lifetime is over,
whatever happens to the one who started it. The system's own Postfix service is never touched.
"""

import argparse
import os
import pathlib
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from ports import accepte, port_libre  # noqa: E402

POSTFIX = "/usr/sbin/postfix"
DUREE_DEFAUT = 300  # seconds an instance lives at most
DEMARRAGE_MAX = 30  # seconds "postfix start" may take until every port accepts connections
ARRET_MAX = 30  # seconds "postfix stop" may take until the master daemon is gone
TAILLE_MAX = 2_000_000  # message_size_limit: small, so that a test can pass it

LIVREUR = "nobody"  # the user that writes the mailboxes

# Every daemon runs outside a chroot: the queue lies in a temporary folder, not in a prepared
# jail. The smtpd lines are added by Postfix._master.
SERVICES = """\
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
"""

# The delivery program of the "boite" transport: the message (LF line ends, as in any Maildir)
# into boites/ADDRESS/new, written beside and then renamed.
LIVRAISON = """\
import os, sys, time, urllib.parse

base, adresse = sys.argv[1], sys.argv[2]
boite = os.path.join(base, urllib.parse.quote(adresse, safe="@"))
for sous in ("tmp", "new", "cur"):
    os.makedirs(os.path.join(boite, sous), exist_ok=True)
nom = "%d.%d.%d" % (time.time_ns(), os.getpid(), len(os.listdir(os.path.join(boite, "new"))))
with open(os.path.join(boite, "tmp", nom), "wb") as f:
    f.write(sys.stdin.buffer.read())
os.rename(os.path.join(boite, "tmp", nom), os.path.join(boite, "new", nom))
"""


class Postfix:
    """One private instance; a context manager that starts it on entry and stops it on exit."""

    def __init__(self, parametres=None, options_smtpd=None, tls=None, starttls="may",
                 duree=DUREE_DEFAUT, parent=None):
        self.parametres = dict(parametres or {})
        self.options_smtpd = dict(options_smtpd or {})
        self.tls = tls
        self.starttls = starttls
        self.duree = duree
        self.parent = parent
        self.dossier = None
        self.port = self.port_starttls = self.port_smtps = None
        self._surveillant = None

    @property
    def configuration(self):
        return self.dossier / "conf"

    @property
    def base_boites(self):
        return self.dossier / "boites"

    def __enter__(self):
        self.demarre()
        return self

    def __exit__(self, *exc):
        self.arrete()

    # ---- lifecycle ---------------------------------------------------------------------------

    def demarre(self):
        """Writes the configuration, starts the instance and returns once every port accepts
        connections; raises RuntimeError (with the end of the log) when it does not."""
        if os.geteuid() != 0:
            raise RuntimeError("a private Postfix instance needs root")
        # The daemons run as "postfix" and must reach the queue: a pytest folder (0700) would
        # not do, so the instance has its own folder, readable on the way down.
        self.dossier = pathlib.Path(tempfile.mkdtemp(prefix="postfix-", dir=self.parent))
        self.dossier.chmod(0o755)
        for essai in range(3):
            # Ports are free when picked; another process may take one before Postfix binds.
            self.port = port_libre()
            if self.tls:
                self.port_starttls, self.port_smtps = port_libre(), port_libre()
            self._ecrit_configuration()
            try:
                self._lance()
                return
            except RuntimeError:
                self._arrete_instance()
                if essai == 2:
                    journal = self.journal()
                    self._efface()
                    raise RuntimeError("postfix did not start:\n" + journal[-3000:])

    def arrete(self):
        """Stops the instance ("postfix stop", bounded), then removes its folder."""
        if self.dossier is None:
            return
        self._arrete_instance()
        self._efface()

    # ---- what arrived ------------------------------------------------------------------------

    def boites(self):
        """The delivered messages by recipient address (Postfix's internal form: "p(1)@x.fr",
        "a b@x.fr", without quotes), each as the bytes stored in the Maildir (LF line ends,
        "Delivered-To" and "Return-Path" lines on top), oldest first."""
        boites = {}
        if not self.base_boites.exists():
            return boites
        for boite in sorted(self.base_boites.iterdir()):
            if not (boite / "new").is_dir():
                continue
            fichiers = sorted((boite / "new").iterdir(), key=lambda f: int(f.name.split(".")[0]))
            boites[urllib.parse.unquote(boite.name)] = [f.read_bytes() for f in fichiers]
        return boites

    def messages(self):
        """Every delivered message, whatever its mailbox."""
        return [m for liste in self.boites().values() for m in liste]

    def attend(self, nombre, delai=30):
        """Waits until `nombre` messages in all are delivered; gives them. Raises
        AssertionError with the end of the log when they do not come within `delai` s."""
        limite = time.monotonic() + delai
        while time.monotonic() < limite:
            recus = self.messages()
            if len(recus) >= nombre:
                return recus
            time.sleep(0.05)
        raise AssertionError(f"{len(self.messages())} of {nombre} messages delivered:\n"
                             + self.journal()[-3000:])

    def journal(self):
        """The instance's log (maillog_file)."""
        try:
            return (self.dossier / "maillog").read_text("utf-8", "replace")
        except (OSError, TypeError):
            return ""

    def refus(self):
        """The log lines of refused SMTP commands ("NOQUEUE: reject: ...")."""
        return [l for l in self.journal().splitlines() if "reject:" in l]

    # ---- internals ---------------------------------------------------------------------------

    def _ecrit_configuration(self):
        d = self.dossier
        for sous in ("conf", "queue", "data", "boites"):
            (d / sous).mkdir(exist_ok=True)
        postfix = pwd.getpwnam("postfix")
        os.chown(d / "data", postfix.pw_uid, postfix.pw_gid)
        # pipe(8) refuses to run as the mail owner: the mailboxes belong to "nobody".
        nobody = pwd.getpwnam(LIVREUR)
        os.chown(d / "boites", nobody.pw_uid, nobody.pw_gid)
        # Any domain is ours and any address a mailbox of its own, a Maildir named after the
        # address that a small delivery program writes (virtual(8) would need every address
        # listed beforehand).
        (d / "conf" / "domaines").write_text("/./ OK\n")
        (d / "conf" / "livre.py").write_text(LIVRAISON)
        reglages = {
            "compatibility_level": "3.6",
            "queue_directory": d / "queue",
            "data_directory": d / "data",
            "mail_owner": "postfix",
            "setgid_group": "postdrop",
            "myhostname": "mx.postfix-test.invalid",
            "mydomain": "postfix-test.invalid",
            "myorigin": "$myhostname",
            "mydestination": "",
            "relay_domains": "",
            "inet_interfaces": "127.0.0.1",
            "inet_protocols": "ipv4",
            "mynetworks": "127.0.0.0/8",
            "alias_maps": "",
            "alias_database": "",
            "virtual_mailbox_domains": f"regexp:{d / 'conf' / 'domaines'}",
            "virtual_mailbox_maps": "static:boite",
            "virtual_transport": "boite",
            "boite_destination_recipient_limit": "1",
            "maillog_file": d / "maillog",
            "maillog_file_prefixes": d,
            "smtpd_helo_required": "yes",
            "smtpd_helo_restrictions": "reject_non_fqdn_helo_hostname",
            "smtpd_relay_restrictions": "permit_mynetworks, reject_unauth_destination",
            "strict_rfc821_envelopes": "yes",
            "strict_8bitmime": "yes",
            "smtpd_forbid_bare_newline": "yes",
            "message_size_limit": TAILLE_MAX,
            "smtpd_banner": "$myhostname ESMTP",
            # Nothing leaves this instance: no DNS, no relaying, bounces stay in the queue.
            "disable_dns_lookups": "yes",
            "smtp_host_lookup": "native",
            "default_transport": "error:no relaying from a test instance",
            "relay_transport": "error:no relaying from a test instance",
            "notify_classes": "",
            "biff": "no",
        }
        if self.tls:
            certificat, cle = self.tls
            reglages.update({"smtpd_tls_cert_file": pathlib.Path(certificat).resolve(),
                             "smtpd_tls_key_file": pathlib.Path(cle).resolve(),
                             "smtpd_tls_security_level": "none",
                             "smtpd_tls_loglevel": "1"})
        reglages.update(self.parametres)
        (d / "conf" / "main.cf").write_text(
            "".join(f"{cle} = {valeur}\n" for cle, valeur in reglages.items()))
        (d / "conf" / "master.cf").write_text(self._master())

    def _master(self):
        def smtpd(port, options):
            tout = {**self.options_smtpd, **options}
            return (f"127.0.0.1:{port} inet n - n - - smtpd\n"
                    + "".join(f"  -o {cle}={valeur}\n" for cle, valeur in tout.items()))
        lignes = smtpd(self.port, {})
        if self.tls:
            lignes += smtpd(self.port_starttls, {"smtpd_tls_security_level": self.starttls})
            lignes += smtpd(self.port_smtps, {"smtpd_tls_wrappermode": "yes",
                                              "smtpd_tls_security_level": "encrypt"})
        livraison = (f"boite     unix  -       n       n       -       -       pipe\n"
                     f"  flags=DR user={LIVREUR} argv=/usr/bin/python3 "
                     f"{self.dossier / 'conf' / 'livre.py'} {self.base_boites} ${{recipient}}\n")
        return lignes + SERVICES + livraison

    def _lance(self):
        # About 2 s, most of it spent making the queue folders of a fresh instance.
        r = subprocess.run([POSTFIX, "-c", str(self.configuration), "start"],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=DEMARRAGE_MAX)
        if r.returncode != 0:
            raise RuntimeError(r.stderr.decode("utf-8", "replace"))
        # The watchdog outlives us if need be: it stops the instance after its lifetime.
        self._surveillant = subprocess.Popen(
            [sys.executable, str(pathlib.Path(__file__).resolve()), "_surveille",
             "--dir", str(self.dossier), "--lifetime", str(self.duree)],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        ports = [p for p in (self.port, self.port_starttls, self.port_smtps) if p]
        debut = time.monotonic()
        while time.monotonic() < debut + DEMARRAGE_MAX:
            if all(accepte(p) for p in ports):
                return
            # A port taken meanwhile makes the master give up soon after its start.
            if time.monotonic() > debut + 5 and _maitre(self.dossier) is None:
                break
            time.sleep(0.05)
        raise RuntimeError("postfix does not accept connections")

    def _arrete_instance(self):
        _arrete(self.dossier)
        if self._surveillant is not None:
            try:
                os.killpg(self._surveillant.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self._surveillant.wait(10)
            self._surveillant = None

    def _efface(self):
        shutil.rmtree(self.dossier, ignore_errors=True)
        self.dossier = None


# ---- helpers -------------------------------------------------------------------------------



def _maitre(dossier):
    """The pid of the instance's master daemon, or None when it does not run."""
    try:
        pid = int((pathlib.Path(dossier) / "queue" / "pid" / "master.pid").read_text().split()[0])
    except (OSError, ValueError, IndexError):
        return None
    try:
        etat = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
        executable = os.readlink(f"/proc/{pid}/exe")
    except (OSError, IndexError):
        return None
    return pid if etat != "Z" and executable.endswith("/master") else None


def _arrete(dossier):
    """"postfix stop" for the instance of `dossier`, then a bounded wait for its master; a
    master still there is killed by its own pid."""
    configuration = pathlib.Path(dossier) / "conf"
    if _maitre(dossier) is None:
        return
    try:
        subprocess.run([POSTFIX, "-c", str(configuration), "stop"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=ARRET_MAX)
    except subprocess.TimeoutExpired:
        pass
    limite = time.monotonic() + ARRET_MAX
    while time.monotonic() < limite:
        if _maitre(dossier) is None:
            return
        time.sleep(0.05)
    pid = _maitre(dossier)
    if pid is not None:
        os.kill(pid, signal.SIGKILL)


# ---- command line ------------------------------------------------------------------------


def _start(args):
    p = Postfix(duree=args.lifetime)
    p.demarre()
    print(p.dossier)
    print(p.port)
    # The instance outlives this command; its watchdog ends it after --lifetime seconds.
    p._surveillant = None


def _stop(args):
    _arrete(args.dir)
    shutil.rmtree(args.dir, ignore_errors=True)


def _surveille(args):
    fin = time.monotonic() + args.lifetime
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    while time.monotonic() < fin:
        time.sleep(1)
        if _maitre(args.dir) is None and not (pathlib.Path(args.dir) / "conf").exists():
            return
    _arrete(args.dir)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="commande", required=True)
    start = sub.add_parser("start", help="start an instance; prints its folder and port")
    start.add_argument("--lifetime", type=int, default=DUREE_DEFAUT, help="seconds at most")
    stop = sub.add_parser("stop", help="stop the instance of --dir and remove the folder")
    stop.add_argument("--dir", required=True)
    surveille = sub.add_parser("_surveille")
    surveille.add_argument("--dir", required=True)
    surveille.add_argument("--lifetime", type=int, required=True)
    args = parser.parse_args()
    {"start": _start, "stop": _stop, "_surveille": _surveille}[args.commande](args)


if __name__ == "__main__":
    sys.exit(main())
