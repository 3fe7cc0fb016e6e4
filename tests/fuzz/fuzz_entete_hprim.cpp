// The HPRIM header: the input's line 1 as the sender's name (option file), line 2 as the
// recipient's identity (certificate), line 3 as a typed date.
#include "Harnais.h"

#include "hprim/Entete_Hprim.h"
#include "util/MedOutil.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace std::chrono;

void Ligne_Controle(const std::string& ligne) {
  // Checked first: substr throws when its start lies past the end, which would hide the broken
  // promise.
  Exige(ligne.size() == Largeur_Entete, "la ligne d'en-tête a 255 colonnes");
  Exige(ligne.substr(120, 4) == "0003", "les colonnes 121 à 124 portent 0003");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  std::vector<std::string> lignes = Lignes_Coupe(Entree_Texte(octets, taille));
  // Pads a short input with empty lines so that indexes 0 to 2 exist. It comes before the
  // references below, which a reallocation would leave dangling.
  lignes.resize(std::max<std::size_t>(lignes.size(), 3));
  const std::string& expediteur = lignes[0];
  const std::string& destinataire = lignes[1];

  Ligne_Controle(HPrim_Entete_Apercu(expediteur, destinataire));
  const std::string complet = HPrim_Entete_Complet(expediteur, destinataire);
  Ligne_Controle(complet);
  // Columns 41 to 80 against columns 81 to 120.
  Exige(complet.substr(40, 40) == complet.substr(80, 40), "le destinataire est écrit deux fois");

  // A fixed day, so that an input gives the same result whenever it is run again.
  const year_month_day aujourdhui{year(2027), January, day(3)};
  const std::string date = Date_Nettoie(lignes[2], aujourdhui);
  Exige(Date_Nettoie(date, aujourdhui) == date, "une date nettoyée le reste");
  return 0;
}
