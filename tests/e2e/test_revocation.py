"""Revocation lists that cannot hide a revocation, end to end: a partial (delta) list, a list
that libcrypto refuses, a list's address that the server redirects; and one bound on all the
waits for lists of a run, silent list servers on 127.0.0.1 against a sending, the check and the
listing."""

import hashlib
import time

import pytest
from cryptography import x509
from cryptography.x509.oid import ObjectIdentifier

from conftest import ADRESSE, SUJET_DUPONT, envoie, indexe
from serveur_http import ServeurHttp
from test_confiance import AUCUN, CHEMIN_LISTE, INTROUVABLE, medecin, motifs, resultat  # noqa: F401 (a fixture)
from test_verifier import verifie


def gardee(programme, uri):
    """The file in which a list fetched from `uri` is kept."""
    return programme.dossier / "@Revocations" / (hashlib.sha256(uri.encode()).hexdigest() + ".crl")


def gardees(programme):
    dossier = programme.dossier / "@Revocations"
    return sorted(p.name for p in dossier.iterdir()) if dossier.exists() else []


def idp_ailleurs(listes):
    point = x509.UniformResourceIdentifier(listes.url("/autre.crl"))
    return x509.IssuingDistributionPoint(full_name=[point], relative_name=None, only_contains_user_certs=False,
                                         only_contains_ca_certs=False, only_some_reasons=None, indirect_crl=False,
                                         only_contains_attribute_certs=False)


# Lists of the right authority, well signed and current, that cannot stand for the whole list
# of the certificate: the extensions each one carries and why it is refused.
REFUSEES = {
    "delta": (lambda listes: [(x509.DeltaCRLIndicator(1), True)],
              "révocation invérifiable (liste de révocation partielle (delta)"),
    "unknown_critical_extension": (
        lambda listes: [(x509.UnrecognizedExtension(ObjectIdentifier("1.3.6.1.4.1.55555.1"), b"\x05\x00"), True)],
        "révocation invérifiable (liste de révocation refusée : "),
    "issued_for_another_point": (lambda listes: [(idp_ailleurs(listes), True)],
                                 "révocation invérifiable (liste de révocation refusée : "),
}


@pytest.mark.parametrize("cas", REFUSEES)
def test_a_list_that_does_not_stand_for_the_whole_list_is_refused_never_kept_and_replaced(
        programme, smtp, annuaire, listes, pki, resultat, tmp_path, cas):
    extensions, motif = REFUSEES[cas]
    pem, _, _ = medecin(pki.inter, "dupont", listes.url(CHEMIN_LISTE))
    # The authority revoked it: only its whole list says so.
    complete = pki.inter.liste([pem])
    refusee = pki.inter.liste(extensions=extensions(listes))
    listes.fichiers[CHEMIN_LISTE] = refusee
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})

    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (67, [AUCUN, INTROUVABLE])
    [refus] = motifs(r)
    assert motif in refus
    assert gardees(programme) == []

    # The same list kept by an earlier run: removed, and the whole list fetched in its place.
    fichier = gardee(programme, listes.url(CHEMIN_LISTE))
    fichier.parent.mkdir()
    fichier.write_bytes(refusee)
    listes.fichiers[CHEMIN_LISTE] = complete
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (67, [AUCUN, INTROUVABLE])
    [refus] = motifs(r)
    assert "révoqué le " in refus
    assert fichier.read_bytes() == complete
    assert listes.requetes == [CHEMIN_LISTE] * 2
    assert smtp.recus() == []


# Where the server sends the list's address: another path, another server, another scheme.
RENVOIS = {
    "same_server": lambda listes, autre: listes.url("/ailleurs.crl"),
    "other_server": lambda listes, autre: autre.url("/ailleurs.crl"),
    "https": lambda listes, autre: f"https://127.0.0.1:{autre.port}/ailleurs.crl",
}


@pytest.mark.parametrize("cas", RENVOIS)
def test_a_redirect_of_a_lists_address_is_not_followed(programme, smtp, annuaire, listes, pki, resultat, tmp_path,
                                                       cas):
    with ServeurHttp() as autre:
        for serveur in (listes, autre):
            serveur.fichiers["/ailleurs.crl"] = pki.inter.liste()
        cible = RENVOIS[cas](listes, autre)
        listes.renvois[CHEMIN_LISTE] = cible
        pem, _, _ = medecin(pki.inter, "dupont", listes.url(CHEMIN_LISTE))
        indexe(programme, ("Dr Jean Dupont", ADRESSE, "dupont.cer", pem))
        programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})
        r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (67, [AUCUN, INTROUVABLE])
    [refus] = motifs(r)
    assert refus.endswith(f"révocation invérifiable (redirection vers {cible} ({listes.url(CHEMIN_LISTE)}))")
    assert (listes.requetes, autre.requetes) == ([CHEMIN_LISTE], [])
    assert gardees(programme) == []


DELAI = "révocation invérifiable (délai dépassé)"


def muet(autorite, nom, listes, *chemins):
    """A physician's certificate whose lists are at `chemins` of `listes`, where nobody answers."""
    listes.muets.update(chemins)
    points = ",".join("URI:" + listes.url(c) for c in chemins)
    return autorite.signe(nom, SUJET_DUPONT, ADRESSE, extensions=f"crlDistributionPoints={points}")


def envoi(programme, tmp_path, resultat):
    r, reponse = envoie(programme, tmp_path, ADRESSE, resultat)
    assert (r.returncode, reponse) == (67, [INTROUVABLE])
    # The records' reasons on one line, joined with " ; ".
    [ligne] = motifs(r)
    return ligne.split(" ; ")


def verification(programme, tmp_path, resultat):
    _, lignes = verifie(programme, programme.commande(tmp_path / "appel", ADRESSE, resultat), timeout=300)
    return [t for _, t in lignes if t.startswith("Certificat de ") and " dans l'index " in t]


def listage(programme, tmp_path, resultat):
    r = programme.lance("--certificats", timeout=300)
    return r.stdout.decode("utf-8").splitlines()[1:]


# Each run that judges certificates by their lists, and what it says of each certificate.
EXECUTIONS = {"send": envoi, "check": verification, "listing": listage}


@pytest.mark.parametrize("execution", EXECUTIONS)
def test_the_waits_for_lists_of_one_run_share_one_bound(programme, smtp, annuaire, listes, pki, resultat, tmp_path,
                                                        execution):
    # Two records in the index, one of three silent points; for the sending, the directory's
    # one more, judged with the index's two again once found.
    premier, _, _ = muet(pki.inter, "premier", listes, "/a.crl", "/b.crl", "/c.crl")
    second, _, _ = muet(pki.inter, "second", listes, "/d.crl")
    indexe(programme, ("Dr Jean Dupont", ADRESSE, "premier.cer", premier),
           ("Dr Jean Dupont", ADRESSE, "second.cer", second))
    if execution == "send":
        _, der, _ = muet(pki.inter, "annuaire", listes, "/e.crl")
        annuaire.ajoute_personne("Jean Dupont", "médecin", ADRESSE, [der.read_bytes()])
    programme.installe(smtp.port, annuaire.port, **{"Smime Autorites": pki.autorites})

    debut = time.monotonic()
    dits = EXECUTIONS[execution](programme, tmp_path, resultat)
    duree = time.monotonic() - debut
    # 30 s in all; one bound per address made the sending wait 270 s.
    assert 30 <= duree < 45
    assert len(dits) == (3 if execution == "send" else 2)
    assert all(d.endswith(DELAI) for d in dits), dits
    assert smtp.recus() == []
