"""Runs that go through the directory search, seen from outside: which file is sent when the
caller names it relatively, directory servers that stop answering, and links left where the
scratch files go."""

import socket
import threading
import time

import pytest

from conftest import dechiffre, messages, port_ferme

ADRESSE = "j.dupont@exemple.fr"
SUCCES = "Le Fichier a été envoyé avec succès à "
CONNEXION = "LDAP : Connection impossible."
SANS_CERTIFICAT = "Le certificat n'a pas été trouvé."
BROUILLONS = ("In.txt", "Out.txt", "cert.cer", "LdapCert.cer")


@pytest.fixture
def dupont(autorite, annuaire):
    """Dr Dupont's certificate, published in the directory only."""
    pem, der, cle = autorite.signe("dupont", "/CN=Dr Jean Dupont/O=Sante/C=FR", ADRESSE)
    annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    return pem, cle


def lignes(chemin):
    return chemin.read_bytes().decode("cp1252").split("\r\n")[:-1] if chemin.exists() else []


def piece_jointe(entite):
    [partie] = [p for p in entite.walk() if p.get_filename()]
    return partie


def test_relative_paths_are_the_callers_after_the_tool_has_run(programme, smtp, annuaire, dupont, tmp_path):
    pem, cle = dupont
    programme.installe(smtp.port, annuaire.port)
    # The program runs from tmp_path, the caller's folder; the program folder, where openssl
    # runs, holds a file of the same name: another patient's.
    (tmp_path / "r.hpr").write_bytes(b"H|patient de l'appelant\r\n")
    (programme.dossier / "r.hpr").write_bytes(b"H|autre patient\r\n")
    appel = tmp_path / "appel"
    appel.mkdir()
    (appel / "TulmCommande.txt").write_bytes(ADRESSE.encode() + b"\r\nr.hpr\r\n")

    r = programme.lance("appel/TulmCommande.txt")
    assert lignes(appel / "TulmReponse.txt") == [SUCCES + "Dr Jean Dupont"]
    assert r.returncode == 0
    [recu] = smtp.recus()
    _, entite = dechiffre(recu, cle, pem, tmp_path)
    jointe = piece_jointe(entite)
    assert jointe.get_filename() == "Tulm999-r.hpr"
    assert jointe.get_payload(decode=True) == b"H|patient de l'appelant\r\n"


def test_links_in_place_of_the_scratch_files_are_never_written_through(
        programme, smtp, annuaire, dupont, tmp_path):
    pem, cle = dupont
    programme.installe(smtp.port, annuaire.port)
    cibles = tmp_path / "cibles"
    cibles.mkdir()
    for nom in BROUILLONS:
        (programme.dossier / nom).symlink_to(cibles / nom)
    # One link to an existing file: the file keeps its bytes.
    (cibles / "Out.txt").write_bytes(b"intact\r\n")
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(b"H|secret\r\n")

    r = programme.lance(str(programme.commande(tmp_path / "appel", ADRESSE, resultat)))
    assert lignes(tmp_path / "appel" / "TulmReponse.txt") == [SUCCES + "Dr Jean Dupont"]
    assert r.returncode == 0
    assert sorted(p.name for p in cibles.iterdir()) == ["Out.txt"]
    assert (cibles / "Out.txt").read_bytes() == b"intact\r\n"
    assert not [n for n in BROUILLONS if (programme.dossier / n).is_symlink() or (programme.dossier / n).exists()]
    _, entite = dechiffre(smtp.recus()[0], cle, pem, tmp_path)
    assert piece_jointe(entite).get_payload(decode=True) == b"H|secret\r\n"


class AnnuaireMuet:
    """A directory stand-in on 127.0.0.1 that accepts connections and then says nothing, or
    answers the bind (success) and then says nothing: no real slapd misbehaves that way. It
    lives `duree` seconds at most."""

    # BindResponse, after the message id: resultCode success, empty matchedDN and message.
    LIAISON_ACCEPTEE = bytes.fromhex("6107 0a0100 0400 0400".replace(" ", ""))

    def __init__(self, repond_liaison, duree=150):
        self.repond_liaison = repond_liaison
        self.limite = time.monotonic() + duree
        self.ecoute = socket.create_server(("127.0.0.1", 0))
        self.ecoute.settimeout(0.2)
        self.port = self.ecoute.getsockname()[1]
        self.clients = []
        self.fin = threading.Event()
        self.fil = threading.Thread(target=self._sert, daemon=True)

    def __enter__(self):
        self.fil.start()
        return self

    def __exit__(self, *exc):
        self.fin.set()
        self.fil.join()
        for c in self.clients:
            c.close()
        self.ecoute.close()

    def _sert(self):
        while not self.fin.is_set() and time.monotonic() < self.limite:
            try:
                client, _ = self.ecoute.accept()
            except socket.timeout:
                continue
            self.clients.append(client)
            if self.repond_liaison:
                client.settimeout(5)
                try:
                    client.sendall(self._reponse(client.recv(4096)))
                except (OSError, ValueError):
                    pass

    @classmethod
    def _reponse(cls, requete):
        # LDAPMessage ::= SEQUENCE { messageID INTEGER, protocolOp ... }: the id comes back.
        if len(requete) < 2 or requete[0] != 0x30:
            raise ValueError("not an LDAP message")
        debut = 2 + (requete[1] & 0x7F if requete[1] & 0x80 else 0)
        if requete[debut] != 0x02:
            raise ValueError("no message id")
        identifiant = requete[debut:debut + 2 + requete[debut + 1]]
        corps = identifiant + cls.LIAISON_ACCEPTEE
        return bytes([0x30, len(corps)]) + corps


@pytest.mark.parametrize("repond_liaison", [False, True], ids=["muet_apres_connexion", "muet_apres_liaison"])
def test_directory_server_that_stops_answering_ends_the_run_with_the_ldap_line(
        programme, tmp_path, repond_liaison):
    resultat = tmp_path / "res.hpr"
    resultat.write_bytes(b"H|\r\n")
    with AnnuaireMuet(repond_liaison) as muet:
        programme.installe(port_ferme(), muet.port)
        # Bounded at 30 s on the program's side; the test allows for a slow machine.
        r = programme.lance(str(programme.commande(tmp_path / "appel", ADRESSE, resultat)), timeout=70)
    assert lignes(tmp_path / "appel" / "TulmReponse.txt") == [CONNEXION, SANS_CERTIFICAT]
    assert r.returncode == 69
    assert messages(r) == []
