// The one alphabetical order of the program's lists (the address book, the certificate index):
// French collation without regard to letter case, whatever the locale of the process, so
// "Émile" stands among the E and "émile" beside "Emile".
#pragma once

#include <string>
#include <vector>

// True when `a` (program code page) sorts strictly before `b`.
bool Texte_Precede(const std::string& a, const std::string& b);

// Sorts the texts as std::stable_sort with Texte_Precede does (texts that neither precedes keep
// their order), each text turned for the collation once rather than at every comparison.
void Textes_Trie(std::vector<std::string>& textes);
