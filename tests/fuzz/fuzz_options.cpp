// The option file "TulmNimbra.ini": the input as its bytes, read for every setting of the
// program, the ports and the SMTP security as their readers take them, and its repeated keys.
#include "Harnais.h"

#include "mail/Smtp.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <vector>

namespace {

// The keys looked up by name in each input; a setting missing from this list is not read by the
// harness.
const char* const Cles[] = {"HPrim NumExp",
                            "HPrim NomExp",
                            "HPrim Entete",
                            "Smtp Port",
                            "Ldap Serveur",
                            "Ldap Port",
                            "Cle Compte",
                            "Alphabet Compte",
                            "Smtp Securite",
                            "Smtp Certificat AC",
                            "Smime Chiffre",
                            "Fenetres",
                            "Smtp Authentification",
                            "Smime Autorites",
                            "Smime Revocation",
                            "Ldap Securite",
                            "Ldap Certificat AC",
                            "Certificat Laboratoire",
                            "Smime Signature",
                            "Smtp Certificat Client",
                            "Fenetres Delai"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  const std::vector<std::string> lignes = Lignes_Coupe(Entree_Texte(octets, taille));
  for (const char* cle : Cles) {
    // Each value goes through both readers, whatever its key, so the port reader also meets texts
    // meant for other settings.
    const std::string valeur = Opt_Lit(lignes, cle);
    const int port = Port_Lit(valeur, 25);
    // The result 0 is refused like 65536: a caller needs to test for -1 alone.
    Exige(port == -1 || (port >= 1 && port <= 65535), "un port est -1 ou de 1 à 65535");
    Smtp_Securite securite = Smtp_Securite::Aucune;
    // Neither the result nor securite is checked: this call only has to survive whatever text it
    // gets.
    Securite_Lit(valeur, securite);
  }
  // This pass takes the lines alone, without the keys of Cles.
  for (const Cle_Repetee& repetee : Cles_Repetees(lignes)) {
    Exige(repetee.Lignes.size() > 1, "une clé répétée l'est au moins deux fois");
    // Line numbers count from 1: with three lines, 1 to 3 pass while 0 or 4 aborts.
    for (const std::size_t numero : repetee.Lignes)
      Exige(numero >= 1 && numero <= lignes.size(), "les numéros de ligne sont ceux du fichier");
  }
  return 0;
}
