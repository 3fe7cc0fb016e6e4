#include "directory/TulmLdap1.h"

#include "certtools/CPS_Adresse.h"
#include "certtools/CPS_Aptitude.h"
#include "certtools/CPS_Unit.h"
#include "directory/Annuaire_Securite.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"
#include "util/Verrou.h"

#include <QHostInfo>

#include <ldap.h>

#include <algorithm>
#include <memory>
#include <new>

namespace {

const char* const Base_Recherche = "o=gip-cps,c=fr";
// Bounds the connection, the bind and each wait for a message of the search on this side; the
// time limit asked of the server stays 0.
const int Delai_Reponse = 30;
// What one answer may cost: a certificate is a few KB, a physician has a few.
constexpr int Valeurs_Maximum = 50;
constexpr std::size_t Valeur_Maximum = 64 * 1024;
// The entries asked of the server (its size limit), and the largest message read from it: an
// entry of Valeurs_Maximum values of Valeur_Maximum bytes and its other attributes. A larger one
// ends the answer as a lost connection, before libldap allocates it.
constexpr int Entrees_Maximum = Valeurs_Maximum;
constexpr ber_len_t Message_Maximum = 4 * 1024 * 1024;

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
using Message = std::unique_ptr<LDAPMessage, Fin_Message>;
using Curseur = std::unique_ptr<BerElement, Fin_Curseur>;
using Texte_Ldap = std::unique_ptr<char, Fin_Memoire>;
using Valeurs = std::unique_ptr<berval*, Fin_Valeurs>;

std::string Hote_Annuaire() { return Reglage_Lit("Ldap Serveur", "annuaire.gip-cps.fr"); }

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
  // A referral would send the search, and the trust it gets, to any host the answer names.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  if (securite != Securite_Annuaire::Aucune && !Tls_Prepare(ld, erreur)) return {};
  if (const int code = ldap_connect(ld); code != LDAP_SUCCESS) {
    // The handshake of LDAPS happens here, and libldap tells no closed port from it.
    if (securite == Securite_Annuaire::Ldaps)
      erreur = "LDAPS : " + Ldap_Erreur(ld, code) + Tls_Explique();
    return {};
  }
  if (securite == Securite_Annuaire::Starttls && !Tls_Demarre(ld, erreur)) return {};
  Sockbuf* tampon = nullptr;
  ber_len_t maximum = Message_Maximum;
  if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &tampon) != LDAP_OPT_SUCCESS || !tampon ||
      ber_sockbuf_ctrl(tampon, LBER_SB_OPT_SET_MAX_INCOMING, &maximum) != 1)
    return {};
  return connexion;
}

// Why no connection could be opened: Hote_Inconnu when the server's name does not resolve.
Issue_Annuaire Echec_Connexion() {
  return QHostInfo::fromName(Texte_Qt(Hote_Annuaire())).error() == QHostInfo::HostNotFound
             ? Issue_Annuaire::Hote_Inconnu
             : Issue_Annuaire::Injoignable;
}

// LDAP version 3 and no time limit; false when libldap refuses either.
bool Connexion_Regle(LDAP* ld) {
  const int version = LDAP_VERSION3;
  const int limite = 0;
  return ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
         ldap_set_option(ld, LDAP_OPT_TIMELIMIT, &limite) == LDAP_OPT_SUCCESS;
}

// Anonymous simple bind: the server's result code (LDAP_TIMEOUT when it did not answer).
int Liaison_Anonyme(LDAP* ld) {
  berval vide{0, nullptr};
  return ldap_sasl_bind_s(ld, nullptr, LDAP_SASL_SIMPLE, &vide, nullptr, nullptr, nullptr);
}

// The result codes of a search that ran, found something or not; any other is a directory that
// did not serve it. A referral is an answer too: it is not followed.
bool Recherche_Servie(int code) {
  return code == LDAP_SUCCESS || code == LDAP_SIZELIMIT_EXCEEDED ||
         code == LDAP_TIMELIMIT_EXCEEDED || code == LDAP_NO_SUCH_OBJECT || code == LDAP_REFERRAL;
}

// Runs the search and hands `entree` each entry as it arrives, one message held at a time,
// letting the pending window messages through before each; counts them in `entrees`. False when
// the server refused the search, stopped answering or left. Search references are not followed.
bool Recherche_Suit(LDAP* ld, const std::string& filtre, int& entrees,
                    const std::function<void(LDAPMessage*)>& entree) {
  entrees = 0;
  int numero = 0;
  if (ldap_search_ext(ld, Base_Recherche, LDAP_SCOPE_SUBTREE, filtre.c_str(), nullptr, 0, nullptr,
                      nullptr, nullptr, Entrees_Maximum, &numero) != LDAP_SUCCESS)
    return false;
  for (;;) {
    timeval attente{Delai_Reponse, 0};
    LDAPMessage* brut = nullptr;
    const int genre = ldap_result(ld, numero, LDAP_MSG_ONE, &attente, &brut);
    const Message message(brut);
    if (genre <= 0 || !message) return false;
    if (genre == LDAP_RES_SEARCH_ENTRY) {
      ++entrees;
      Interface().Messages_Traite();
      entree(message.get());
    } else if (genre == LDAP_RES_SEARCH_RESULT) {
      int code = LDAP_OTHER;
      if (ldap_parse_result(ld, message.get(), &code, nullptr, nullptr, nullptr, nullptr, 0) !=
          LDAP_SUCCESS)
        return false;
      return Recherche_Servie(code);
    }
  }
}

// Hands every value of the certificate attributes of one entry to `valeur`, letting the pending
// window messages through between steps.
void Valeurs_Parcourt(LDAP* ld, LDAPMessage* entree,
                      const std::function<void(const berval&)>& valeur) {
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
      valeur(**v);
    }
  }
}

