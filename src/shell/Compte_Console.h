// "tulm-nimbra --compte": the mail account written from a terminal or by a script.
#pragma once

#include <istream>
#include <ostream>

// Asks each field of the account and each SMTP setting on `entree`, one line each, the question
// and the current value (the default, kept by an empty line or the end of the input) written to
// `questions`; the password is never shown, and not echoed when standard input is a terminal.
// Checks the answers as a sending does; when they hold, writes the account file (owner only)
// and the settings and gives 0, else says why on `questions` and gives 78, writing nothing. An
// account file that cannot be read or written gives 1. Reads and writes UTF-8.
int Compte_Console(std::istream& entree, std::ostream& questions);
