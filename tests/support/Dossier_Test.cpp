#include "Dossier_Test.h"

#include "util/MedOutil.h"

#include <QFile>

#include <stdexcept>

Dossier_Test::Dossier_Test() {
  if (!dossier_.isValid() ||
      !QFile::link(QStringLiteral(TULM_OPENSSL), dossier_.filePath(QStringLiteral("openssl"))))
    throw std::runtime_error("test program folder");
  Dossier_Programme_Definit(Chemin());
}

Dossier_Test::~Dossier_Test() { Dossier_Programme_Definit({}); }

std::string Dossier_Test::Chemin() const { return Texte_Ansi(dossier_.path()) + "/"; }
