/*
 * Supplies the Linux side of the tests' platform helpers: the tool is placed as a symbolic link,
 * and open sockets are counted through /proc.
 */
#include "Annuaire_Test.h"
#include "Dossier_Test.h"
#include "Processus_Test.h"

#include <QFile>

const char* const Outil_Fin_Ligne = "\n";

bool Outil_Place(const QString& dossier, const QString& outil) {
  const QString place = dossier + QStringLiteral("/openssl");
  QFile::remove(place);
  return QFile::link(outil, place);
}

QString Chemin_Hote(const QString& chemin) { return chemin; }

Fichier_Tenu::Fichier_Tenu(const std::string&) {}
Fichier_Tenu::~Fichier_Tenu() = default;

int Sockets_Ouverts() {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code erreur;
    // Socket links read "socket:[...]"; a descriptor already closed gives an empty path and is not
    // counted.
    if (std::filesystem::read_symlink(fd.path(), erreur).string().starts_with("socket:")) ++n;
  }
  return n;
}

int Processus_Termine(int resultat) { return resultat; }
