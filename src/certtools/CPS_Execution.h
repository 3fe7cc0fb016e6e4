// Runs the openssl tool of the program folder, or another program, as a child process.
//
// A run waits for the child while letting window messages through (every 100 ms at most), and
// returns as soon as the child ends. The child's current folder is the data folder, its
// standard input is closed, what it writes on standard error is discarded, and its standard
// output is read while it runs, so a talkative child cannot stall; the first 5000 bytes are
// kept. A child still running when the wait fails (an error interrupts it) is killed before the
// run returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class QProcess;

struct Resultat_Execution {
  // -1 when the child did not run to its end under the run's control (it could not be started,
  // it died of a signal, or an error interrupted the wait); otherwise its exit code.
  std::int32_t Code = -1;
  // The first 5000 bytes of its standard output, up to a NUL byte, turned from the terminal's
  // encoding (UTF-8) into the program's code page.
  std::string Sortie;
};

// The words of an argument text: cut at blanks; a part in double quotes belongs to its word
// without the quotes, blanks included (so "a b" gives one word, and "" one empty word).
std::vector<std::string> Arguments_Coupe(const std::string& arguments);

// Runs the program with the words of the argument text, which does not begin with the
// program's own name. An unexpected error during the run shows "Erreur aléatoire ...
// recommencer ..." and gives -1; a program that cannot be started gives -1 and nothing shown.
Resultat_Execution Programme_Execute(const std::string& programme, const std::string& arguments);
Resultat_Execution Programme_Execute(const std::string& programme,
                                     const std::vector<std::string>& mots);

// Starts the process that the caller set up and waits until it runs. Windows now and then
// refuses to start a program that is there (a virus scanner holding a file just written; Wine
// under load says "Internal error"): nothing ran, so the start is tried again, twice at most,
// 100 ms apart. False when it did not start.
bool Processus_Demarre(QProcess& processus);

// Runs Dossier_Programme() + "openssl" ("openssl.exe" on Windows) in the data folder; the
// process's own current folder is left alone, so the relative paths of the caller keep their
// meaning. The word list form is for paths that must reach the tool as one word whatever they
// hold. Throws std::runtime_error when the data folder does not exist.
Resultat_Execution OpenSSL_Execute(const std::string& arguments);
// The tool's path: Dossier_Programme() + "openssl" ("openssl.exe" on Windows).
std::string OpenSSL_Chemin();
Resultat_Execution OpenSSL_Execute(const std::vector<std::string>& mots);
