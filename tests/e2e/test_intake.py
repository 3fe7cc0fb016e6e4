"""What the program does with its command line and command file before any sending."""

import contextlib
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from conftest import FENETRES, cp1252, messages, port_ferme

NON_TROUVE = "    Fichier à envoyer non trouvé ...    "


def absent(chemin):
    """What standard error says beside the response line of a file to send that is missing."""
    return f"Fichier à envoyer non trouvé : {chemin}"


def commande(dossier, *lignes, fin=b"\r\n"):
    dossier.mkdir(parents=True, exist_ok=True)
    chemin = dossier / "TulmCommande.txt"
    chemin.write_bytes(b"".join(l + fin for l in lignes))
    return chemin


def test_missing_file_named_directly_gives_a_message_box_and_no_response_file(programme, tmp_path):
    r = programme.lance(str(tmp_path / "absent.hpr"))
    assert messages(r) == [NON_TROUVE]
    assert r.returncode == 66
    assert not list(tmp_path.rglob("TulmReponse.txt"))


def test_command_file_naming_a_missing_file_appends_the_response_line(programme, tmp_path):
    appel = tmp_path / "appel"
    chemin = commande(appel, b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
    (appel / "TulmReponse.txt").write_bytes(b"ligne d'un appel precedent\r\n")
    r = programme.lance(str(chemin))
    assert messages(r) == [absent(tmp_path / "absent.hpr")]
    assert r.returncode == 66
    assert (appel / "TulmReponse.txt").read_bytes() == (
        b"ligne d'un appel precedent\r\n" + cp1252("Fichier à envoyer non trouvé.") + b"\r\n"
    )


def test_command_file_with_junk_and_long_lines_is_taken_as_it_stands(programme, tmp_path):
    appel = tmp_path / "appel"
    chemin = commande(appel, b"\x01\xff" * 5000, b"\x02junk" + b"x" * 20000 + b"\x00suite", fin=b"\n")
    r = programme.lance(str(chemin))
    assert r.returncode == 66
    assert (appel / "TulmReponse.txt").read_bytes() == cp1252("Fichier à envoyer non trouvé.") + b"\r\n"


def test_unquoted_path_with_one_blank_comes_back_whole(programme, tmp_path):
    resultat = tmp_path / "mon resultat.hpr"
    resultat.write_bytes(b"H|resultat\r\n")
    r = programme.lance(*str(resultat).split(" "))
    assert NON_TROUVE not in messages(r)
    # Two blanks in a row come back as one, so that file is not found.
    double = tmp_path / "deux  blancs.hpr"
    double.write_bytes(b"x")
    r = programme.lance(*str(double).split())
    assert messages(r)[0] == NON_TROUVE


def test_command_file_in_other_letter_case_is_the_file_to_send(programme, tmp_path):
    appel = tmp_path / "appel"
    appel.mkdir()
    autre = appel / "tulmcommande.txt"
    autre.write_bytes(b"dr.martin@exemple.fr\r\n" + str(tmp_path / "absent.hpr").encode() + b"\r\n")
    r = programme.lance(str(autre))
    assert NON_TROUVE not in messages(r)
    assert not (appel / "TulmReponse.txt").exists()


def test_command_file_with_one_line_is_the_file_to_send(programme, tmp_path):
    chemin = commande(tmp_path / "appel", b"dr.martin@exemple.fr")
    r = programme.lance(str(chemin))
    assert NON_TROUVE not in messages(r)
    assert not (tmp_path / "appel" / "TulmReponse.txt").exists()


def test_no_argument_makes_only_the_certificate_folder(programme, tmp_path):
    r = programme.lance()
    assert r.returncode == 0
    assert messages(r) == []
    assert sorted(p.name for p in programme.dossier.iterdir()) == ["@Certificats", "openssl", "tulm-nimbra",
                                                                   FENETRES]
    assert not list(tmp_path.rglob("TulmReponse.txt"))


def test_companion_window_stops_the_start_up(programme, tmp_path, xvfb):
    compagnon = subprocess.Popen(
        ["xmessage", "-title", "Velmora-CPS", "compagnon"],
        env={"DISPLAY": xvfb, "PATH": "/usr/bin:/bin"},
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    try:
        # Waits until the X server knows the companion's window by its title.
        for _ in range(600):
            arbre = subprocess.run(["xwininfo", "-root", "-tree"], env={"DISPLAY": xvfb},
                                   capture_output=True, text=True).stdout
            if '"Velmora-CPS"' in arbre:
                break
            time.sleep(0.05)
        else:
            pytest.fail("the companion's window never came up")
        chemin = commande(tmp_path / "appel", b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
        r = programme.lance(str(chemin), display=xvfb, timeout=30)
        assert r.returncode == 0
        # No window was created, so the intake never ran.
        assert not (programme.dossier / "@Certificats").exists()
        assert not (tmp_path / "appel" / "TulmReponse.txt").exists()
    finally:
        compagnon.terminate()
        compagnon.wait(timeout=10)


LIGNE_NON_TROUVE = cp1252("Fichier à envoyer non trouvé.") + b"\r\n"


def test_bare_command_file_name_is_the_one_of_the_start_folder(programme, tmp_path):
    # The program starts in tmp_path: the response lands there, not at the root.
    commande(tmp_path, b"dr.martin@exemple.fr", b"absent.hpr")
    r = programme.lance("TulmCommande.txt")
    assert r.returncode == 66
    assert messages(r) == [absent(tmp_path / "absent.hpr")]
    assert (tmp_path / "TulmReponse.txt").read_bytes() == LIGNE_NON_TROUVE


def fifo(chemin):
    os.mkfifo(chemin)
    return chemin


def lien_vers_fichier(chemin):
    chemin.with_name("vrai.hpr").write_bytes(b"H|\r\n")
    chemin.symlink_to(chemin.with_name("vrai.hpr"))
    return chemin


SANS_ANNUAIRE = [cp1252("LDAP : Connection impossible."), cp1252("Le certificat n'a pas été trouvé.")]


@pytest.mark.parametrize("fabrique,reponse", [
    (fifo, [LIGNE_NON_TROUVE[:-2]]),
    (lambda chemin: Path("/dev/zero"), [LIGNE_NON_TROUVE[:-2]]),
    (lambda chemin: chemin.parent, [LIGNE_NON_TROUVE[:-2]]),
    # Found: the run goes on to the directory, where nothing listens.
    (lien_vers_fichier, SANS_ANNUAIRE),
], ids=["fifo", "dev_zero", "dossier", "lien_vers_un_fichier"])
def test_only_regular_files_are_files_to_send(programme, tmp_path, fabrique, reponse):
    programme.installe(port_ferme(), port_ferme())
    fichier = fabrique(tmp_path / "res.hpr")
    chemin = commande(tmp_path / "appel", b"dr.martin@exemple.fr", str(fichier).encode())
    r = programme.lance(str(chemin), timeout=30)
    assert (tmp_path / "appel" / "TulmReponse.txt").read_bytes().split(b"\r\n")[:-1] == reponse
    assert r.returncode == (69 if reponse == SANS_ANNUAIRE else 66)


def test_fifo_as_command_file_is_not_found(programme, tmp_path):
    (tmp_path / "appel").mkdir()
    chemin = fifo(tmp_path / "appel" / "TulmCommande.txt")
    r = programme.lance(str(chemin), timeout=30)
    assert messages(r) == [NON_TROUVE]
    assert r.returncode == 66


@contextlib.contextmanager
def lecture_seule(dossier):
    """No file can be created in the folder. Root ignores the permission bits, so as root the
    folder is made immutable instead (ext4 and most disk file systems)."""
    if os.geteuid() != 0:
        dossier.chmod(0o555)
        try:
            yield
        finally:
            dossier.chmod(0o755)
        return
    if subprocess.run(["chattr", "+i", str(dossier)], capture_output=True).returncode != 0:
        pytest.skip("chattr +i is not possible on this file system")
    try:
        yield
    finally:
        subprocess.run(["chattr", "-i", str(dossier)], check=True)


@pytest.mark.parametrize("cas", ["nul", "derniere_ligne_ouverte", "lien", "dossier_en_lecture_seule"])
def test_response_file_is_only_appended_to(programme, tmp_path, cas):
    appel = tmp_path / "appel"
    chemin = commande(appel, b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
    reponse = appel / "TulmReponse.txt"
    # A NUL and an open last line are kept as they are; so is a link's target.
    ancien = {"derniere_ligne_ouverte": b"ancien", "dossier_en_lecture_seule": b"ancien\r\n"}.get(
        cas, b"ancien\x00suite\r\n")
    attendu = ancien + (b"\r\n" if cas == "derniere_ligne_ouverte" else b"") + LIGNE_NON_TROUVE
    if cas == "lien":
        cible = tmp_path / "ailleurs.txt"
        cible.write_bytes(ancien)
        reponse.symlink_to(cible)
    else:
        reponse.write_bytes(ancien)
    with lecture_seule(appel) if cas == "dossier_en_lecture_seule" else contextlib.nullcontext():
        r = programme.lance(str(chemin))
    assert messages(r) == [absent(tmp_path / "absent.hpr")]
    assert r.returncode == 66
    assert reponse.read_bytes() == attendu
    if cas == "lien":
        assert reponse.is_symlink()


@pytest.mark.parametrize("dossier", ["appel -reverse", "appel -style fusion", "appel -platform xcb"])
def test_words_that_qt_would_take_as_its_options_stay_in_the_path(programme, tmp_path, dossier):
    chemin = commande(tmp_path / dossier, b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
    r = programme.lance(*str(chemin).split(" "))
    assert messages(r) == [absent(tmp_path / "absent.hpr")]
    assert (tmp_path / dossier / "TulmReponse.txt").read_bytes() == LIGNE_NON_TROUVE


@pytest.mark.parametrize("arguments", [[""], ["", "suite.hpr"]], ids=["vide", "vide_puis_autre"])
def test_empty_first_parameter_is_interactive_mode(programme, tmp_path, arguments):
    r = programme.lance(*arguments)
    assert r.returncode == 0
    assert messages(r) == []
    assert not list(tmp_path.rglob("TulmReponse.txt"))


def affichage_sans_serveur():
    """A display name whose X server does not exist."""
    numero = next(n for n in range(90, 200)
                  if not Path(f"/tmp/.X11-unix/X{n}").exists() and not Path(f"/tmp/.X{n}-lock").exists())
    return f":{numero}"


def test_display_naming_no_server_runs_in_console_mode(programme, tmp_path):
    chemin = commande(tmp_path / "appel", b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
    r = programme.lance(str(chemin), display=affichage_sans_serveur(), timeout=30)
    assert r.returncode == 66
    assert (tmp_path / "appel" / "TulmReponse.txt").read_bytes() == LIGNE_NON_TROUVE
    r = programme.lance(str(tmp_path / "absent.hpr"), display=affichage_sans_serveur(), timeout=30)
    assert messages(r) == [NON_TROUVE]
    assert r.returncode == 66


def test_without_its_windows_executable_a_command_line_still_runs_on_the_console(programme, tmp_path, xvfb):
    (programme.dossier / FENETRES).unlink()
    chemin = commande(tmp_path / "appel", b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
    r = programme.lance(str(chemin), display=xvfb, timeout=30)
    assert r.returncode == 66
    assert (tmp_path / "appel" / "TulmReponse.txt").read_bytes() == LIGNE_NON_TROUVE
    premier, *suite = messages(r)
    assert premier.startswith("Les fenêtres de Tulm-Nimbra ne peuvent être chargées : ")
    assert FENETRES in premier
    assert suite == [absent(tmp_path / "absent.hpr")]
    # The interactive mode needs its windows.
    r = programme.lance(display=xvfb, timeout=30)
    assert r.returncode == 1
    assert len(messages(r)) == 1


def titres_x(affichage):
    """The titles (_NET_WM_NAME) of the top-level windows shown on an X server."""
    env = {"DISPLAY": affichage, "PATH": "/usr/bin:/bin"}

    def sortie(*commande):
        return subprocess.run(commande, env=env, capture_output=True, text=True).stdout

    titres = []
    for identifiant in re.findall(r"^\s+(0x[0-9a-f]+) ", sortie("xwininfo", "-root", "-children"), re.M):
        if "IsViewable" in sortie("xwininfo", "-id", identifiant):
            titres += re.findall(r'^_NET_WM_NAME = "(.*)"$',
                                 sortie("xprop", "-id", identifiant, "-notype", "_NET_WM_NAME"), re.M)
    return titres


def test_window_titles_reach_the_x_server_as_given(programme, tmp_path, xvfb, autorite):
    # A recipient in the index and the header switched on: the main window and the header
    # window are up together, waiting for a person (who has all the time: no count in the title).
    programme.installe(port_ferme(), port_ferme(), **{"HPrim Entete": "Oui", "Fenetres Delai": 0})
    pem, _, _ = autorite.signe("dupont", "/CN=Dr Jean Dupont", "j.dupont@exemple.fr")
    (programme.dossier / "@Certificats").mkdir(exist_ok=True)
    (programme.dossier / "@Certificats" / "dupont.cer").write_bytes(pem.read_bytes())
    (programme.dossier / "TulmCpsCertif.txt").write_bytes(b"Dr Jean Dupont\tj.dupont@exemple.fr\tdupont.cer\r\n")
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(b"H|\r\n")
    chemin = commande(tmp_path / "appel", b"j.dupont@exemple.fr", str(resultat).encode())
    attendus = {"Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0", "Entete HPRIM"}
    processus = subprocess.Popen(
        [str(programme.executable), str(chemin)],
        env={"DISPLAY": xvfb, "PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": str(tmp_path)},
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path)
    try:
        for _ in range(400):
            titres = titres_x(xvfb)
            if any("HPRIM" in t for t in titres):
                break
            time.sleep(0.05)
        assert sorted(titres) == sorted(attendus)
    finally:
        processus.kill()
        processus.wait(timeout=10)


def test_a_console_run_loads_neither_qt_gui_nor_widgets(programme, tmp_path):
    chemin = commande(tmp_path / "appel", b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
    env = programme._environnement(None)
    env["LD_DEBUG"] = "files"
    r = subprocess.run([str(programme.executable), str(chemin)], env=env, capture_output=True, timeout=60,
                       cwd=tmp_path)
    chargees = r.stderr.decode("utf-8", "replace")
    assert r.returncode == 66
    assert "libQt6Core.so" in chargees
    assert "libQt6Gui.so" not in chargees and "libQt6Widgets.so" not in chargees


def test_with_a_display_the_program_becomes_its_windows_executable_in_the_same_process(programme, tmp_path, xvfb):
    processus = subprocess.Popen([str(programme.executable)], env=programme._environnement(xvfb),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path)
    try:
        for _ in range(400):
            if "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0" in titres_x(xvfb):
                break
            time.sleep(0.05)
        assert "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0" in titres_x(xvfb)
        # The caller's process, now running the windows' executable.
        assert os.readlink(f"/proc/{processus.pid}/exe") == str(programme.dossier / FENETRES)
        assert processus.poll() is None
    finally:
        processus.kill()
        processus.wait(timeout=10)
