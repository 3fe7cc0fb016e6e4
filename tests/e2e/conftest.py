"""Runs the built program the way the calling program of a practice does: copied into a fresh
program folder beside a link named openssl, in console mode (no display), with a command line
and a command file."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

SUPPORT = Path(__file__).resolve().parent.parent / "support"


def pytest_addoption(parser):
    parser.addoption("--program", required=True, help="path of the built tulm-nimbra")


class Programme:
    """A program folder holding a copy of the executable and the openssl link."""

    def __init__(self, executable: Path, dossier: Path):
        self.dossier = dossier
        dossier.mkdir(parents=True, exist_ok=True)
        self.executable = dossier / "tulm-nimbra"
        shutil.copy2(executable, self.executable)
        (dossier / "openssl").symlink_to(shutil.which("openssl", path="/usr/bin:/bin") or "/usr/bin/openssl")

    def lance(self, *arguments, entree=None, display=None, timeout=120):
        """Runs the program; without `display` it runs in console mode."""
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = str(self.dossier.parent)
        if display:
            env["DISPLAY"] = display
        return subprocess.run(
            [str(self.executable), *arguments],
            input=entree,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
            timeout=timeout,
            cwd=self.dossier.parent,
        )


@pytest.fixture
def programme(request, tmp_path):
    executable = Path(request.config.getoption("--program")).resolve()
    return Programme(executable, tmp_path / "programme")


def cp1252(texte: str) -> bytes:
    return texte.encode("cp1252")


def messages(resultat) -> list:
    """The message boxes of a console run: each one is its text and a line feed on stderr."""
    return resultat.stderr.decode("utf-8").split("\n")[:-1]


@pytest.fixture
def xvfb():
    """A real X server on a display that it picks itself; yields the DISPLAY value."""
    lecture, ecriture = os.pipe()
    serveur = subprocess.Popen(
        ["Xvfb", "-displayfd", str(ecriture), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
        pass_fds=(ecriture,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(ecriture)
    with os.fdopen(lecture) as f:
        numero = f.readline().strip()
    try:
        yield ":" + numero
    finally:
        serveur.terminate()
        serveur.wait(timeout=10)
