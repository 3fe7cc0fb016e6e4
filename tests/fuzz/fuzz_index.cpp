// The certificate index "TulmCpsCertif.txt": the input as its bytes, each line read as a record,
// and the lines in the order the index is written in.
#include "Harnais.h"

#include "certtools/Index_Certificats.h"
#include "util/MedOutil.h"
#include "util/Ordre.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  std::vector<std::string> lignes = Lignes_Coupe(Entree_Texte(octets, taille));
  for (const std::string& ligne : lignes) {
    const Fiche_Certificat fiche = Fiche_Lit(ligne);
    if (std::count(ligne.begin(), ligne.end(), '\t') == 2)
      Exige(Fiche_Ligne(fiche) == ligne, "une ligne de trois champs se relit telle quelle");
  }
  std::vector<std::string> triees = lignes;
  Textes_Trie(triees);
  for (std::size_t i = 1; i < triees.size(); ++i)
    Exige(!Texte_Precede(triees[i], triees[i - 1]), "les lignes triées sont dans l'ordre");
  std::sort(lignes.begin(), lignes.end());
  std::sort(triees.begin(), triees.end());
  Exige(lignes == triees, "le tri garde chaque ligne");
  return 0;
}
