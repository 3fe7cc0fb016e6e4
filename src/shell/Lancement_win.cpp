// The windows in the program's own executable.
#include "shell/Fenetres.h"
#include "shell/Lancement.h"

std::optional<int> Fenetres_Lance(char** argv, const std::vector<std::string>& arguments) {
  return Fenetres_Execute(argv[0], arguments);
}
