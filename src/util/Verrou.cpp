#include "util/Verrou.h"

#include "util/MedOutil.h"

#include <QLockFile>
#include <QThread>

#include <stdexcept>

namespace {
constexpr unsigned long Pause_Essai_Ms = 5;
// One lock file for the process; nested holders only count.
int profondeur = 0;
std::unique_ptr<QLockFile> verrou;
}  // namespace

Verrou_Dossier::Verrou_Dossier() {
  if (profondeur++ > 0) return;
  verrou = std::make_unique<QLockFile>(Chemin_Systeme(Dossier_Donnees() + "TulmNimbra.lock"));
  // A lock is stale only when its holder has died (QLockFile checks the process); a long
  // operation of a living holder is waited for.
  verrou->setStaleLockTime(0);
  // QLockFile's own wait doubles its pause after each try, up to seconds: with many copies
  // taking the lock for a few milliseconds each, a waiter would sleep on long after it was free.
  while (!verrou->tryLock(0)) {
    if (verrou->error() != QLockFile::LockFailedError) {
      verrou.reset();
      profondeur = 0;
      throw std::runtime_error("Impossible de verrouiller le dossier des données " +
                               Dossier_Donnees());
    }
    QThread::msleep(Pause_Essai_Ms);
  }
}

Verrou_Dossier::~Verrou_Dossier() {
  if (--profondeur > 0) return;
  verrou->unlock();
  verrou.reset();
}
