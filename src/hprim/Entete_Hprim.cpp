/*
 * Builds the fixed-width HPRIM header line, loads and stores the sender's two parameters, and
 * normalises typed dates. The line starts as 255 blanks and each field is laid over it by
 * HPrim_Entete_Ajoute, which returns a changed copy, so the calls chain through `ligne`. For
 * dates, Date_Nettoie supplies missing separators, Date_Lit parses and checks the text, and
 * Date_Ecrite gives the final form.
 */
#include "hprim/Entete_Hprim.h"

#include "util/MedOutil.h"
#include "util/Options.h"

#include <QDate>

#include <algorithm>
#include <cstdio>
#include <optional>

// ---- The header line ----------------------------------------------------------------------

std::string HPrim_Entete_Ajoute(unsigned position, unsigned longueur, const std::string& ligne,
                                const std::string& valeur) {
  if (valeur.empty() || ligne.size() < Largeur_Entete) return ligne;
  std::string resultat = ligne;
  const std::size_t n = std::min<std::size_t>(longueur, valeur.size());
  // Two bounds apply: `n` keeps a value inside its own field, so a 50-character recipient laid at
  // 40 with width 40 stops before position 80, and the size test keeps the copy from running past
  // the line.
  for (std::size_t i = 0; i < n && position + i < resultat.size(); ++i)
    resultat[position + i] = valeur[i];
  return resultat;
}

namespace {

// Shared by the preview and the validated line, so both end with the same two codes.
std::string Entete_Termine(std::string ligne) {
  ligne = HPrim_Entete_Ajoute(120, 2, ligne, "00");
  return HPrim_Entete_Ajoute(122, 2, ligne, "03");
}

}  // namespace

std::string HPrim_Entete_Apercu(const std::string& expediteur, const std::string& destinataire) {
  std::string ligne(Largeur_Entete, ' ');
  ligne = HPrim_Entete_Ajoute(0, 40, ligne, expediteur);
  ligne = HPrim_Entete_Ajoute(40, 40, ligne, destinataire);
  return Entete_Termine(ligne);
}

std::string HPrim_Entete_Complet(const std::string& expediteur, const std::string& destinataire) {
  std::string ligne(Largeur_Entete, ' ');
  ligne = HPrim_Entete_Ajoute(0, 40, ligne, expediteur);
  ligne = HPrim_Entete_Ajoute(40, 40, ligne, destinataire);
  ligne = HPrim_Entete_Ajoute(80, 40, ligne, destinataire);
  return Entete_Termine(ligne);
}

// ---- The sender ----------------------------------------------------------------------------

Expediteur_Hprim Expediteur_Charge() {
  return {Opt_Charge(Fichier_Options(), "HPrim NumExp"),
          Opt_Charge(Fichier_Options(), "HPrim NomExp")};
}

void Expediteur_Sauve(const Expediteur_Hprim& expediteur) {
  Opt_Sauve(Fichier_Options(), "HPrim NumExp", expediteur.Numero);
  Opt_Sauve(Fichier_Options(), "HPrim NomExp", expediteur.Nom);
}

// ---- Dates --------------------------------------------------------------------------------

std::string Date_Ecrite(std::chrono::year_month_day date) {
  char texte[16];
  std::snprintf(texte, sizeof texte, "%02u/%02u/%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return texte;
}

namespace {

// A number of 1 to 4 digits at `pos`, which moves past it.
std::optional<int> Nombre_Lit(const std::string& texte, std::size_t& pos, int& chiffres) {
  int valeur = 0;
  chiffres = 0;
  // Stopping after four digits keeps `valeur` at 9999 at most, so it cannot overflow. A fifth
  // digit stays at `pos`, where the caller finds it instead of a separator or the end and refuses
  // the text.
  while (pos < texte.size() && texte[pos] >= '0' && texte[pos] <= '9' && chiffres < 4) {
    valeur = valeur * 10 + (texte[pos] - '0');
    ++chiffres;
    ++pos;
  }
  if (chiffres == 0) return std::nullopt;
  return valeur;
}

void Blancs_Passe(const std::string& texte, std::size_t& pos) {
  while (pos < texte.size() && texte[pos] == ' ') ++pos;
}

// The French short date: day "/" month, then "/" year or nothing (the current year), blanks
// allowed around. A year of one or two digits takes the century that puts it between 50 years
// before this year and 49 years after it (in 2025, "75" is 1975 and "74" is 2074).
std::optional<std::chrono::year_month_day> Date_Lit(const std::string& texte,
                                                    std::chrono::year_month_day aujourdhui) {
  std::size_t pos = 0;
  int chiffres = 0;
  Blancs_Passe(texte, pos);
  const auto jour = Nombre_Lit(texte, pos, chiffres);
  if (!jour || pos >= texte.size() || texte[pos++] != '/') return std::nullopt;
  const auto mois = Nombre_Lit(texte, pos, chiffres);
  if (!mois) return std::nullopt;
  const int annee_courante = static_cast<int>(aujourdhui.year());
  int annee = annee_courante;
  if (pos < texte.size() && texte[pos] == '/') {
    ++pos;
    const auto lue = Nombre_Lit(texte, pos, chiffres);
    if (!lue) return std::nullopt;
    annee = *lue;
    if (chiffres <= 2) {
      const int debut = annee_courante - 50;
      // In 2025 `debut` is 1975 and its century 1900: "80" gives 1980 and stays, while "30" gives
      // 1930, below 1975, and becomes 2030. `chiffres` holds the length of the year just read, so
      // "0030" skips this and means year 30.
      annee += debut - debut % 100;
      if (annee < debut) annee += 100;
    }
  }
  Blancs_Passe(texte, pos);
  // Anything left after the date refuses the whole text: "12/03/2024x" is not read as 12/03/2024.
  if (pos != texte.size() || annee < 1 || annee > 9999) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(annee),
                                         std::chrono::month(static_cast<unsigned>(*mois)),
                                         std::chrono::day(static_cast<unsigned>(*jour))};
  // Refuses a day its month does not have, such as 31/02/2025.
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

std::string Date_Nettoie(const std::string& texte, std::chrono::year_month_day aujourdhui) {
  std::string date = texte;
  if (date.find('/') == std::string::npos) {
    // The second position counts the slash just inserted, so the order matters: "05021975" becomes
    // "05/021975", then "05/02/1975". A lone "5" becomes "5//", which does not read and comes back
    // in that form.
    date.insert(std::min<std::size_t>(2, date.size()), "/");
    date.insert(std::min<std::size_t>(5, date.size()), "/");
  }
  const auto lue = Date_Lit(date, aujourdhui);
  return lue ? Date_Ecrite(*lue) : date;
}
