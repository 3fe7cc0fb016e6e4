// The lock file on Windows: QLockFile, whose holder is known by its process id.
#include "util/Verrou.h"

#include "util/MedOutil.h"

#include <QLockFile>
#include <QThread>

#include <memory>

namespace {
constexpr unsigned long Pause_Essai_Ms = 5;
}  // namespace

std::function<void()> Verrou_Fichier_Prend(const std::string& chemin) {
  auto verrou = std::make_shared<QLockFile>(Chemin_Systeme(chemin));
  // A lock is stale only when its holder has died (QLockFile checks the process); a long
  // operation of a living holder is waited for.
  verrou->setStaleLockTime(0);
  // QLockFile's own wait doubles its pause after each try, up to seconds: with many copies
  // taking the lock for a few milliseconds each, a waiter would sleep on long after it was free.
  while (!verrou->tryLock(0)) {
    if (verrou->error() != QLockFile::LockFailedError) return {};
    QThread::msleep(Pause_Essai_Ms);
  }
  return [verrou] { verrou->unlock(); };
}
