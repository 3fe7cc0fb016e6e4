// The windows in an executable of their own, which this process becomes.
#include "shell/Fenetres.h"
#include "shell/Lancement.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Replaces the running process (same process id, parameters and environment) by the program
// `nom` of the executable's folder. Comes back only when that program cannot be started,
// giving why.
std::string Programme_Remplace(const char* nom, char** argv) {
  const QByteArray chemin =
      QFile::encodeName(QFileInfo(Executable_Chemin()).absolutePath() + '/' + QLatin1String(nom));
  execv(chemin.constData(), argv);
  return Texte_Depuis_Utf8(chemin.toStdString()) + " : " + std::strerror(errno);
}

}  // namespace

std::optional<int> Fenetres_Lance(char** argv, const std::vector<std::string>& arguments) {
  // Comes back only when the windows' executable cannot be started.
  const std::string erreur = Programme_Remplace(Fenetres_Programme, argv);
  Console_Ecrit("Les fenêtres de Tulm-Nimbra ne peuvent être chargées : " + erreur);
  if (arguments.empty()) return 1;
  return std::nullopt;
}
