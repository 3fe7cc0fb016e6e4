#include "directory/Liste_Ldap.h"

#include "directory/Annuaire_Securite.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <ldap.h>

#include <memory>

namespace {

struct Fin_Url {
  void operator()(LDAPURLDesc* u) const { ldap_free_urldesc(u); }
};
struct Fin_Connexion {
  void operator()(LDAP* ld) const { ldap_unbind_ext(ld, nullptr, nullptr); }
};
struct Fin_Message {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
struct Fin_Valeurs {
  void operator()(berval** v) const { ldap_value_free_len(v); }
};

}  // namespace

bool Liste_Ldap_Lit(const std::string& uri, int delai, std::string& octets, std::string& erreur) {
  LDAPURLDesc* lue = nullptr;
  if (ldap_url_parse(uri.c_str(), &lue) != LDAP_URL_SUCCESS) {
    erreur = "adresse LDAP illisible";
    return false;
  }
  const std::unique_ptr<LDAPURLDesc, Fin_Url> url(lue);
  const std::string hote = url->lud_host && *url->lud_host
                               ? url->lud_host
                               : Texte_Utf8(Reglage_Lit("Ldap Serveur", "annuaire.gip-cps.fr"));
  const int port = url->lud_port ? url->lud_port : 389;
  const std::string attribut =
      url->lud_attrs && url->lud_attrs[0] ? url->lud_attrs[0] : "certificateRevocationList;binary";

  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, ("ldap://" + hote + ":" + std::to_string(port)).c_str()) !=
      LDAP_SUCCESS) {
    erreur = "connexion impossible";
    return false;
  }
  const std::unique_ptr<LDAP, Fin_Connexion> connexion(ld);
  const int version = LDAP_VERSION3;
  const int renvois = 0;
  const timeval attente{delai, 0};
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, &renvois);
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &attente);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &attente);

  char* attributs[] = {const_cast<char*>(attribut.c_str()), nullptr};
  LDAPMessage* reponse = nullptr;
  const int code =
      ldap_search_ext_s(ld, url->lud_dn ? url->lud_dn : "", LDAP_SCOPE_BASE, "(objectClass=*)",
                        attributs, 0, nullptr, nullptr, nullptr, 1, &reponse);
  const std::unique_ptr<LDAPMessage, Fin_Message> resultat(reponse);
  if (code != LDAP_SUCCESS) {
    erreur = Ldap_Erreur(ld, code);
    return false;
  }
  LDAPMessage* entree = resultat ? ldap_first_entry(ld, resultat.get()) : nullptr;
  const std::unique_ptr<berval*, Fin_Valeurs> valeurs(
      entree ? ldap_get_values_len(ld, entree, attribut.c_str()) : nullptr);
  if (!valeurs || !valeurs.get()[0]) {
    erreur = "aucune liste à cette adresse";
    return false;
  }
  octets.assign(valeurs.get()[0]->bv_val, valeurs.get()[0]->bv_len);
  return true;
}
