#include "addressbook/Carnet_Lignes.h"

#include "util/MedOutil.h"
#include "util/Ordre.h"
#include "util/Verrou.h"

#include <QString>

#include <algorithm>

namespace {

// The identity first, then the address: compared whole, the "#" after a short name would sort
// it after the longer names that begin with it ("Jean-Pierre", "jean paul" before "Jean").
bool Avant(const std::string& a, const std::string& b) {
  // Two identities are equal here when neither precedes the other; only then do the addresses
  // decide. This keeps the comparison a strict ordering, as upper_bound requires.
  const std::string ia = Ligne_Identite(a), ib = Ligne_Identite(b);
  if (Texte_Precede(ia, ib)) return true;
  if (Texte_Precede(ib, ia)) return false;
  return Texte_Precede(Ligne_Adresse(a), Ligne_Adresse(b));
}

}  // namespace

std::string Fichier_Carnet() { return Dossier_Donnees() + "TulmCarnet.txt"; }

// Sorting is a by-product of inserting one line at a time, so the order in the file does not
// matter.
void Carnet_Lignes::Charge(const std::vector<std::string>& lignes) {
  lignes_.clear();
  for (const auto& ligne : lignes) Ajoute(ligne);
}

void Carnet_Lignes::Ajoute(const std::string& ligne) {
  // A binary search, as the list itself does: after a change in place the lines may no longer
  // be in order, and the new line still goes where the search lands.
  lignes_.insert(std::upper_bound(lignes_.begin(), lignes_.end(), ligne, Avant), ligne);
}

void Carnet_Lignes::Change(std::size_t index, const std::string& ligne) {
  // An index out of range throws std::out_of_range here, whereas Efface checks nothing.
  lignes_.at(index) = ligne;
}

void Carnet_Lignes::Efface(std::size_t index) {
  lignes_.erase(lignes_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool Carnet_Lignes::Contient_Adresse(const std::string& adresse) const {
  // The enclosing "#" signs prevent partial matches: "an@x" is not found in "Jean#jean@x#". Letter
  // case counts.
  const std::string cherche = "#" + adresse + "#";
  return std::any_of(lignes_.begin(), lignes_.end(),
                     [&](const std::string& l) { return l.find(cherche) != std::string::npos; });
}

bool Carnet_Lit(Carnet_Lignes& carnet) {
  // Taken before the existence test, so the test and the read happen under one lock.
  Verrou_Dossier verrou;
  if (!Fichier_Existe(Fichier_Carnet())) return false;
  carnet.Charge(Lignes_Lit_Toutes(Fichier_Carnet()));
  return true;
}

void Carnet_Ecrit(const Carnet_Lignes& carnet) {
  Verrou_Dossier verrou;
  Lignes_Ecrit(Fichier_Carnet(), carnet.Lignes());
}

std::string Ligne_Identite(const std::string& ligne) { return Champ_Extrait(ligne, '#', 0); }
std::string Ligne_Adresse(const std::string& ligne) { return Champ_Extrait(ligne, '#', 1); }

std::vector<std::string> Adresses_Selection(const std::string& selection) {
  std::vector<std::string> adresses;
  std::size_t debut = 0;
  while (debut < selection.size()) {
    // For "a@x;b@y" the first pass has fin = 3 and takes "a@x"; the second starts at 4, finds no
    // ";", and min turns npos into the size 7, giving "b@y".
    const auto fin = std::min(selection.find(';', debut), selection.size());
    if (fin == debut) break;
    adresses.push_back(selection.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return adresses;
}

bool Ligne_Choisie(const std::string& ligne, const std::string& selection) {
  for (const auto& adresse : Adresses_Selection(selection))
    if (ligne.find("#" + adresse + "#") != std::string::npos) return true;
  return false;
}

// "jean@x" becomes "jean#jean@x#".
std::string Ligne_Proposee(const std::string& adresse) {
  const auto arobase = adresse.find('@');
  const std::string identite = arobase == std::string::npos ? "" : adresse.substr(0, arobase);
  return identite + "#" + adresse + "#";
}

std::string Selection_Composee(const std::vector<std::string>& lignes,
                               const std::vector<bool>& cochees) {
  std::string selection;
  // Stops at the shorter of the two lists, so a line without a tick value counts as unticked.
  for (std::size_t i = 0; i < lignes.size() && i < cochees.size(); ++i) {
    if (!cochees[i]) continue;
    if (!selection.empty()) selection += ';';
    selection += Ligne_Adresse(lignes[i]);
  }
  return selection;
}

// The mark is drawn from x = 2 and is 16 wide, so 17 is its last column.
bool Clic_Zone_Coche(int x) { return x < 18; }

void Carnet_Enregistre(const std::string& entree) {
  Verrou_Dossier verrou;
  const std::string avant = Fichier_Lit(Fichier_Carnet());
  auto lignes = Lignes_Coupe_Toutes(avant);
  const QString cherchee = Texte_Qt(entree);
  if (std::none_of(lignes.begin(), lignes.end(), [&](const std::string& l) {
        return Texte_Qt(l).compare(cherchee, Qt::CaseInsensitive) == 0;
      }))
    lignes.push_back(entree);
  // A book already saved as it would be is left alone: a known correspondent costs no write
  // to disk.
  const std::string apres = Lignes_Joint(lignes);
  if (apres != avant) Fichier_Ecrit(Fichier_Carnet(), apres);
}
