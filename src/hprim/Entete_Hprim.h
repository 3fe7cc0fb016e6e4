// The HPRIM header without its window: the 255-column first line and the clean-up of the two
// date fields.
#pragma once

#include <chrono>
#include <string>

// ---- The header line ----------------------------------------------------------------------

// The first header line is exactly this long; its trailing blanks are kept.
constexpr unsigned Largeur_Entete = 255;

// A copy of `ligne` in which the first min(longueur, length of valeur) characters of `valeur`
// replace those from column position + 1 (position counts from 0); characters past the end of
// the line are dropped. `ligne` unchanged when `valeur` is empty or the line is shorter than
// 255 characters.
std::string HPrim_Entete_Ajoute(unsigned position, unsigned longueur, const std::string& ligne,
                                const std::string& valeur);

// The line shown when the window opens: the sender in columns 1 to 40, the recipient in 41 to
// 80, "00" in 121-122 and "03" in 123-124, blanks elsewhere (each value cut to its columns).
std::string HPrim_Entete_Apercu(const std::string& expediteur, const std::string& destinataire);

// The validated line: as the preview, with the recipient again in columns 81 to 120.
std::string HPrim_Entete_Complet(const std::string& expediteur, const std::string& destinataire);

// ---- The sender ----------------------------------------------------------------------------

// The sender's parameters of the header, "HPrim NumExp" and "HPrim NomExp" of the option file.
struct Expediteur_Hprim {
  std::string Numero;
  std::string Nom;
};

// Reads them (a missing one reads empty); Expediteur_Sauve stores them (a missing one is added).
// Errors of the option file throw.
Expediteur_Hprim Expediteur_Charge();
void Expediteur_Sauve(const Expediteur_Hprim& expediteur);

// ---- Dates --------------------------------------------------------------------------------

// A date written as two-digit day, "/", two-digit month, "/", four-digit year.
std::string Date_Ecrite(std::chrono::year_month_day date);

// The clean-up of a date field when the focus leaves it. A text without "/" first gets one as
// its 3rd character and one as its 6th (appended when too short: an empty text becomes "//").
// The result is then read as a French short date (day/month/year); when it reads it comes back
// as Date_Ecrite writes it, otherwise unchanged. `aujourdhui` settles a missing or two-digit
// year.
std::string Date_Nettoie(const std::string& texte, std::chrono::year_month_day aujourdhui);
