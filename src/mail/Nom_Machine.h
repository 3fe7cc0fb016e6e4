// The machine's own name, as the mail announces it (EHLO, Message-Id).
#pragma once

#include <string>

// True for a fully qualified host name: two labels or more of letters, digits and inner
// hyphens (63 characters at most each, 253 in all), the last one not all digits, and not a
// name under "localhost" or "localdomain".
bool Nom_Qualifie(const std::string& nom);

// The machine's fully qualified name: its host name when qualified, else that name joined to
// the resolver's domain, else a name that its addresses resolve back to; empty when none is
// qualified. Looked up once per process.
std::string Nom_Machine();
