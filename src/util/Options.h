// Option files: one setting a line, "[" + key + "]", one blank, the value.
//
// There are no sections, no "=" and no comments; lines that are not settings are kept as they
// are. A line matches a key when " [key]" occurs in " " + line (exact case): the tag stands at
// the start of the line or right after a blank. Each call reads the file again, but while an
// Options_Instantane lives.
#pragma once

#include "util/MedOutil.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The value of the first matching line: that line without its first (length of tag + 1)
// characters, counted from the start of the line. Empty when the file or the key is missing.
std::string Opt_Charge(const std::string& fichier, const std::string& cle);

// The same value from the lines of an option file already read.
std::string Opt_Lit(const std::vector<std::string>& lignes, const std::string& cle);

// Replaces the first matching line by "[key] value", or appends it; saves the file (creating
// it) under the data-folder lock. Throws std::runtime_error when the file cannot be written.
void Opt_Sauve(const std::string& fichier, const std::string& cle, const std::string& valeur);

// The option file's new text with each key of `valeurs` set as Opt_Sauve sets it, for a write
// together with other files (Fichiers_Ecrit); nothing is written. Hold the data-folder lock
// from before this call to the end of the write; a living Options_Instantane does not see it.
// Throws std::runtime_error when the file cannot be read.
Fichier_Nouveau Opt_Prepare(const std::string& fichier,
                            const std::vector<std::pair<std::string, std::string>>& valeurs);

// A key that several lines of an option file match: Opt_Charge reads the first of them and never
// sees the others.
struct Cle_Repetee {
  std::string Cle;
  std::vector<std::size_t> Lignes;  // the numbers (from 1) of the lines that match it, in order
};

// The keys that lines beginning with "[key]" give and that more than one line matches (as
// Opt_Charge matches a key), in the order of their first line; none when the file is missing.
// Throws std::runtime_error when it cannot be read.
std::vector<Cle_Repetee> Cles_Repetees(const std::string& fichier);

// The same keys from the lines of an option file already read.
std::vector<Cle_Repetee> Cles_Repetees(const std::vector<std::string>& lignes);

// While one lives (nested ones count as one), an option file is read once, at its first read:
// the reads give the settings as they were then, and Opt_Sauve keeps what it writes. A run of
// the program holds one, so that it works with one set of settings, read once.
class Options_Instantane {
 public:
  Options_Instantane();
  ~Options_Instantane();
  Options_Instantane(const Options_Instantane&) = delete;
  Options_Instantane& operator=(const Options_Instantane&) = delete;
};

// The program's own option file, Dossier_Donnees() + "TulmNimbra.ini".
std::string Fichier_Options();

// A setting of the option file with its default: an absent or empty value gives the default.
// Settings beyond the HPRIM ones: "Smtp Port", "Ldap Serveur", "Ldap Port", "Cle Compte",
// "Alphabet Compte".
std::string Reglage_Lit(const std::string& cle, const std::string& defaut);

// A port setting: the number of the value (blanks around it ignored), `defaut` when absent or
// empty; -1 when the value is not a number from 1 to 65535.
int Reglage_Port(const std::string& cle, int defaut);

// A port's text: its number (blanks around it ignored), `defaut` when empty; -1 when it is not a
// number from 1 to 65535.
int Port_Lit(const std::string& valeur, int defaut);

// The sentence that names a port setting holding such a value: the option file's, or `valeur`.
std::string Port_Refus(const std::string& cle);
std::string Port_Refus(const std::string& cle, const std::string& valeur);
