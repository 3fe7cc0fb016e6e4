// The program with its windows: the desktop's seam, the main window and its event loop.
//
// On Linux they live in an executable of their own, tulm-nimbra-fenetres, which tulm-nimbra
// becomes (same process) when a display is there: a run without one never loads Qt Widgets or
// Qt Gui.
#pragma once

#include <string>
#include <vector>

// The name of the windows' executable in the program folder.
inline constexpr char Fenetres_Programme[] = "tulm-nimbra-fenetres";

// Runs the program with its windows (interactive mode for no parameters, else a command
// line's parameters as main reads them) and gives the exit status. `programme` is argv[0].
int Fenetres_Execute(char* programme, const std::vector<std::string>& arguments);
