"""The Windows program's windows under Wine, shown on an X display: the main window, and the
HPRIM header asked before a sending. The prefix's desktop is the file's display (bureau)."""

import time

import pytest

from conftest import ADRESSE, APPEL, fenetres, indexe, port_ferme


def attend_fenetre(display, titre, delai=120):
    fin = time.monotonic() + delai
    while time.monotonic() < fin:
        # A command run's window counts its last seconds down after its title.
        if f'"{titre}' in fenetres(display):
            return True
        time.sleep(0.5)
    return False


@pytest.mark.parametrize("appel", ["principale", "entete"])
def test_the_windows_show_under_wine(programme, bureau, resultat, dupont, appel):
    pem, _, _ = dupont
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres": "Oui", "HPrim Entete": "Oui"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    arguments = [] if appel == "principale" else [str(programme.commande(APPEL, ADRESSE, resultat))]
    p = programme.demarre(*arguments, display=bureau)
    try:
        titre = "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0" if appel == "principale" else "Entete HPRIM"
        assert attend_fenetre(bureau, titre), fenetres(bureau)
    finally:
        programme.termine()
        p.wait(timeout=60)
