"""A small HTTP server on 127.0.0.1 that publishes revocation lists for the end-to-end tests:
it serves the bytes put in `fichiers` under their path, sends the paths of `renvois` elsewhere
(302), never answers the paths of `muets`, answers 404 otherwise, counts the requests, and stops
by itself after its lifetime."""

import http.server
import threading


class ServeurHttp:
    def __init__(self, duree=300):
        self.fichiers = {}
        self.renvois = {}
        self.muets = set()
        self.requetes = []
        self._fin = threading.Event()
        serveur = self

        class Gestionnaire(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                serveur.requetes.append(self.path)
                if self.path in serveur.muets:
                    serveur._fin.wait()
                    return
                if self.path in serveur.renvois:
                    self.send_response(302)
                    self.send_header("Location", serveur.renvois[self.path])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                corps = serveur.fichiers.get(self.path)
                self.send_response(200 if corps is not None else 404)
                self.send_header("Content-Type", "application/pkix-crl")
                self.send_header("Content-Length", str(len(corps or b"")))
                self.end_headers()
                self.wfile.write(corps or b"")

            def log_message(self, *args):
                pass

        self._http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Gestionnaire)
        self.port = self._http.server_address[1]
        self._fil = threading.Thread(target=self._http.serve_forever, daemon=True)
        self._minuterie = threading.Timer(duree, self._arrete)
        self._minuterie.daemon = True

    def _arrete(self):
        self._fin.set()
        self._http.shutdown()

    def url(self, chemin):
        return f"http://127.0.0.1:{self.port}{chemin}"

    def __enter__(self):
        self._fil.start()
        self._minuterie.start()
        return self

    def __exit__(self, *exc):
        self._fin.set()
        self._minuterie.cancel()
        self._http.shutdown()
        self._http.server_close()
        self._fil.join()
