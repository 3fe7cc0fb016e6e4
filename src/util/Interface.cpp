#include "util/Interface.h"

#include "util/MedOutil.h"

#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace {

Interface_Utilisateur* en_vigueur = nullptr;

}  // namespace

Interface_Utilisateur& Interface() {
  if (!en_vigueur) throw std::logic_error("Aucune interface utilisateur n'est en vigueur.");
  return *en_vigueur;
}

Interface_Utilisateur* Interface_Definit(Interface_Utilisateur* interface) {
  Interface_Utilisateur* const avant = en_vigueur;
  en_vigueur = interface;
  return avant;
}

bool Mode_Console() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return false;
  const char* x11 = std::getenv("DISPLAY");
  return !(x11 && *x11 && Affichage_Joignable(x11));
}

void Console_Ecrit(const std::string& texte) {
  std::cerr << Texte_Utf8(texte) << '\n' << std::flush;
}
