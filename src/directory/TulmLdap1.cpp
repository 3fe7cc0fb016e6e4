#include "directory/TulmLdap1.h"

#include "certtools/CPS_Aptitude.h"
#include "certtools/CPS_Unit.h"
#include "directory/Annuaire_Securite.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Verrou.h"

#include <ldap.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

const char* const Base_Recherche = "o=gip-cps,c=fr";
// Bounds the connection, the bind and the wait for the search result on this side; the time
// limit asked of the server stays 0.
const int Delai_Reponse = 30;

struct Fin_Connexion {
  void operator()(LDAP* ld) const { ldap_unbind_ext(ld, nullptr, nullptr); }
};
struct Fin_Message {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
struct Fin_Curseur {
  void operator()(BerElement* b) const { ber_free(b, 0); }
};
struct Fin_Memoire {
  void operator()(char* p) const { ldap_memfree(p); }
};
struct Fin_Valeurs {
  void operator()(berval** v) const { ldap_value_free_len(v); }
};
using Connexion = std::unique_ptr<LDAP, Fin_Connexion>;
using Resultat = std::unique_ptr<LDAPMessage, Fin_Message>;
using Curseur = std::unique_ptr<BerElement, Fin_Curseur>;
using Texte_Ldap = std::unique_ptr<char, Fin_Memoire>;
using Valeurs = std::unique_ptr<berval*, Fin_Valeurs>;

// libldap connects lazily, at the first operation; connecting here tells an unreachable
// server apart from a search that finds nothing. Empty when no connection could be opened;
// `erreur` then says why TLS failed, and is empty for a server that cannot be reached.
Connexion Connexion_Ouvre(std::string& erreur) {
  erreur.clear();
  const std::string uri = Uri_Annuaire();
  Securite_Annuaire securite = Securite_Annuaire::Aucune;
  Securite_Annuaire_Lit(securite);
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, Texte_Utf8(uri).c_str()) != LDAP_SUCCESS) return {};
  Connexion connexion(ld);
  // Without them a server that drops the packets, or accepts and then stays silent, holds
  // the program for ever: LDAP_OPT_TIMEOUT bounds every wait of the synchronous calls.
  const timeval delai{Delai_Reponse, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &delai);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &delai);
  if (securite != Securite_Annuaire::Aucune && !Tls_Prepare(ld, erreur)) return {};
  if (const int code = ldap_connect(ld); code != LDAP_SUCCESS) {
    // The handshake of LDAPS happens here, and libldap tells no closed port from it.
    if (securite == Securite_Annuaire::Ldaps)
      erreur = "LDAPS : " + Ldap_Erreur(ld, code) + Tls_Explique();
    return {};
  }
  if (securite == Securite_Annuaire::Starttls && !Tls_Demarre(ld, erreur)) return {};
  return connexion;
}

// LDAP version 3 and no time limit; false when libldap refuses either.
bool Connexion_Regle(LDAP* ld) {
  const int version = LDAP_VERSION3;
  const int limite = 0;
  return ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
         ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limite) == LDAP_OPT_SUCCESS;
}

// Anonymous simple bind; a refusal shows up as a search that gives no entry. False when the
// server did not answer in time.
bool Liaison_Anonyme(LDAP* ld) {
  berval vide{0, nullptr};
  return ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &vide, nullptr, nullptr, nullptr) !=
         LDAP_TIMEOUT;
}

// The search result, or none; a refused search gives no entry. `muet` tells a server that did
// not answer in time.
Resultat Recherche(LDAP* ld, const std::string& filtre, bool& muet) {
  LDAPMessage* reponse = nullptr;
  muet = ldap_search_ext_s(ld, Base_Recherche, LDAP_SCOPE_SUBTREE, filtre.c_str(), nullptr, 0,
                           nullptr, nullptr, nullptr, LDAP_NO_LIMIT, &reponse) == LDAP_TIMEOUT;
  return Resultat(reponse);
}

// Stores one certificate value, in DER form as the directory gives it.
void Certificat_Recupere(const berval& valeur) {
  const std::string fichier = Dossier_Programme() + "LdapCert.cer";
  Verrou_Dossier verrou;
  // A link left in its place goes first: the value is never written through one.
  Fichier_Efface(fichier);
  Fichier_Cree(fichier, std::string(valeur.bv_val, valeur.bv_len));
  Certificat_Importe(fichier);
  Fichier_Efface(fichier);
}

// Hands every certificate value of every entry of the result to `certificat`, letting the
// pending window messages through between steps; gives the number of entries.
int Certificats_Parcourt(LDAP* ld, LDAPMessage* resultat,
                         const std::function<void(const berval&)>& certificat) {
  int entrees = 0;
  for (LDAPMessage* entree = ldap_first_entry(ld, resultat); entree;
       entree = ldap_next_entry(ld, entree)) {
    ++entrees;
    Interface().Messages_Traite();
    BerElement* position = nullptr;
    Texte_Ldap nom(ldap_first_attribute(ld, entree, &position));
    const Curseur curseur(position);
    for (; nom; nom.reset(ldap_next_attribute(ld, entree, curseur.get()))) {
      Interface().Messages_Traite();
      if (!Attribut_Certificat(nom.get())) continue;
      const Valeurs valeurs(ldap_get_values_len(ld, entree, nom.get()));
      if (!valeurs) continue;
      for (berval** v = valeurs.get(); *v; ++v) {
        Interface().Messages_Traite();
        certificat(**v);
      }
    }
  }
  return entrees;
}

