"""Ports of 127.0.0.1 for the servers the tests start."""

import socket


def port_libre():
    """A port on which nothing listens now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepte(port):
    """True when a server accepts connections on the port."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False
