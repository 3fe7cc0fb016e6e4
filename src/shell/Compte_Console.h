// "tulm-nimbra --compte": the mail account written from a terminal or by a script.
#pragma once

#include <istream>
#include <ostream>

// Asks each field of the account and each SMTP setting on `entree` (the laboratory certificate's
// password only when its file is given), one line each, the question
// and the current value (the default, kept by an empty line) written to `questions`; the
// password is never shown, and not echoed when standard input is a terminal, whose state is
// given back on every way out, Ctrl-C included. An answer holding a control character is asked
// again on a terminal, and gives 78 through a pipe. Checks the answers as a sending does; when
// they hold, writes the account file (owner only) and the settings, both or neither, and gives
// 0, else says why on `questions` and gives 78. An input that ends before the last answer, or
// files that cannot be read or written, give 1. Whatever does not give 0 writes nothing. Reads
// and writes UTF-8.
int Compte_Console(std::istream& entree, std::ostream& questions);