// Runs the search and stores the certificate values of every entry found, adding one to
// `trouves` per value; gives the number of entries, or -1 when the server did not answer. The
// result is released before returning, also when an import throws.
int Resultat_Parcourt(LDAP* ld, const std::string& filtre, int& trouves) {
  bool muet = false;
  const Resultat resultat = Recherche(ld, filtre, muet);
  if (muet) return -1;
  if (!resultat) return 0;  // a connection lost on the way leaves none, and libldap asserts on it
  // Taken once for every import of the result, not once per certificate.
  Verrou_Dossier verrou;
  return Certificats_Parcourt(ld, resultat.get(), [&trouves](const berval& valeur) {
    Certificat_Recupere(valeur);
    ++trouves;
  });
}

// A response line, or the box when the response file is not active.
void Rapporte(const std::function<bool(const std::string&)>& log, const std::string& ligne,
              const std::string& boite) {
  if (!(log && log(ligne))) Interface().Message(boite);
}

}  // namespace

std::string Filtre_Medecins(const std::string& adresse) {
  const std::string utf8 = Texte_Utf8(adresse);
  berval brut{static_cast<ber_len_t>(utf8.size()), const_cast<char*>(utf8.data())};
  berval echappe{0, nullptr};
  if (ldap_bv2escaped_filter_value(&brut, &echappe) != LDAP_SUCCESS) throw std::bad_alloc();
  const Texte_Ldap garde(echappe.bv_val);
  const std::string valeur = echappe.bv_len ? std::string(echappe.bv_val, echappe.bv_len) : "";
  return Texte_Utf8("(&(objectclass=cpsstructuralperson)(personaltitle=médecin)(mail=") + valeur +
         "))";
}

bool Attribut_Certificat(const std::string& nom) {
  return nom.find("userCertificate;binary") != std::string::npos;
}

void TForm_Ldap::Edit3Click() {}

void TForm_Ldap::Button1Click() {
  Certificats_Trouves = 0;
  Issue = Issue_Annuaire::Trouve;
  std::string erreur;
  const Connexion connexion = Connexion_Ouvre(erreur);
  if (!connexion) {
    Issue = Issue_Annuaire::Injoignable;
    Rapporte(Log, "LDAP : Connection impossible.", "      Connection impossible      ");
    if (!erreur.empty()) Interface().Message("Annuaire " + Uri_Annuaire() + " : " + erreur);
    return;
  }
  LDAP* const ld = connexion.get();
  if (!Connexion_Regle(ld)) {
    Issue = Issue_Annuaire::Reglage_Refuse;
    Interface().Message("      Erreur d'initialisation du LDAP     ");
    return;
  }
  const int entrees =
      Liaison_Anonyme(ld) ? Resultat_Parcourt(ld, Filtre_Medecins(Edit3), Certificats_Trouves) : -1;
  if (entrees < 0) {
    Issue = Issue_Annuaire::Injoignable;
    Rapporte(Log, "LDAP : Connection impossible.", "      Connection impossible      ");
  } else if (entrees == 0) {
    Issue = Issue_Annuaire::Aucun_Resultat;
    Rapporte(Log, "LDAP : Aucun resultat trouvé.", "      Aucun resultat trouvé ...      ");
  }
}

Annuaire_Etat Annuaire_Verifie(const std::string& adresse, std::int64_t maintenant) {
  Annuaire_Etat etat;
  etat.Serveur = Uri_Annuaire();
  std::string erreur;
  const Connexion connexion = Connexion_Ouvre(erreur);
  if (!connexion) {
    etat.Erreur = erreur.empty() ? "connexion impossible" : erreur;
    return etat;
  }
  etat.Certificat_Serveur = Certificat_Serveur(connexion.get());
  LDAP* const ld = connexion.get();
  berval vide{0, nullptr};
  const int liaison = Connexion_Regle(ld) ? ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &vide,
                                                             nullptr, nullptr, nullptr)
                                          : LDAP_PARAM_ERROR;
  if (liaison != LDAP_SUCCESS) {
    etat.Erreur = "liaison anonyme refusée : " + Texte_Depuis_Utf8(ldap_err2string(liaison));
    return etat;
  }
  etat.Joint = true;
  if (adresse.empty()) return etat;
  bool muet = false;
  const Resultat resultat = Recherche(ld, Filtre_Medecins(adresse), muet);
  if (muet || !resultat) {
    etat.Joint = false;
    etat.Erreur = "pas de réponse à la recherche";
    return etat;
  }
  etat.Entrees = Certificats_Parcourt(ld, resultat.get(), [&](const berval& valeur) {
    ++etat.Certificats;
    const Aptitude_Certificat aptitude =
        Aptitude_Octets(std::string(valeur.bv_val, valeur.bv_len), maintenant);
    if (aptitude.Etat != Aptitude::Apte) return;
    ++etat.Aptes;
    etat.Fin = std::max(etat.Fin, aptitude.Fin);
  });
  return etat;
}
