// The one alphabetical order of the program's lists (the address book, the certificate index):
// French collation without regard to letter case, whatever the locale of the process, so
// "Émile" stands among the E and "émile" beside "Emile".
#pragma once

#include <string>

// True when `a` (program code page) sorts strictly before `b`.
bool Texte_Precede(const std::string& a, const std::string& b);
