"""A directory stand-in on 127.0.0.1 for the states a real slapd never shows."""

import socket
import threading
import time

# The ways the stand-in behaves: it hangs up at once, or accepts and says nothing at all.
RACCROCHE = "raccroche"
MUET = "muet"


class AnnuaireFactice:
    """Hangs up at once (RACCROCHE), says nothing (MUET), or answers the bind with the result
    code given (0: success) and then says nothing. Lives `duree` seconds at most."""

    def __init__(self, comportement, duree=150):
        self.comportement = comportement
        self.limite = time.monotonic() + duree
        self.ecoute = socket.create_server(("127.0.0.1", 0))
        self.ecoute.settimeout(0.2)
        self.port = self.ecoute.getsockname()[1]
        self.clients = []
        self.fin = threading.Event()
        self.fil = threading.Thread(target=self._sert, daemon=True)

    def __enter__(self):
        self.fil.start()
        return self

    def __exit__(self, *exc):
        self.fin.set()
        self.fil.join()
        for c in self.clients:
            c.close()
        self.ecoute.close()

    def _sert(self):
        while not self.fin.is_set() and time.monotonic() < self.limite:
            try:
                client, _ = self.ecoute.accept()
            except socket.timeout:
                continue
            if self.comportement == RACCROCHE:
                client.close()
                continue
            self.clients.append(client)
            if self.comportement != MUET:
                client.settimeout(5)
                try:
                    client.sendall(self._reponse(client.recv(4096)))
                except (OSError, ValueError):
                    pass

    def _reponse(self, requete):
        # LDAPMessage ::= SEQUENCE { messageID INTEGER, protocolOp ... }: the id comes back,
        # with a BindResponse { resultCode, matchedDN "", diagnosticMessage "" }.
        if len(requete) < 2 or requete[0] != 0x30:
            raise ValueError("not an LDAP message")
        debut = 2 + (requete[1] & 0x7F if requete[1] & 0x80 else 0)
        if requete[debut] != 0x02:
            raise ValueError("no message id")
        identifiant = requete[debut:debut + 2 + requete[debut + 1]]
        corps = identifiant + bytes([0x61, 0x07, 0x0A, 0x01, self.comportement, 0x04, 0x00, 0x04, 0x00])
        return bytes([0x30, len(corps)]) + corps
