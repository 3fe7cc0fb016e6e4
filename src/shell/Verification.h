// The check mode, "tulm-nimbra --verifier [command file or file to send]": everything a sending
// needs, checked the way a sending uses it, without sending anything and without changing any
// file (no response line, no journal line, no index, no address book, no lock file).
#pragma once

#include <functional>
#include <string>
#include <vector>

// Runs the checks in order and hands each line to `sortie` as soon as it is known: "OK",
// "ATTENTION" or "ÉCHEC", a TAB, what was checked and what was found (program code page). The
// program folder and the openssl tool; the settings; the account; the SMTP server up to RCPT
// TO, then RSET and QUIT; the authorities for the recipients; the directory (its TLS
// certificate, an anonymous bind); with a command file or a file (`arguments` as the command
// line gives them): the file, the correspondent, a certificate the sending would use, from the
// index or else from the directory, each judged as the sending judges it (dates, usages, chain
// and revocation; Aptitude_Juge). Gives 0 when no line says "ÉCHEC", else the exit
// status of the first one (66, 67, 69, 75, 76, 77, 78 as a sending would end, 1 otherwise).
// Needs a Qt application object; messages of the routines it calls go to standard error.
int Verification_Lance(const std::vector<std::string>& arguments,
                       const std::function<void(const std::string&)>& sortie);
