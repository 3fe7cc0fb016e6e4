"""A relay on 127.0.0.1 that passes an SMTP dialogue to a server and holds each of the server's
replies back for a while, as a remote server's round trip does: for the end-to-end tests and the
benchmarks.

    with RelaisLent(port_du_serveur, delai=0.05) as relais:
        relais.port            # where the clients connect
        relais.ouvertures()    # monotonic times at which the connections were opened
        relais.sessions()      # (opened, closed) monotonic times of each connection that ended

It runs in a thread of its own and stops by itself after `duree` seconds.
"""

import asyncio
import threading
import time


class RelaisLent:
    def __init__(self, port_serveur, delai, duree=300):
        self.port_serveur, self.delai, self.duree = port_serveur, delai, duree
        self.port = None
        self._sessions, self._ouvertures = [], []
        self._verrou = threading.Lock()
        self._pret = threading.Event()
        self._boucle = None
        self._fin = None
        self._fil = threading.Thread(target=self._tourne, daemon=True)

    def __enter__(self):
        self._fil.start()
        if not self._pret.wait(10):
            raise RuntimeError("the relay did not start")
        return self

    def __exit__(self, *exc):
        if self._boucle and self._fin:
            self._boucle.call_soon_threadsafe(self._fin.set)
        self._fil.join(10)

    def ouvertures(self):
        with self._verrou:
            return list(self._ouvertures)

    def sessions(self):
        with self._verrou:
            return list(self._sessions)

    def _tourne(self):
        asyncio.run(self._principal())

    async def _principal(self):
        self._boucle = asyncio.get_running_loop()
        self._fin = asyncio.Event()
        serveur = await asyncio.start_server(self._client, "127.0.0.1", 0)
        self.port = serveur.sockets[0].getsockname()[1]
        self._pret.set()
        try:
            await asyncio.wait_for(self._fin.wait(), self.duree)
        except asyncio.TimeoutError:
            pass
        serveur.close()
        await serveur.wait_closed()

    async def _client(self, lecteur, ecrivain):
        ouvert = time.monotonic()
        with self._verrou:
            self._ouvertures.append(ouvert)
        try:
            amont_lecteur, amont_ecrivain = await asyncio.open_connection("127.0.0.1", self.port_serveur)
        except OSError:
            ecrivain.close()
            return
        try:
            await asyncio.gather(self._passe(lecteur, amont_ecrivain, 0),
                                 self._passe(amont_lecteur, ecrivain, self.delai))
        finally:
            for e in (ecrivain, amont_ecrivain):
                e.close()
            with self._verrou:
                self._sessions.append((ouvert, time.monotonic()))

    @staticmethod
    async def _passe(lecteur, ecrivain, delai):
        try:
            while bloc := await lecteur.read(65536):
                if delai:
                    await asyncio.sleep(delai)
                ecrivain.write(bloc)
                await ecrivain.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            try:
                ecrivain.write_eof()
            except (OSError, RuntimeError):
                pass
