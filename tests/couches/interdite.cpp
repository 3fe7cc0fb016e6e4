// Must not build: util reaching up to the main window.
#include "shell/word.h"

int Sonde_Interdite() { return 0; }
