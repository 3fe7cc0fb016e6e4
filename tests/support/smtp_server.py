#!/usr/bin/python3
"""A real SMTP server (aiosmtpd) for the tests and the demo, on 127.0.0.1 and a free port.

    /usr/bin/python3 smtp_server.py --port-file F --out-dir D [--lifetime SECONDS]
        [--cert PEM --key PEM [--ssl | --starttls] [--weak-tls]] [--user U --password P [--only-login]
        [--auth-in-clear] | --no-auth] [--client-ca PEM [--external]] [--size-limit BYTES]
        [--refuse-rcpt ADDRESS]...

Once it listens, the port number is written to F (written beside, then renamed, so a reader
never sees half of it). Every message received is stored as D/N.eml (the bytes of the DATA
phase as the client sent them, after the transparency dots are removed) and D/N.json:
{"mail_from": ..., "rcpt_tos": [...], "commands": [...]}, where "commands" holds the raw command
lines of the session up to that message ("EHLO host", "MAIL FROM:<a@b>", ...): aiosmtpd's parsed
envelope reads "p(1)@x.fr" as "p@x.fr", the raw line does not. N counts from 1.

With --cert and --key the server offers STARTTLS (and requires it before MAIL with
--starttls), or speaks TLS from the first byte with --ssl; --weak-tls lets it use a certificate with a weak key or signature that
the system's TLS security level would refuse. With --user and --password it offers
AUTH PLAIN and LOGIN (LOGIN alone with --only-login), over TLS only unless --auth-in-clear, and
accepts that pair alone (with --no-auth, no mechanism at all); each attempt is appended to D/auth.jsonl as one line
{"mechanism", "login", "password", "tls", "accepted"}, "tls" telling whether the credentials
came over TLS. --client-ca makes the TLS handshake require a client certificate issued by
that PEM file's authorities; with --external the server also offers AUTH EXTERNAL (accepted,
with the empty authorization identity, from a client that presented its certificate), requires
an AUTH before MAIL, and notes each attempt in D/auth.jsonl as {"mechanism": "EXTERNAL",
"argument", "certificate" (the client's subject CN, or null), "accepted"}. --size-limit announces SIZE with that limit and refuses larger messages.
--refuse-rcpt answers RCPT TO for that address with 550. When a connection ends, its raw
command lines are appended to D/sessions.jsonl as one JSON list, DATA or not.

Messages up to 200 MB are accepted (aiosmtpd's own limit of 32 MiB is too small for a 20 MB
result once enciphered). The server ends by itself after --lifetime seconds (default 120), on
SIGTERM or SIGINT, or once F is removed.
"""

import argparse
import asyncio
import json
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, Session

LIMITE_DONNEES = 200 * 1024 * 1024
VERBES = ("HELO", "EHLO", "MAIL", "RCPT", "DATA", "RSET", "NOOP", "QUIT", "VRFY", "EXPN",
          "HELP", "AUTH", "STARTTLS")


class SessionActuelle(Session):
    """aiosmtpd 1.4 still sets the legacy Session.login_data itself after each successful AUTH,
    and that property logs its deprecation on every use. Nothing here reads it (auth_data holds
    the login): a plain attribute, without the warning."""

    login_data = None


class SmtpEnregistre(SMTP):
    """aiosmtpd's server, noting each command line of the session as the client wrote it."""

    dossier = None

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.commandes = []

    def _create_session(self):
        return SessionActuelle(self.loop)

    def connection_lost(self, error):
        with open(os.path.join(self.dossier, "sessions.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(self.commandes) + "\n")
        super().connection_lost(error)


def _enregistre(verbe):
    async def commande(self, arg):
        self.commandes.append(verbe if arg is None else f"{verbe} {arg}")
        await getattr(SMTP, "smtp_" + verbe)(self, arg)
    return commande


for _verbe in VERBES:
    setattr(SmtpEnregistre, "smtp_" + _verbe, _enregistre(_verbe))


class Stockage:
    def __init__(self, dossier, refus=()):
        self.dossier = dossier
        self.numero = 0
        self.refus = set(refus)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refus:
            return "550 5.1.1 <" + address + ">: Recipient address rejected"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.numero += 1
        base = os.path.join(self.dossier, str(self.numero))
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content)
        os.replace(base + ".eml.part", base + ".eml")
        with open(base + ".json.part", "w", encoding="utf-8") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "commands": list(server.commandes)}, f)
        os.replace(base + ".json.part", base + ".json")
        return "250 Message accepted for delivery"


