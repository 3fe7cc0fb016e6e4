"""The Windows program's own ways under Wine: the version and the check, and a run as a service
runs it (a console run). In a prefix apart from the windows' test: after the service's window
station, the main window at times never showed."""


from conftest import ADRESSE, APPEL, fenetres, indexe, messages, port_ferme


def test_version_and_check(programme, smtp):
    r = programme.lance("--version")
    assert r.returncode == 0
    assert r.stdout.decode("utf-8").splitlines()[0] == "Tulm-Nimbra 3.0"
    assert "Secure Channel" in r.stdout.decode("utf-8")

    programme.installe(smtp.port, port_ferme())
    r = programme.lance("--verifier")
    lignes = r.stdout.decode("utf-8").splitlines()
    assert lignes[0].startswith("OK\tDossier du programme C:\\Tulm-Nimbra\\")
    assert lignes[1].startswith("OK\tOutil C:\\Tulm-Nimbra\\openssl : OpenSSL 3.0")
    assert any(l.startswith("ÉCHEC\tAnnuaire") for l in lignes)
    assert r.returncode == 69


def test_a_run_as_a_service_is_a_console_run(programme, xvfb, resultat, dupont):
    """On a window station without an interactive desktop, as a service runs, with windows
    allowed and a display there, the run is the console run of "[Fenetres] Non": no window
    (whose box would wait for a click), the box on standard error, the same lines and status."""
    pem, _, _ = dupont
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    commande = str(programme.commande(APPEL, ADRESSE, resultat))
    service = str(programme.windows / "station_service.exe"), str(programme.windows / "tulm-nimbra.exe")
    runs, port = [], port_ferme()
    for fenetres_permises, lancement in (("Non", ()), ("Oui", service)):
        programme.installe(port, port, **{"Fenetres": fenetres_permises})
        r = programme.wine(*(lancement or [programme.windows / "tulm-nimbra.exe"]), commande, display=xvfb)
        runs.append((r.returncode, messages(r)))
    assert runs[0] == runs[1]
    statut, textes = runs[0]
    assert (statut, textes) == (75, ["Impossible d'envoyer ce courrier ...",
                                     f"Connexion impossible à 127.0.0.1:{port} : Connexion refusée"])
    assert programme.lignes(programme.hote(APPEL / "TulmReponse.txt")) == ["Erreur dans l'envoi du fichier."] * 2
    assert "Tulm-Nimbra" not in fenetres(xvfb)
