/*
 * Counts nested holders in the process: the first constructor takes the lock file and the last
 * destructor releases it.
 */
#include "util/Verrou.h"

#include "util/MedOutil.h"

#include <stdexcept>

namespace {
// One lock file for the process; nested holders only count.
int profondeur = 0;
std::function<void()> libere;
}  // namespace

Verrou_Dossier::Verrou_Dossier() {
  if (profondeur == 0) {
    libere = Verrou_Fichier_Prend(Dossier_Donnees() + "TulmNimbra.lock");
    if (!libere)
      throw std::runtime_error("Impossible de verrouiller le dossier des données " +
                               Dossier_Donnees());
  }
  // Reached only with the lock held: a throw above leaves the count unchanged.
  ++profondeur;
}

Verrou_Dossier::~Verrou_Dossier() {
  if (--profondeur > 0) return;
  libere();
  libere = nullptr;
}
