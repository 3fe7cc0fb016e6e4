// The program's windows live in a module of their own, beside the executable, which the program
// loads only when a display is there: a run without one never loads Qt Widgets or Qt Gui.
#pragma once

#include <string>
#include <vector>

// The module's entry, exported as Fenetres_Symbole: runs the program with its windows
// (interactive mode or a command line's parameters, after the program's name) and gives the
// exit status. `programme` is the program's own argv[0].
using Fenetres_Entree = int(char* programme, const std::vector<std::string>& arguments);

inline constexpr char Fenetres_Module[] = "tulm-fenetres";
inline constexpr char Fenetres_Symbole[] = "Tulm_Fenetres";
