/*
 * Loads the module's table once and keeps its address; after a failed load, the next call tries
 * again.
 */
#include "directory/Ldap_Appels.h"

#include "util/MedOutil.h"

#include <stdexcept>

const Ldap_Appels& Ldap() {
  static const Ldap_Appels* appels = nullptr;
  if (!appels) {
    std::string erreur;
    const auto entree =
        reinterpret_cast<Ldap_Entree*>(Module_Fonction(Ldap_Module, Ldap_Symbole, erreur));
    if (!entree) throw std::runtime_error("L'annuaire LDAP ne peut être consulté : " + erreur);
    appels = entree();
  }
  return *appels;
}
