// The program's own options, taken before any window: "--verifier", "--certificats",
// "--compte", "--help" (also "-h" and "-?"), "--version".
#pragma once

#include <optional>
#include <string>
#include <vector>

// The parameters of a command line after the program's name, as the program's texts. Taken
// before Qt sees them: Qt would remove its own options ("-reverse", "-style X") from a path given
// without quotes. An empty first parameter is interactive mode: no parameters.
std::vector<std::string> Arguments_Lit(int argc, char** argv);

// The French usage text of "--help".
std::string Aide_Texte();

// The program's version and those of Qt, of its TLS library, of libcrypto and of the openssl tool
// beside the executable, one a line.
std::string Version_Texte();

// When the first parameter is one of the options, does what it asks (the check on a Qt core
// application of its own), writing UTF-8 on standard output, and gives the exit status; none
// for any other command line, which is then the program's usual one. `argc` and `argv` are
// main's.
std::optional<int> Option_Traite(const std::vector<std::string>& arguments, int argc, char** argv);
