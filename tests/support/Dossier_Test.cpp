/*
 * Builds a test's temporary program folder, keeps it in force from construction to destruction,
 * and joins file names to its path.
 */
#include "Dossier_Test.h"

#include "util/MedOutil.h"

#include <QDir>

#include <algorithm>
#include <stdexcept>
#include <vector>

Dossier_Test::Dossier_Test() {
  if (!dossier_.isValid() || !Outil_Place(dossier_.path()))
    throw std::runtime_error("test program folder");
  Dossier_Programme_Definit(Chemin());
}

Dossier_Test::~Dossier_Test() { Dossier_Programme_Definit({}); }

std::string Dossier_Test::Chemin() const {
  return Texte_Ansi(QDir::toNativeSeparators(dossier_.path())) + Separateur();
}

std::string Dossier_Test::operator/(const std::string& nom) const {
  std::string chemin = Chemin() + nom;
  // Only the appended name is converted: for "a/b" the range is the last three characters, so the
  // folder part stays exactly as Chemin() gave it.
  std::replace(chemin.end() - static_cast<std::ptrdiff_t>(nom.size()), chemin.end(), '/',
               Separateur());
  return chemin;
}

std::vector<std::string> Liste_QDir(const std::string& dossier) {
  std::vector<std::string> noms;
  for (const QString& nom :
       QDir(Chemin_Systeme(dossier)).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted))
    noms.push_back(Texte_Ansi(nom));
  return noms;
}
