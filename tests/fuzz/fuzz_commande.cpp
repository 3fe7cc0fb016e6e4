// The command line and the command file: the input as the text of "TulmCommande.txt", and cut at
// its NUL bytes as the parameters the system hands the program.
#include "Harnais.h"

#include "shell/Deroulement_Envoi.h"
#include "shell/Options_Programme.h"
#include "util/MedOutil.h"

#include <QDir>

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  const std::string texte = Entree_Texte(octets, taille);

  Commande_Lue commande;
  if (Commande_Fichier_Lit(texte, commande)) {
    // The length 3 is needed: built from the bare literal, the string would stop before its NUL
    // and that byte would go unchecked.
    Exige(commande.Correspondant.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
          "le correspondant est une ligne entière");
    Exige(commande.Fichier_Envoi.empty() ||
              QDir::isAbsolutePath(Chemin_Systeme(commande.Fichier_Envoi)),
          "le fichier à envoyer est un chemin absolu");
  } else {
    // The structure was fresh before the call, so a refusal that had already filled one of these
    // fields shows here.
    Exige(!commande.Commande_Lue && commande.Correspondant.empty(),
          "un fichier de moins de deux lignes ne change rien");
  }

  std::vector<std::string> parametres{"tulm-nimbra"};
  // The bound includes texte.size(), so an empty input still gives one empty parameter, and "a"
  // followed by a NUL gives "a" and then an empty one.
  for (std::size_t debut = 0; debut <= texte.size();) {
    const std::size_t fin = std::min(texte.find('\0', debut), texte.size());
    parametres.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  std::vector<char*> argv;
  // The pointers are taken once parametres is complete: a later push_back could move the strings.
  for (std::string& p : parametres) argv.push_back(p.data());
  argv.push_back(nullptr);
  const std::vector<std::string> arguments =
      Arguments_Lit(static_cast<int>(parametres.size()), argv.data());
  const Commande_Lue lue = Commande_Lit(arguments);
  Exige(lue.Interactif == arguments.empty(), "sans paramètre, le mode interactif");
  return 0;
}
