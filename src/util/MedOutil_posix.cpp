// Platform routines of POSIX systems: the executable's path and its replacement, the terminal,
// and the files of a folder through readdir.
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Whether QDir::Files | QDir::Hidden keeps the entry. The type that readdir gives spares a stat
// of every plain file; QDir keeps a link to a FIFO or a device as it keeps one to a file.
bool Entree_Fichier(int dossier, const dirent& entree) {
  unsigned char type = entree.d_type;
  struct stat etat;
  if (type == DT_UNKNOWN) {
    if (fstatat(dossier, entree.d_name, &etat, AT_SYMLINK_NOFOLLOW) != 0) return false;
    type = S_ISREG(etat.st_mode) ? DT_REG : S_ISLNK(etat.st_mode) ? DT_LNK : DT_UNKNOWN;
  }
  if (type == DT_REG) return true;
  return type == DT_LNK && fstatat(dossier, entree.d_name, &etat, 0) == 0 && !S_ISDIR(etat.st_mode);
}

bool Ascii(const char* nom) {
  for (; *nom; ++nom)
    if (static_cast<unsigned char>(*nom) >= 0x80) return false;
  return true;
}

}  // namespace

std::vector<std::string> Fichiers_Dossier(const std::string& dossier) {
  std::vector<std::string> noms;
  const std::unique_ptr<DIR, int (*)(DIR*)> flux(
      opendir(QFile::encodeName(Chemin_Systeme(dossier)).constData()), closedir);
  if (!flux) return noms;
  while (const dirent* entree = readdir(flux.get())) {
    // QDir leaves out a name that is no valid UTF-8, and decodes the others its own way.
    if (!Ascii(entree->d_name)) return Fichiers_Dossier_Qt(dossier);
    if (Entree_Fichier(dirfd(flux.get()), *entree)) noms.emplace_back(entree->d_name);
  }
  return noms;
}

bool Entree_Terminal() { return isatty(0) != 0; }

void Echo_Terminal(bool muet) {
  termios reglage;
  if (tcgetattr(0, &reglage) != 0) return;
  if (muet)
    reglage.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  else
    reglage.c_lflag |= ECHO;
  tcsetattr(0, TCSANOW, &reglage);
}

QString Executable_Chemin() {
  char chemin[4096];
  const ssize_t n = readlink("/proc/self/exe", chemin, sizeof chemin);
  return n > 0 ? QFile::decodeName(QByteArray(chemin, static_cast<int>(n))) : QString();
}

std::string Programme_Remplace(const char* nom, char** argv) {
  const QByteArray chemin =
      QFile::encodeName(QFileInfo(Executable_Chemin()).absolutePath() + '/' + QLatin1String(nom));
  execv(chemin.constData(), argv);
  return Texte_Depuis_Utf8(chemin.toStdString()) + " : " + std::strerror(errno);
}

bool Processus_Vivant(std::int64_t pid) {
  if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

const char* Fin_Ligne_Systeme() { return "\n"; }
