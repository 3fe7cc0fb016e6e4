"""What the program does with its command line and command file before any sending."""

import subprocess
import time

from conftest import cp1252, messages

NON_TROUVE = "    Fichier à envoyer non trouvé ...    "


def commande(dossier, *lignes, fin=b"\r\n"):
    dossier.mkdir(parents=True, exist_ok=True)
    chemin = dossier / "TulmCommande.txt"
    chemin.write_bytes(b"".join(l + fin for l in lignes))
    return chemin


def test_missing_file_named_directly_gives_a_message_box_and_no_response_file(programme, tmp_path):
    r = programme.lance(str(tmp_path / "absent.hpr"))
    assert messages(r) == [NON_TROUVE]
    assert r.returncode == 1
    assert not list(tmp_path.rglob("TulmReponse.txt"))


def test_command_file_naming_a_missing_file_appends_the_response_line(programme, tmp_path):
    appel = tmp_path / "appel"
    chemin = commande(appel, b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
    (appel / "TulmReponse.txt").write_bytes(b"ligne d'un appel precedent\r\n")
    r = programme.lance(str(chemin))
    assert messages(r) == []
    assert r.returncode == 1
    assert (appel / "TulmReponse.txt").read_bytes() == (
        b"ligne d'un appel precedent\r\n" + cp1252("Fichier à envoyer non trouvé.") + b"\r\n"
    )


def test_command_file_with_junk_and_long_lines_is_taken_as_it_stands(programme, tmp_path):
    appel = tmp_path / "appel"
    chemin = commande(appel, b"\x01\xff" * 5000, b"\x02junk" + b"x" * 20000 + b"\x00suite", fin=b"\n")
    r = programme.lance(str(chemin))
    assert r.returncode == 1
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
    assert sorted(p.name for p in programme.dossier.iterdir()) == ["@Certificats", "openssl", "tulm-nimbra"]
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
        for _ in range(200):
            arbre = subprocess.run(["xwininfo", "-root", "-tree"], env={"DISPLAY": xvfb},
                                   capture_output=True, text=True).stdout
            if '"Velmora-CPS"' in arbre:
                break
            time.sleep(0.05)
        chemin = commande(tmp_path / "appel", b"dr.martin@exemple.fr", str(tmp_path / "absent.hpr").encode())
        r = programme.lance(str(chemin), display=xvfb, timeout=30)
        assert r.returncode == 0
        # No window was created, so the intake never ran.
        assert not (programme.dossier / "@Certificats").exists()
        assert not (tmp_path / "appel" / "TulmReponse.txt").exists()
    finally:
        compagnon.terminate()
        compagnon.wait(timeout=10)
