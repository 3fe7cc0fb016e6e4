// How a run that may show windows gets them (platform code, one file per platform).
//
// On Linux tulm-nimbra, on Qt Core alone, becomes the windows' executable beside it; on Windows
// the one windowed executable runs them itself.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Runs the program with its windows, given main's argv and the parameters read from it, and
// gives the exit status; nothing when the windows cannot be had and the run goes on in the
// console (a command line still runs there; the interactive mode gives status 1).
std::optional<int> Fenetres_Lance(char** argv, const std::vector<std::string>& arguments);
