#include "Dossier_Test.h"

#include <QFile>

bool Outil_Place(const QString& dossier) {
  return QFile::link(QStringLiteral(TULM_OPENSSL), dossier + QStringLiteral("/openssl"));
}

QString Chemin_Hote(const QString& chemin) { return chemin; }
