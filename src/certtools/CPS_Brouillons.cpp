/*
 * Empties a fixed set of scratch paths when the guard is built and again when it is destroyed.
 */
#include "certtools/CPS_Brouillons.h"

#include "util/MedOutil.h"

#include <stdexcept>

Brouillons_Dossier::Brouillons_Dossier(std::initializer_list<const char*> noms) {
  for (const char* nom : noms) chemins_.push_back(Dossier_Donnees() + nom);
  Efface();
}

Brouillons_Dossier::~Brouillons_Dossier() {
  // This body runs before verrou_ is destroyed, so the lock still covers the deletions.
  for (const auto& chemin : chemins_) Fichier_Efface(chemin);
}

void Brouillons_Dossier::Efface() const {
  for (const auto& chemin : chemins_) {
    Fichier_Efface(chemin);
    if (Chemin_Occupe(chemin)) throw std::runtime_error("Impossible d'effacer " + chemin);
  }
}
