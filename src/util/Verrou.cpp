#include "util/Verrou.h"

#include "util/MedOutil.h"

#include <QLockFile>

#include <stdexcept>

namespace {
// One lock file for the process; nested holders only count.
int profondeur = 0;
std::unique_ptr<QLockFile> verrou;
}  // namespace

Verrou_Dossier::Verrou_Dossier() {
  if (profondeur++ > 0) return;
  verrou = std::make_unique<QLockFile>(Chemin_Systeme(Dossier_Programme() + "TulmNimbra.lock"));
  // A lock is stale only when its holder has died (QLockFile checks the process); a long
  // operation of a living holder is waited for.
  verrou->setStaleLockTime(0);
  if (!verrou->lock()) {
    verrou.reset();
    profondeur = 0;
    throw std::runtime_error("Impossible de verrouiller le dossier du programme " +
                             Dossier_Programme());
  }
}

Verrou_Dossier::~Verrou_Dossier() {
  if (--profondeur > 0) return;
  verrou->unlock();
  verrou.reset();
}
