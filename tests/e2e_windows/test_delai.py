"""Under Wine, on a desktop where nobody answers: a command run whose sending fails ends by
itself after "Fenetres Delai" with the console's status and lines, and "[Fenetres] Non" leaves
the interactive mode (the Start-menu entry) its main window."""

import time

from conftest import ADRESSE, APPEL, indexe, port_ferme, principale_attend


def fin(programme, resultat, **options):
    """Runs the command once; the status, the response lines, and the journal's last outcome,
    response and server reply; and the seconds it took."""
    debut = time.monotonic()
    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)), **options)
    duree = time.monotonic() - debut
    lignes = (programme.dossier / "TulmJournal.txt").read_bytes().decode("utf-8").split("\r\n")
    derniere = dict(zip(lignes[0].split("\t"), lignes[-2].split("\t")))
    reponses = programme.lignes(programme.hote(APPEL / "TulmReponse.txt"))
    programme.hote(APPEL / "TulmReponse.txt").unlink()
    return (r.returncode, reponses, derniere["Issue"], derniere["Ligne de réponse"],
            derniere["Réponse du serveur"]), duree


def test_with_windows_and_nobody_a_failed_sending_ends_by_itself_as_in_the_console(
        programme, bureau, resultat, dupont):
    pem, _, _ = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    port = port_ferme()
    programme.installe(port, port, **{"Fenetres": "Non"})
    console, _ = fin(programme, resultat, display=bureau)
    programme.installe(port, port, **{"Fenetres": "Oui", "Fenetres Delai": 2})
    fenetres, duree = fin(programme, resultat, display=bureau, timeout=120)
    assert fenetres == console
    assert fenetres[:4] == (75, ["Erreur dans l'envoi du fichier."], "Non_Envoye", "Erreur dans l'envoi du fichier.")
    # The box waited its two seconds.
    assert duree >= 2


def test_fenetres_non_leaves_the_interactive_mode_its_main_window(programme, bureau):
    programme.installe(port_ferme(), port_ferme(), **{"Fenetres": "Non"})
    principale_attend(programme, bureau, programme.demarre(display=bureau))
