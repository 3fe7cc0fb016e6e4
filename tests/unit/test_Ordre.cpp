#include "util/Ordre.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Textes = std::vector<std::string>;

struct Tri {
  const char* nom;
  Textes textes;
};
void PrintTo(const Tri& cas, std::ostream* os) { *os << cas.nom; }

class TextesTrie : public testing::TestWithParam<Tri> {};

// The one sort must give, byte for byte, what a stable sort with Texte_Precede gives.
TEST_P(TextesTrie, GivesTheStableSortOfTextePrecede) {
  Textes attendu = GetParam().textes;
  std::stable_sort(attendu.begin(), attendu.end(), Texte_Precede);
  Textes triees = GetParam().textes;
  Textes_Trie(triees);
  EXPECT_EQ(triees, attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, TextesTrie,
    testing::Values(
        Tri{"Nothing", {}}, Tri{"One", {"Zoé"}},
        Tri{"AccentsAmongTheirLetters", {"Zoé Martin", "Émile Martin", "Eric", "Ève", "alain"}},
        // Equal but for case: they keep their order, either way round.
        Tri{"CaseVariantsKeepTheirOrder",
            {"émile\tb", "Emile\ta", "EMILE\tc", "Émile\ta", "émile\ta"}},
        Tri{"EmptyTextsFirst", {"b", "", "a", "", "\x01"}},
        Tri{"IgnorableOnly", {"\x01", "\x02\x03", "", "a", "\x01"}},
        Tri{"UndefinedBytesOfTheCodePage",
            {"\x81z",
             "\x8D"
             "a",
             "a\x90", "A\x9D", "a"}},
        Tri{"IndexRecords",
            {"Jean Connu 10\tconnu10@x.fr\tindexe-10.cer",
             "Jean Connu 9\tconnu9@x.fr\tindexe-9.cer", "jean connu 9\tconnu9@x.fr\tindexe-9b.cer",
             "Nouveau 0\tnouveau-0@x.fr\tnouveau-0.cer",
             "Jean Connu 1\tconnu1@x.fr\tindexe-1.cer"}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(TextesTrie, ManyTextsOfFewLetters) {
  // Short texts of a small alphabet: many of them equal, or equal but for case or accent.
  const std::string lettres = "aAeEéÉèç \t";
  std::mt19937 hasard(12345);
  Textes textes;
  for (int i = 0; i < 2000; ++i) {
    std::string texte;
    for (int n = static_cast<int>(hasard() % 4); n > 0; --n)
      texte += lettres[hasard() % lettres.size()];
    textes.push_back(texte);
  }
  Textes attendu = textes;
  std::stable_sort(attendu.begin(), attendu.end(), Texte_Precede);
  Textes_Trie(textes);
  EXPECT_EQ(textes, attendu);
}

}  // namespace
