// The address book "TulmCarnet.txt": the input as its bytes (a NUL kept, as the book keeps it),
// the lines loaded at their sorted places, their fields, and the selection made of them.
#include "Harnais.h"

#include "addressbook/Carnet_Lignes.h"
#include "util/MedOutil.h"
#include "util/Ordre.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  Carnet_Lignes carnet;
  carnet.Charge(Lignes_Coupe_Toutes(Entree_Texte(octets, taille)));
  const std::vector<std::string>& lignes = carnet.Lignes();
  for (std::size_t i = 1; i < lignes.size(); ++i)
    Exige(!Texte_Precede(Ligne_Identite(lignes[i]), Ligne_Identite(lignes[i - 1])),
          "les lignes sont dans l'ordre des identités");
  for (const std::string& ligne : lignes) {
    const std::string adresse = Ligne_Adresse(ligne);
    if (ligne == Ligne_Identite(ligne) + "#" + adresse + "#")
      Exige(carnet.Contient_Adresse(adresse), "une ligne complète se trouve par son adresse");
    if (adresse.find('#') == std::string::npos)
      Exige(Ligne_Adresse(Ligne_Proposee(adresse)) == adresse, "la ligne proposée porte l'adresse");
  }
  const std::string selection = Selection_Composee(lignes, std::vector<bool>(lignes.size(), true));
  for (const std::string& ligne : lignes) Ligne_Choisie(ligne, selection);
  return 0;
}
