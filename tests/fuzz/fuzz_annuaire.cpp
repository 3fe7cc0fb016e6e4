// The directory: the input as one value of the answer, sorted as the search sorts it (one DER
// certificate of the address searched), as an attribute name, and as the address the search
// filter is made of.
#include "Harnais.h"

#include "certtools/CPS_Adresse.h"
#include "directory/TulmLdap1.h"

namespace {

bool Hexa(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// The value of the filter's "(mail=...)": no byte that the filter syntax reserves stands bare.
void Filtre_Controle(const std::string& adresse) {
  static const std::string vide = Filtre_Medecins("");
  const std::string filtre = Filtre_Medecins(adresse);
  const std::string debut = vide.substr(0, vide.size() - 2);
  Exige(filtre.starts_with(debut) && filtre.ends_with("))"), "le filtre garde sa forme");
  const std::string valeur = filtre.substr(debut.size(), filtre.size() - vide.size());
  for (std::size_t i = 0; i < valeur.size(); ++i) {
    const char c = valeur[i];
    Exige(c != '(' && c != ')' && c != '*' && c != '\0', "aucun octet réservé nu");
    if (c == '\\') {
      Exige(i + 2 < valeur.size() && Hexa(valeur[i + 1]) && Hexa(valeur[i + 2]),
            "une barre oblique inverse précède deux chiffres hexadécimaux");
      i += 2;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  const std::string valeur = Entree_Texte(octets, taille);
  Tri_Valeurs tri("jean.martin@medecin.mssante.fr");
  const bool gardee = tri.Garde(valeur);
  Exige(!gardee || Certificat_Der(valeur), "une valeur gardée est un certificat DER");
  Exige(tri.Au_Dela + tri.Trop_Grandes + tri.Illisibles + tri.Autre_Adresse == (gardee ? 0 : 1),
        "une valeur écartée l'est pour une raison");
  Exige(tri.Motif().empty() == gardee, "le motif dit ce qui est écarté");
  Certificat_Adresse(valeur);
  Attribut_Certificat(valeur);
  Filtre_Controle(valeur);
  return 0;
}
