// The entry of the windows' executable, which tulm-nimbra becomes when a display is there.
#include "shell/Fenetres.h"
#include "shell/Options_Programme.h"

int main(int argc, char** argv) { return Fenetres_Execute(argv[0], Arguments_Lit(argc, argv)); }