class StockageExterne(Stockage):
    """AUTH EXTERNAL (RFC 4422): the identity is the subject of the handshake's client
    certificate; only the empty authorization identity ("=") is accepted."""

    async def auth_EXTERNAL(self, server, args):
        tls = server.transport.get_extra_info("ssl_object")
        certificat = tls.getpeercert() if tls is not None else None
        nom = None
        if certificat:
            nom = dict(x[0] for x in certificat["subject"]).get("commonName")
        argument = args[1] if len(args) > 1 else None
        accepte = nom is not None and argument == "="
        with open(os.path.join(self.dossier, "auth.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps({"mechanism": "EXTERNAL", "argument": argument,
                                "certificate": nom, "accepted": accepte}) + "\n")
        if accepte:
            return AuthResult(success=True, auth_data=LoginPassword(nom.encode(), b""))
        # handled=False: aiosmtpd then sends the message itself.
        return AuthResult(success=False, handled=False, message="535 5.7.8 Authentication failed")


def authentificateur(dossier, utilisateur, passe):
    def verifie(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        accepte = (login, password) == (utilisateur, passe)
        with open(os.path.join(dossier, "auth.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps({
                "mechanism": mechanism, "login": login, "password": password,
                "accepted": accepte,
                "tls": server.transport.get_extra_info("ssl_object") is not None}) + "\n")
        return AuthResult(success=accepte, handled=False)
    return verifie


async def principal(arguments):
    os.makedirs(arguments.out_dir, exist_ok=True)
    stockage = (StockageExterne if arguments.external else Stockage)(arguments.out_dir,
                                                                     arguments.refuse_rcpt)
    SmtpEnregistre.dossier = arguments.out_dir
    boucle = asyncio.get_running_loop()
    options = {"data_size_limit": arguments.size_limit or LIMITE_DONNEES,
               "hostname": "localhost", "decode_data": False}
    contexte = None
    if arguments.cert:
        contexte = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        if arguments.weak_tls:
            # Lets the server offer a certificate that the system's security level refuses.
            contexte.set_ciphers("DEFAULT@SECLEVEL=0")
        contexte.load_cert_chain(arguments.cert, arguments.key)
        if arguments.client_ca:
            contexte.load_verify_locations(arguments.client_ca)
            contexte.verify_mode = ssl.CERT_REQUIRED
        if not arguments.ssl:
            options.update(tls_context=contexte, require_starttls=arguments.starttls)
    if arguments.user is not None:
        options.update(authenticator=authentificateur(arguments.out_dir, arguments.user, arguments.password),
                       # Implicit TLS is not seen by aiosmtpd's own check.
                       auth_require_tls=not (arguments.auth_in_clear or arguments.ssl))
        if arguments.only_login:
            options["auth_exclude_mechanism"] = ["PLAIN"]
    elif arguments.no_auth or arguments.external:
        # aiosmtpd offers LOGIN and PLAIN even without an authenticator.
        options["auth_exclude_mechanism"] = ["LOGIN", "PLAIN"]
    if arguments.external:
        options.update(auth_required=True, auth_require_tls=not arguments.ssl)
    serveur = await boucle.create_server(
        lambda: SmtpEnregistre(stockage, **options), host="127.0.0.1", port=0,
        ssl=contexte if arguments.ssl else None)
    port = serveur.sockets[0].getsockname()[1]
    with open(arguments.port_file + ".part", "w", encoding="ascii") as f:
        f.write(f"{port}\n")
    os.replace(arguments.port_file + ".part", arguments.port_file)

    fin = asyncio.Event()
    for signal_ in (signal.SIGTERM, signal.SIGINT):
        boucle.add_signal_handler(signal_, fin.set)
    # A Windows test under Wine cannot signal a Linux process: it removes the port file.
    limite = boucle.time() + arguments.lifetime
    while not fin.is_set() and os.path.exists(arguments.port_file) and boucle.time() < limite:
        try:
            await asyncio.wait_for(fin.wait(), timeout=0.2)
        except asyncio.TimeoutError:
            pass
    serveur.close()
    await serveur.wait_closed()


def main():
    analyse = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    analyse.add_argument("--port-file", required=True)
    analyse.add_argument("--out-dir", required=True)
    analyse.add_argument("--lifetime", type=float, default=120.0)
    analyse.add_argument("--cert")
    analyse.add_argument("--key")
    analyse.add_argument("--ssl", action="store_true")
    analyse.add_argument("--weak-tls", action="store_true")
    analyse.add_argument("--starttls", action="store_true")
    analyse.add_argument("--user")
    analyse.add_argument("--password")
    analyse.add_argument("--only-login", action="store_true")
    analyse.add_argument("--auth-in-clear", action="store_true")
    analyse.add_argument("--no-auth", action="store_true")
    analyse.add_argument("--client-ca")
    analyse.add_argument("--external", action="store_true")
    analyse.add_argument("--size-limit", type=int)
    analyse.add_argument("--refuse-rcpt", action="append", default=[])
    asyncio.run(principal(analyse.parse_args()))


if __name__ == "__main__":
    main()
