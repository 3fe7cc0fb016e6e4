#include "util/Options.h"

#include "util/MedOutil.h"
#include "util/Verrou.h"

#include <QString>

#include <algorithm>
#include <map>
#include <vector>

namespace {

bool Ligne_Correspond(const std::string& ligne, const std::string& etiquette) {
  return (" " + ligne).find(" " + etiquette) != std::string::npos;
}

// The files read while an Options_Instantane lives, by path.
int instantanes = 0;
std::map<std::string, std::vector<std::string>> gardees;

std::vector<std::string> Lignes_Options(const std::string& fichier) {
  if (instantanes == 0) return Lignes_Lit(fichier);
  const auto trouvee = gardees.find(fichier);
  if (trouvee != gardees.end()) return trouvee->second;
  // The right side is evaluated first, so a read that throws leaves no empty entry behind.
  return gardees[fichier] = Lignes_Lit(fichier);
}

}  // namespace

std::string Opt_Charge(const std::string& fichier, const std::string& cle) {
  return Opt_Lit(Lignes_Options(fichier), cle);
}

std::string Opt_Lit(const std::vector<std::string>& lignes, const std::string& cle) {
  const std::string etiquette = "[" + cle + "]";
  for (const auto& ligne : lignes)
    if (Ligne_Correspond(ligne, etiquette))
      return ligne.size() > etiquette.size() ? ligne.substr(etiquette.size() + 1) : std::string();
  return {};
}

namespace {

// Replaces the first line that matches the key by "[key] value", or appends it.
void Ligne_Remplace(std::vector<std::string>& lignes, const std::string& cle,
                    const std::string& valeur) {
  const std::string etiquette = "[" + cle + "]";
  auto it = std::find_if(lignes.begin(), lignes.end(),
                         [&](const std::string& l) { return Ligne_Correspond(l, etiquette); });
  if (it != lignes.end())
    *it = etiquette + " " + valeur;
  else
    lignes.push_back(etiquette + " " + valeur);
}

}  // namespace

void Opt_Sauve(const std::string& fichier, const std::string& cle, const std::string& valeur) {
  Verrou_Dossier verrou;
  auto lignes = Lignes_Lit(fichier);
  Ligne_Remplace(lignes, cle, valeur);
  Lignes_Ecrit(fichier, lignes);
  if (instantanes > 0) gardees[fichier] = std::move(lignes);
}

Fichier_Nouveau Opt_Prepare(const std::string& fichier,
                            const std::vector<std::pair<std::string, std::string>>& valeurs) {
  auto lignes = Lignes_Lit(fichier);
  for (const auto& [cle, valeur] : valeurs) Ligne_Remplace(lignes, cle, valeur);
  return {fichier, Lignes_Joint(lignes)};
}

std::vector<Cle_Repetee> Cles_Repetees(const std::string& fichier) {
  return Cles_Repetees(Lignes_Options(fichier));
}

std::vector<Cle_Repetee> Cles_Repetees(const std::vector<std::string>& lignes) {
  std::vector<std::string> cles;
  for (const auto& ligne : lignes) {
    const auto fin = ligne.find(']');
    if (ligne.starts_with('[') && fin != std::string::npos &&
        std::find(cles.begin(), cles.end(), ligne.substr(1, fin - 1)) == cles.end())
      cles.push_back(ligne.substr(1, fin - 1));
  }
  std::vector<Cle_Repetee> repetees;
  for (const auto& cle : cles) {
    Cle_Repetee repetee{cle, {}};
    for (std::size_t i = 0; i < lignes.size(); ++i)
      if (Ligne_Correspond(lignes[i], "[" + cle + "]")) repetee.Lignes.push_back(i + 1);
    if (repetee.Lignes.size() > 1) repetees.push_back(std::move(repetee));
  }
  return repetees;
}

Options_Instantane::Options_Instantane() { ++instantanes; }

Options_Instantane::~Options_Instantane() {
  if (--instantanes == 0) gardees.clear();
}

std::string Fichier_Options() { return Dossier_Donnees() + "TulmNimbra.ini"; }

std::string Reglage_Lit(const std::string& cle, const std::string& defaut) {
  const std::string valeur = Opt_Charge(Fichier_Options(), cle);
  return valeur.empty() ? defaut : valeur;
}

// toUInt refuses "12a" and "-5", while "70000" is read but fails the range test; all three give
// -1.
int Port_Lit(const std::string& valeur, int defaut) {
  const QString texte = Texte_Qt(valeur).trimmed();
  if (texte.isEmpty()) return defaut;
  bool ok = false;
  const uint port = texte.toUInt(&ok);
  return ok && port > 0 && port <= 65535 ? static_cast<int>(port) : -1;
}

int Reglage_Port(const std::string& cle, int defaut) {
  return Port_Lit(Opt_Charge(Fichier_Options(), cle), defaut);
}

std::string Port_Refus(const std::string& cle, const std::string& valeur) {
  return "Réglage \"" + cle + "\" invalide : \"" + valeur + "\" (un nombre de 1 à 65535).";
}

std::string Port_Refus(const std::string& cle) {
  return Port_Refus(cle, Opt_Charge(Fichier_Options(), cle));
}
