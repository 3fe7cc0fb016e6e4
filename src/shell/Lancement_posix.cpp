// The windows in an executable of their own, which this process becomes.
#include "shell/Fenetres.h"
#include "shell/Lancement.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

std::optional<int> Fenetres_Lance(char** argv, const std::vector<std::string>& arguments) {
  // Comes back only when the windows' executable cannot be started.
  const std::string erreur = Programme_Remplace(Fenetres_Programme, argv);
  Console_Ecrit("Les fenêtres de Tulm-Nimbra ne peuvent être chargées : " + erreur);
  if (arguments.empty()) return 1;
  return std::nullopt;
}
