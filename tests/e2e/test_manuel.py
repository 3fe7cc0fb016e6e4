"""The manual page tulm-nimbra(1) of the Debian package against the built program's own
--help: man renders it without a warning, and both give the same options and exit statuses."""

import os
import re
import subprocess
from pathlib import Path

import pytest

PAGE = Path(__file__).resolve().parents[2] / "linux" / "tulm-nimbra.1.in"
OPTION = re.compile(r"(?<![\w-])(--?[a-z?]+)")


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    """The page as man shows it, and what man said on its standard error."""
    source = tmp_path_factory.mktemp("man") / "tulm-nimbra.1"
    source.write_text(PAGE.read_text().replace("@VERSION@", "3.0").replace("@DATE@", "2027-01-03"))
    env = {**os.environ, "LC_ALL": "C.UTF-8", "MANWIDTH": "200", "MANPAGER": "cat"}
    r = subprocess.run(["man", "--warnings", "-l", str(source)], capture_output=True, env=env, check=True)
    return r.stdout.decode(), r.stderr.decode()


@pytest.fixture(scope="module")
def aide(request):
    r = subprocess.run([request.config.getoption("--program"), "--help"], capture_output=True, check=True)
    return r.stdout.decode()


def section(texte, titre):
    """The lines of a section of the rendered page, up to the next title."""
    lignes = texte.split("\n")
    debut = lignes.index(titre) + 1
    fin = next(i for i in range(debut, len(lignes)) if lignes[i] and not lignes[i].startswith(" "))
    return lignes[debut:fin]


def test_man_renders_the_page_without_a_warning(page):
    texte, avertissements = page
    assert avertissements == ""
    assert texte.startswith("TULM-NIMBRA(1)")
    for titre in ("NOM", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "RÉGLAGES", "DOSSIER DES DONNÉES", "FICHIERS",
                  "CODES DE SORTIE", "EXEMPLES"):
        assert titre in texte.split("\n"), titre


def test_help_and_the_page_give_the_same_options(page, aide):
    usage = aide.split("Utilisation :")[1].split("Réglages :")[0]
    du_programme = set(OPTION.findall(usage))
    # The tags of the OPTIONS section: each option paragraph begins at the seventh column.
    etiquettes = [ligne for ligne in section(page[0], "OPTIONS") if re.match(r" {7}-", ligne)]
    de_la_page = {o for ligne in etiquettes for o in OPTION.findall(ligne)}
    assert du_programme == {"--verifier", "--certificats", "--compte", "--help", "-h", "-?", "--version"}
    assert de_la_page == du_programme
    assert set(OPTION.findall("\n".join(section(page[0], "SYNOPSIS")))) == du_programme


def test_help_and_the_page_give_the_same_exit_statuses(page, aide):
    du_programme = re.findall(r"^ {1,3}(\d+)  ", aide.split("Codes de sortie :")[1], re.M)
    de_la_page = re.findall(r"^ {7}(\d+) ", "\n".join(section(page[0], "CODES DE SORTIE")), re.M)
    assert du_programme == de_la_page
    assert len(du_programme) == 10
