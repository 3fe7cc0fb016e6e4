"""The Windows program's delivery under Wine: STARTTLS with AUTH checked by Qt's Schannel backend
against "Smtp Certificat AC" (then the only authorities) or the system's authorities, the
recipient deciphering, the response and journal lines."""

import shutil
import subprocess

import pytest

from conftest import (ADRESSE, APPEL, RESULTAT, SUCCES, dechiffre, dechiffre_gpgsm, indexe, journal, messages,
                      port_ferme)


@pytest.fixture
def smtp_tls(request, tmp_path, autorite):
    """aiosmtpd with STARTTLS and AUTH. It sends its certificate followed by the authority's, as
    servers send their chain; with the parameter "seul", its certificate alone."""
    from serveur_smtp import ServeurSmtp

    pem, cle = autorite.signe_serveur("smtp")
    if getattr(request, "param", "chaine") == "chaine":
        chaine = tmp_path / "smtp-chaine.pem"
        chaine.write_bytes(pem.read_bytes() + autorite.certificat.read_bytes())
        pem = chaine
    with ServeurSmtp(tmp_path / "smtp", options=["--cert", str(pem), "--key", str(cle), "--starttls",
                                                 "--user", "labo", "--password", "mot-de-passe"]) as s:
        yield s


@pytest.fixture
def autorite_du_systeme(programme, autorite):
    """The test authority among the machine's trusted roots of the prefix, for one test."""
    der = programme.dossier / "ac-systeme.der"
    subprocess.run(["openssl", "x509", "-in", str(autorite.certificat), "-outform", "DER", "-out", str(der)],
                   check=True)
    outil = programme.windows / "autorite_systeme.exe"
    chemin = str(programme.windows / der.name)
    r = programme.wine(outil, "ajoute", chemin)
    assert r.returncode == 0, r.stderr
    yield
    r = programme.wine(outil, "retire", chemin)
    assert r.returncode == 0, r.stderr


# Wine 8 differs from Windows here: its crypt32 does not look for the issuer of the server's
# certificate among the authorities that Qt's Schannel backend hands to CertGetCertificateChain
# (its additional store), so a server that sends its certificate alone is refused as of an
# unknown issuer (status 77). On Windows the chain is built from that store. A server that sends its chain, the
# common case, passes under Wine too.
@pytest.mark.parametrize("smtp_tls", ["chaine", pytest.param("seul", marks=pytest.mark.xfail(
    strict=True, reason="Wine's crypt32 does not search the authorities given to Qt for the issuer"))],
    indirect=True)
def test_starttls_and_auth_against_the_authority_given_the_physician_deciphers(
        programme, smtp_tls, autorite, dupont, resultat, tmp_path):
    pem, _, cle = dupont
    # Qt's Schannel backend gets the authority through setCaCertificates, as on Linux.
    shutil.copy(autorite.certificat, programme.dossier / "ac-smtp.pem")
    programme.installe(smtp_tls.port, port_ferme(), passe="mot-de-passe",
                       **{"Smtp Securite": "STARTTLS", "Smtp Certificat AC": "ac-smtp.pem"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert messages(r) == []
    assert r.returncode == 0
    assert programme.lignes(programme.hote(APPEL / "TulmReponse.txt")) == [SUCCES + "Dr Jean Dupont"]
    [recu] = smtp_tls.recus()
    [session] = smtp_tls.sessions()
    assert any(c.startswith("STARTTLS") for c in session) and any(c.startswith("AUTH") for c in session)
    clair, entite = dechiffre(recu, cle, pem, tmp_path)
    [piece] = [p for p in entite.walk() if p.get_filename()]
    assert piece.get_filename() == "Tulm999-Résultat 0412.hpr"
    assert piece.get_payload(decode=True) == RESULTAT
    assert dechiffre_gpgsm(recu, cle, pem, tmp_path) == clair
    [ligne] = journal(programme)
    assert (ligne["Issue"], ligne["Correspondant"]) == ("Envoye", ADRESSE)


# The server's authority is one the system trusts: "Smtp Certificat AC" names another, which
# must then be the only one (Qt's Schannel backend trusts the system's roots besides it).
def test_an_authority_that_did_not_sign_the_server_stops_the_sending(
        programme, smtp_tls, autorite_du_systeme, dupont, resultat, tmp_path):
    from autorite import Autorite

    pem, _, _ = dupont
    autre = Autorite(tmp_path / "autre")
    shutil.copy(autre.certificat, programme.dossier / "ac-smtp.pem")
    programme.installe(smtp_tls.port, port_ferme(), passe="mot-de-passe",
                       **{"Smtp Securite": "STARTTLS", "Smtp Certificat AC": "ac-smtp.pem"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert r.returncode == 77
    assert any("Certificat du serveur refusé" in m for m in messages(r))
    # STARTTLS was asked for; nothing was said in clear after it.
    assert [s[:2] for s in smtp_tls.sessions()] == [["EHLO [127.0.0.1]", "STARTTLS"]]
    assert smtp_tls.recus() == []
    assert not any(c.startswith("AUTH") for s in smtp_tls.sessions() for c in s)


def test_without_an_authority_file_the_systems_authorities_are_trusted(
        programme, smtp_tls, autorite_du_systeme, dupont, resultat):
    pem, _, _ = dupont
    programme.installe(smtp_tls.port, port_ferme(), passe="mot-de-passe", **{"Smtp Securite": "STARTTLS"})
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))

    r = programme.lance(str(programme.commande(APPEL, ADRESSE, resultat)))
    assert (messages(r), r.returncode) == ([], 0)
    [session] = smtp_tls.sessions()
    assert "STARTTLS" in session and len(smtp_tls.recus()) == 1
