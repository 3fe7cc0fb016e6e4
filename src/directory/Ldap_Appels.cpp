#include "directory/Ldap_Appels.h"

#include "util/MedOutil.h"

#include <QFileInfo>
#include <QLibrary>

#include <stdexcept>

const Ldap_Appels& Ldap() {
  static const Ldap_Appels* appels = nullptr;
  if (!appels) {
    QLibrary module(QFileInfo(Executable_Chemin()).absolutePath() + '/' + Ldap_Module);
    const auto entree = reinterpret_cast<Ldap_Entree*>(module.resolve(Ldap_Symbole));
    if (!entree)
      throw std::runtime_error("L'annuaire LDAP ne peut être consulté : " +
                               Texte_Ansi(module.errorString()));
    appels = entree();
  }
  return *appels;
}
