// The program's own options, taken before any window: "--verifier", "--help", "--version".
#pragma once

#include <optional>
#include <string>
#include <vector>

// The French usage text of "--help".
std::string Aide_Texte();

// The program's version and those of Qt and OpenSSL, one a line.
std::string Version_Texte();

// When the first parameter is one of the options, does what it asks (the check on a Qt core
// application of its own), writing UTF-8 on standard output, and gives the exit status; none
// for any other command line, which is then the program's usual one. `argc` and `argv` are
// main's.
std::optional<int> Option_Traite(const std::vector<std::string>& arguments, int argc, char** argv);
