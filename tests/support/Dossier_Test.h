// A fresh program folder for one test: a temporary folder holding a link named "openssl" to
// the system tool, put in force as Dossier_Programme() for the test's lifetime.
#pragma once

#include <QTemporaryDir>

#include <string>

class Dossier_Test {
 public:
  Dossier_Test();
  ~Dossier_Test();
  // The folder with a trailing separator, as Dossier_Programme() gives it.
  std::string Chemin() const;
  // Dossier_Programme() + name.
  std::string operator/(const std::string& nom) const { return Chemin() + nom; }

 private:
  QTemporaryDir dossier_;
};