// Stores one certificate value, in DER form as the directory gives it.
void Certificat_Recupere(const std::string& valeur) {
  const std::string fichier = Dossier_Programme() + "LdapCert.cer";
  Verrou_Dossier verrou;
  // A link left in its place goes first: the value is never written through one.
  Fichier_Efface(fichier);
  Fichier_Cree(fichier, valeur);
  Certificat_Importe(fichier);
  Fichier_Efface(fichier);
}

// A response line, or the box when the response file is not active.
void Rapporte(const std::function<bool(const std::string&)>& log, const std::string& ligne,
              const std::string& boite) {
  if (!(log && log(ligne))) Interface().Message(boite);
}

}  // namespace

Tri_Valeurs::Tri_Valeurs(std::string adresse) : adresse_(std::move(adresse)) {}

bool Tri_Valeurs::Garde(const std::string& valeur) {
  if (++vues_ > Valeurs_Maximum) {
    ++Au_Dela;
  } else if (valeur.size() > Valeur_Maximum) {
    ++Trop_Grandes;
  } else if (!Certificat_Der(valeur)) {
    ++Illisibles;
  } else if (!Adresses_Egales(Certificat_Adresse(valeur), adresse_)) {
    ++Autre_Adresse;
  } else {
    return true;
  }
  return false;
}

std::string Tri_Valeurs::Motif() const {
  std::vector<std::string> parts;
  if (Au_Dela)
    parts.push_back(std::to_string(Au_Dela) + " au-delà des " + std::to_string(Valeurs_Maximum) +
                    " premiers");
  if (Trop_Grandes)
    parts.push_back(std::to_string(Trop_Grandes) + " de plus de " +
                    std::to_string(Valeur_Maximum / 1024) + " Ko");
  if (Illisibles)
    parts.push_back(std::to_string(Illisibles) + (Illisibles > 1 ? " illisibles" : " illisible"));
  if (Autre_Adresse) parts.push_back(std::to_string(Autre_Adresse) + " pour une autre adresse");
  if (parts.empty()) return {};
  std::string motif = "LDAP : certificats écartés de la réponse : ";
  for (std::size_t i = 0; i < parts.size(); ++i) motif += (i ? ", " : "") + parts[i];
  return motif + ".";
}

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
    Issue = Echec_Connexion();
    Rapporte(Log, "LDAP : Connection impossible.", "      Connection impossible      ");
    if (!erreur.empty()) Interface().Message("Annuaire " + Uri_Annuaire() + " : " + erreur);
    if (Issue == Issue_Annuaire::Hote_Inconnu && Avertit)
      Avertit("LDAP : le nom du serveur " + Texte_Imprimable(Hote_Annuaire()) + " est inconnu.");
    return;
  }
  LDAP* const ld = connexion.get();
  if (!Connexion_Regle(ld)) {
    Issue = Issue_Annuaire::Reglage_Refuse;
    Interface().Message("      Erreur d'initialisation du LDAP     ");
    return;
  }
  Tri_Valeurs tri(Edit3);
  int entrees = 0;
  // Only what the answer says of the address searched is stored, value by value as it comes.
  const bool servie = Liaison_Anonyme(ld) == LDAP_SUCCESS &&
                      Recherche_Suit(ld, Filtre_Medecins(Edit3), entrees, [&](LDAPMessage* entree) {
                        Valeurs_Parcourt(ld, entree, [&](const berval& v) {
                          std::string valeur(v.bv_val, v.bv_len);
                          if (!tri.Garde(valeur)) return;
                          Certificat_Recupere(valeur);
                          ++Certificats_Trouves;
                        });
                      });
  if (const std::string motif = tri.Motif(); !motif.empty() && Avertit) Avertit(motif);
  // A connection lost half-way keeps what was stored before it.
  if (!servie && Certificats_Trouves == 0) {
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
    etat.Hote_Inconnu = erreur.empty() && Echec_Connexion() == Issue_Annuaire::Hote_Inconnu;
    etat.Erreur = !erreur.empty() ? erreur
                  : etat.Hote_Inconnu
                      ? "nom du serveur inconnu : " + Texte_Imprimable(Hote_Annuaire())
                      : "connexion impossible";
    return etat;
  }
  etat.Certificat_Serveur = Certificat_Serveur(connexion.get());
  LDAP* const ld = connexion.get();
  const int liaison = Connexion_Regle(ld) ? Liaison_Anonyme(ld) : LDAP_PARAM_ERROR;
  if (liaison != LDAP_SUCCESS) {
    etat.Erreur = "liaison anonyme refusée : " + Texte_Depuis_Utf8(ldap_err2string(liaison));
    return etat;
  }
  etat.Joint = true;
  if (adresse.empty()) return etat;
  Tri_Valeurs tri(adresse);
  const bool servie =
      Recherche_Suit(ld, Filtre_Medecins(adresse), etat.Entrees, [&](LDAPMessage* entree) {
        Valeurs_Parcourt(ld, entree, [&](const berval& v) {
          const std::string valeur(v.bv_val, v.bv_len);
          if (!tri.Garde(valeur)) return;
          ++etat.Certificats;
          const Aptitude_Certificat aptitude = Aptitude_Octets(valeur, maintenant);
          if (aptitude.Etat != Aptitude::Apte) return;
          ++etat.Aptes;
          etat.Fin = std::max(etat.Fin, aptitude.Fin);
        });
      });
  etat.Ecartes = tri.Motif();
  if (!servie) {
    etat.Joint = false;
    etat.Erreur = "pas de réponse à la recherche";
  }
  return etat;
}
