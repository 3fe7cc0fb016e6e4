"""The program on a live X server: "[Fenetres] Non" keeps every window away, and with windows a
message box opens in front of the window on top, under a window manager (Debian's openbox)
that honours the stay-on-top hint of the sending panel."""

import re
import subprocess
import time

import pytest

from conftest import ADRESSE, indexe, messages, port_ferme

IMPOSSIBLE = "Impossible d'envoyer ce courrier ..."
PRINCIPALE = "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0"


@pytest.fixture
def resultat(tmp_path):
    chemin = tmp_path / "res.hpr"
    chemin.write_bytes(b"H|\r\n")
    return chemin


def sortie_x(affichage, *commande):
    env = {"DISPLAY": affichage, "PATH": "/usr/bin:/bin"}
    return subprocess.run(commande, env=env, capture_output=True, text=True, timeout=30).stdout


def fenetres_visibles(affichage):
    """The ids of the top-level windows mapped on the X server."""
    return [i for i in re.findall(r"^\s+(0x[0-9a-f]+) ", sortie_x(affichage, "xwininfo", "-root", "-children"), re.M)
            if "IsViewable" in sortie_x(affichage, "xwininfo", "-id", i)]


def empilement(affichage):
    """The client windows as openbox stacks them, bottom first (_NET_CLIENT_LIST_STACKING)."""
    ligne = sortie_x(affichage, "xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return re.findall(r"0x[0-9a-f]+", ligne.split("#", 1)[-1])


def taille(affichage, fenetre):
    """Width and height of a window."""
    sortie = sortie_x(affichage, "xwininfo", "-id", fenetre)
    return tuple(int(re.search(rf"{c}: +(\d+)", sortie).group(1)) for c in ("Width", "Height"))


def titre(affichage, fenetre):
    trouve = re.search(r'= "(.*)"$', sortie_x(affichage, "xprop", "-id", fenetre, "_NET_WM_NAME"), re.M)
    return trouve.group(1) if trouve else ""


@pytest.fixture
def openbox(xvfb):
    """Debian's openbox managing the Xvfb display; yields the DISPLAY value."""
    gestionnaire = subprocess.Popen(["openbox", "--sm-disable"], env={"DISPLAY": xvfb, "PATH": "/usr/bin:/bin"},
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # A loaded machine may take seconds to start it; the stacking is only its once it runs.
        limite = time.monotonic() + 60
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in sortie_x(xvfb, "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
            assert time.monotonic() < limite, "openbox never came up"
            time.sleep(0.05)
        yield xvfb
    finally:
        gestionnaire.terminate()
        gestionnaire.wait(timeout=10)


def test_fenetres_non_shows_no_window_and_answers_as_the_console(programme, xvfb, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    # With windows the header window would wait for a person; without, the run ends at once.
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres": "Non", "HPrim Entete": "Oui"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    appel = tmp_path / "appel"
    processus = subprocess.Popen([str(programme.executable), str(programme.commande(appel, ADRESSE, resultat))],
                                 env=programme._environnement(xvfb), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=tmp_path)
    vues = set()
    while processus.poll() is None:
        vues.update(fenetres_visibles(xvfb))
        time.sleep(0.02)
    _, erreur = processus.communicate(timeout=30)
    assert vues == set()
    assert processus.returncode == 1
    assert (appel / "TulmReponse.txt").read_bytes() == "Erreur dans l'envoi du fichier.\r\n".encode("cp1252")

    # A sending failure: the box goes to standard error, the status is the console's.
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres": "Non"})
    r = programme.lance(str(programme.commande(appel, ADRESSE, resultat)), display=xvfb)
    assert messages(r)[0] == IMPOSSIBLE
    assert r.returncode == 75



def test_fenetres_non_leaves_the_interactive_mode_its_main_window(programme, xvfb):
    """The Start-menu entry of a workstation set for unattended runs still opens the window."""
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres": "Non"})
    processus = subprocess.Popen([str(programme.executable)], env=programme._environnement(xvfb),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        limite = time.monotonic() + 60
        while PRINCIPALE not in [titre(xvfb, f) for f in fenetres_visibles(xvfb)]:
            assert processus.poll() is None, processus.stderr.read()
            assert time.monotonic() < limite, "no main window"
            time.sleep(0.1)
    finally:
        processus.terminate()
        processus.wait(timeout=30)


def test_with_windows_a_failed_sending_shows_its_box_on_top(programme, openbox, dupont, resultat, tmp_path):
    pem, _, _ = dupont
    programme.installe(port_ferme(), port_ferme())
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    appel = tmp_path / "appel"
    processus = subprocess.Popen([str(programme.executable), str(programme.commande(appel, ADRESSE, resultat))],
                                 env=programme._environnement(openbox), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, cwd=tmp_path)
    try:
        boite = None
        for _ in range(600):
            pile = empilement(openbox)
            # The box has the program's name for title, as the sending panel (380 x 110, no
            # frame) has.
            boites = [f for f in pile if titre(openbox, f) == "Tulm-Nimbra" and taille(openbox, f) != (380, 110)]
            if boites:
                boite = boites[0]
                break
            time.sleep(0.05)
        assert boite, "no message box"
        time.sleep(0.5)
        pile = empilement(openbox)
        # The sending panel is up under it, kept above the main window.
        assert len(pile) >= 3, pile
        assert pile[-1] == boite, [(titre(openbox, f), taille(openbox, f)) for f in pile]
        sortie_x(openbox, "xdotool", "windowactivate", "--sync", boite, "key", "Return")
        assert processus.wait(timeout=60) == 75
    finally:
        if processus.poll() is None:
            processus.kill()
            processus.wait(timeout=10)
    assert (appel / "TulmReponse.txt").read_bytes() == "Erreur dans l'envoi du fichier.\r\n".encode("cp1252")


def fin_de_run(programme, affichage, appel, resultat):
    """Runs a command without touching the display; gives the status, the response lines, the
    outcome, response and server reply of the journal's last line, the seconds it took and the
    titles of the windows seen meanwhile."""
    debut = time.monotonic()
    processus = subprocess.Popen([str(programme.executable), str(programme.commande(appel, ADRESSE, resultat))],
                                 env=programme._environnement(affichage), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    vues = set()
    try:
        while processus.poll() is None and time.monotonic() < debut + 60:
            if affichage:
                vues.update(titre(affichage, f) for f in empilement(affichage))
            time.sleep(0.1)
        statut = processus.wait(timeout=1)
    finally:
        if processus.poll() is None:
            processus.kill()
            processus.wait(timeout=10)
    lignes = (programme.dossier / "TulmJournal.txt").read_bytes().decode("utf-8").split("\n")
    derniere = dict(zip(lignes[0].split("\t"), lignes[-2].split("\t")))
    reponses = (appel / "TulmReponse.txt").read_bytes().decode("cp1252").split("\r\n")[:-1]
    return ((statut, reponses, derniere["Issue"], derniere["Ligne de réponse"], derniere["Réponse du serveur"]),
            time.monotonic() - debut, vues)


def test_with_windows_and_nobody_a_failed_sending_ends_by_itself_as_in_the_console(
        programme, openbox, dupont, resultat, tmp_path):
    """A LIMS starts the program at night on a workstation with a desktop; the server is down.
    The box counts its seconds down and answers itself: the caller gets the console's ending."""
    pem, _, _ = dupont
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres Delai": 2})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    console, _, _ = fin_de_run(programme, None, tmp_path / "console", resultat)
    fenetres, duree, vues = fin_de_run(programme, openbox, tmp_path / "fenetres", resultat)
    assert console == fenetres
    assert fenetres[:4] == (75, ["Erreur dans l'envoi du fichier."], "Non_Envoye", "Erreur dans l'envoi du fichier.")
    assert "Tulm-Nimbra" in vues, vues
    # The box waited its two seconds, and nothing more.
    assert 2 <= duree < 30


def test_a_wrong_delay_is_refused_as_the_other_settings(programme, dupont, resultat, tmp_path):
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres Delai": "2 min"})
    r = programme.lance(str(programme.commande(tmp_path, ADRESSE, resultat)))
    assert r.returncode == 78
    assert messages(r) == ['Réglage "Fenetres Delai" invalide : "2 min" (un nombre de secondes de 0 à 86400, '
                           '0 pour attendre sans limite).']
    assert (tmp_path / "TulmReponse.txt").read_bytes() == "Erreur dans l'envoi du fichier.\r\n".encode("cp1252")
