// A command line run without a display: the intake and the send workflow with nobody in front
// of the screen, on Qt Core alone (no window is built, nothing is painted). Messages go through
// the seam in force (standard error in the program), the address is asked on a terminal when
// there is one, and an HPRIM header cannot be validated.
#pragma once

#include <string>
#include <vector>

// Runs the command line's parameters (after the program's name; none for interactive mode,
// which ends at once) and gives the exit status, as the main window would end the same run.
int Console_Execute(const std::vector<std::string>& arguments);
