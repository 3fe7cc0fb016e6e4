// The address book without its window: the book file, its sorted lines, the addresses of a
// selection and which lines they tick.
//
// A book line is identity, "#", address, "#". Field 0 at "#" is the identity, field 1 the
// address, also for a line that lacks the final "#"; only the complete form is found by an
// address match, which looks for "#" + address + "#" inside the line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The book file, Dossier_Donnees() + "TulmCarnet.txt".
std::string Fichier_Carnet();

// The book lines in alphabetical order without regard to letter case (French collation, so
// "Émile" stands among the E), by identity, then by address. A line added lands at its sorted
// place; a line changed in place keeps its position until the lines are loaded again.
class Carnet_Lignes {
 public:
  const std::vector<std::string>& Lignes() const { return lignes_; }
  std::size_t Taille() const { return lignes_.size(); }
  bool Vide() const { return lignes_.empty(); }

  // Replaces every line by the given ones, each put at its sorted place.
  void Charge(const std::vector<std::string>& lignes);
  // Inserts one line at its sorted place (after the lines that compare equal to it).
  void Ajoute(const std::string& ligne);
  // Replaces the line at `index` where it stands; `index` must be below Taille().
  void Change(std::size_t index, const std::string& ligne);
  // Deletes the line at `index`; `index` must be below Taille().
  void Efface(std::size_t index);
  // True when some line holds "#" + address + "#".
  bool Contient_Adresse(const std::string& adresse) const;

 private:
  std::vector<std::string> lignes_;
};

// Loads the book file into the lines under the data-folder lock, every byte kept (a NUL
// included, so that writing the book back loses nothing). False, leaving the lines as they
// were, when the file does not exist; throws std::runtime_error when it cannot be read.
bool Carnet_Lit(Carnet_Lignes& carnet);

// Writes every line to the book file (atomically, under the data-folder lock), creating it.
// Throws std::runtime_error when it cannot be written; the old file then stays whole.
void Carnet_Ecrit(const Carnet_Lignes& carnet);

// Records a correspondent found by the send workflow: appends `entree` (identity "#" address,
// without the final "#") to the book file unless a line equal to it without regard to letter
// case is there, and saves the book in every case (every byte kept, as Carnet_Lit reads it),
// under the data-folder lock; a file that already holds those very bytes is not rewritten.
void Carnet_Enregistre(const std::string& entree);

// Field 0 and field 1 of a book line at "#".
std::string Ligne_Identite(const std::string& ligne);
std::string Ligne_Adresse(const std::string& ligne);

// The addresses of a selection: its fields at ";" in order, up to the first empty one.
std::vector<std::string> Adresses_Selection(const std::string& selection);

// True when the line holds "#" + one of the selection's addresses + "#".
bool Ligne_Choisie(const std::string& ligne, const std::string& selection);

// The line offered for an address missing from the book: the text before its first "@" (empty
// when it has none), "#", the address, "#".
std::string Ligne_Proposee(const std::string& adresse);

// The addresses (field 1) of the ticked lines in order, joined by ";" with none after the last.
// `cochees[i]` tells whether line i is ticked.
std::string Selection_Composee(const std::vector<std::string>& lignes,
                               const std::vector<bool>& cochees);

// True when a click at this horizontal position of the list (its own coordinates) falls in the
// check-mark area at the left edge of the rows.
bool Clic_Zone_Coche(int x);
