#include "Dossier_Test.h"

#include <QFile>

const char* const Outil_Fin_Ligne = "\n";

bool Outil_Place(const QString& dossier, const QString& outil) {
  const QString place = dossier + QStringLiteral("/openssl");
  QFile::remove(place);
  return QFile::link(outil, place);
}

QString Chemin_Hote(const QString& chemin) { return chemin; }
