/*
 * Pins down a settings format of "[key] value" lines and the functions that read, save, prepare,
 * cache and check it. Apart from the last test, each one works on an o.ini in its own folder,
 * calls the function under test and compares the value read or the exact bytes of the file. The
 * Lecture table carries the reading rule, on which the tests for repeated keys, saves and
 * snapshots also rest. Inside an Options_Instantane reads come from a held copy, so the order of
 * writes and reads matters there.
 */
#include "Dossier_Test.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <gtest/gtest.h>

namespace {

struct Lecture {
  const char* nom;
  std::string contenu;
  std::string cle;
  std::string attendu;
};
// googletest finds this overload by argument type and prints the row's name in a failure instead
// of the object's bytes.
void PrintTo(const Lecture& cas, std::ostream* os) { *os << cas.nom; }

class OptCharge : public testing::TestWithParam<Lecture> {};

TEST_P(OptCharge, FollowsTheMatchingRule) {
  Dossier_Test dossier;
  Fichier_Ecrit(dossier / "o.ini", GetParam().contenu);
  EXPECT_EQ(Opt_Charge(dossier / "o.ini", GetParam().cle), GetParam().attendu);
}

// The value starts at a fixed offset from the start of the line: the length of "[K]" plus one. So
// "[K]valeur" gives "aleur", and "ab [K] valeur", cut at offset 4, gives "K] valeur". The label
// must open the line or follow a blank. The explicit length 16 carries the text past its embedded
// NUL.
INSTANTIATE_TEST_SUITE_P(
    Cas, OptCharge,
    testing::Values(Lecture{"WellFormedLine", "[HPrim NomExp] Dr Martin\r\n", "HPrim NomExp",
                            "Dr Martin"},
                    Lecture{"TrailingBlankKept", "[K] v \r\n", "K", "v "},
                    Lecture{"NoBlankLosesACharacter", "[K]valeur\r\n", "K", "aleur"},
                    Lecture{"LabelOnly", "[K]\r\n", "K", ""},
                    Lecture{"LastWordOfAnotherKey", "[HPrim NomExp] x\r\n", "NomExp", ""},
                    Lecture{"OtherLetterCase", "[hprim nomexp] x\r\n", "HPrim NomExp", ""},
                    Lecture{"RightAfterACharacter", "x[K] v\r\n", "K", ""},
                    Lecture{"AfterABlankCutFromTheStart", "ab [K] valeur\r\n", "K", "K] valeur"},
                    Lecture{"FirstOfTwo", "[K] 1\r\n[K] 2\r\n", "K", "1"},
                    Lecture{"LoneLfAndNoFinalLineEnd", "[A] a\n[K] fin", "K", "fin"},
                    Lecture{"NulEndsTheFile", std::string("[A] a\r\n\0[K] v\r\n", 16), "K", ""},
                    Lecture{"LooksLikeAnIniFile", "[Section]\r\nK=v\r\n", "K", ""}),
    [](const auto& info) { return std::string(info.param.nom); });

// The keys that Opt_Charge would read from their first line only, and every line it matches.
TEST(ClesRepetees, EveryLineTheReadingRuleMatches) {
  Dossier_Test dossier;
  const std::string f = dossier / "o.ini";
  // The file does not exist yet: that counts as no repeated key, not as an error.
  EXPECT_TRUE(Cles_Repetees(f).empty());
  Fichier_Ecrit(f,
                "[Smtp Port] 25\r\n[HPrim NomExp] Labo\r\n[NomExp] x\r\n[Smtp Port] 2525\r\n"
                "note [Smtp Port] 26\r\n[HPrim NomExp]\n[Ldap Port] 389\r\n[Smtp port] 27\r\n");
  const auto repetees = Cles_Repetees(f);
  ASSERT_EQ(repetees.size(), 2u);
  EXPECT_EQ(repetees[0].Cle, "Smtp Port");
  EXPECT_EQ(repetees[0].Lignes, (std::vector<std::size_t>{1, 4, 5}));
  EXPECT_EQ(repetees[1].Cle, "HPrim NomExp");
  EXPECT_EQ(repetees[1].Lignes, (std::vector<std::size_t>{2, 6}));
}

TEST(OptSauve, ReplacesTheFirstOrAppends) {
  Dossier_Test dossier;
  const std::string f = dossier / "o.ini";
  EXPECT_EQ(Opt_Charge(f, "K"), "");
  Opt_Sauve(f, "K", "1");
  EXPECT_EQ(Fichier_Lit(f), "[K] 1\r\n");
  Fichier_Ecrit(f, "commentaire\r\n[K] 1\r\n[K] 2\r\n");
  // An empty value keeps the label and its blank, and the second [K] line stays as it was.
  Opt_Sauve(f, "K", "");
  EXPECT_EQ(Fichier_Lit(f), "commentaire\r\n[K] \r\n[K] 2\r\n");
  // The emptied first line decides; the reading does not fall through to "2".
  EXPECT_EQ(Opt_Charge(f, "K"), "");
  Opt_Sauve(f, "HPrim NomExp", "Laboratoire Médical");
  EXPECT_EQ(Opt_Charge(f, "HPrim NomExp"), "Laboratoire Médical");
}

// The new text of several keys, for a write together with another file: the file itself is not
// touched.
TEST(OptPrepare, SetsEveryKeyAndWritesNothing) {
  Dossier_Test dossier;
  const std::string f = dossier / "o.ini";
  Fichier_Ecrit(f, "[HPrim NomExp] Labo\r\n[Smtp Port] 25\r\n");
  // "Smtp Port" is replaced where it stands, "Smtp Securite" is added at the end.
  const Fichier_Nouveau nouveau = Opt_Prepare(f, {{"Smtp Port", "587"}, {"Smtp Securite", "SSL"}});
  EXPECT_EQ(nouveau.Chemin, f);
  EXPECT_EQ(nouveau.Octets, "[HPrim NomExp] Labo\r\n[Smtp Port] 587\r\n[Smtp Securite] SSL\r\n");
  EXPECT_FALSE(nouveau.Prive);
  EXPECT_EQ(Fichier_Lit(f), "[HPrim NomExp] Labo\r\n[Smtp Port] 25\r\n");
}

// A run works with the settings it first read: another writer's change waits for the next run,
// the run's own saves are seen, and the file gets them whole.
TEST(OptionsInstantane, ReadOnceSavesKeptThenReadAgain) {
  Dossier_Test dossier;
  const std::string f = dossier / "o.ini";
  Fichier_Ecrit(f, "[A] 1\r\n[B] 1\r\n");
  {
    const Options_Instantane reglages;
    EXPECT_EQ(Opt_Charge(f, "A"), "1");
    Fichier_Ecrit(f, "[A] 2\r\n[B] 2\r\n");
    {
      // A nested snapshot neither reads the file again nor, when it ends, drops the outer one's
      // copy: B still reads "1" afterwards.
      const Options_Instantane imbrique;
      EXPECT_EQ(Opt_Charge(f, "A"), "1");
    }
    EXPECT_EQ(Opt_Charge(f, "B"), "1");
    // The save starts from the file as it is now, so the other writer's A and B survive; the copy
    // is then renewed, and A reads "2".
    Opt_Sauve(f, "C", "3");
    EXPECT_EQ(Opt_Charge(f, "C"), "3");
    EXPECT_EQ(Opt_Charge(f, "A"), "2");
  }
  EXPECT_EQ(Fichier_Lit(f), "[A] 2\r\n[B] 2\r\n[C] 3\r\n");
  Fichier_Ecrit(f, "[A] 4\r\n");
  EXPECT_EQ(Opt_Charge(f, "A"), "4");
}

TEST(Reglages, DefaultWhenMissingOrEmpty) {
  Dossier_Test dossier;
  EXPECT_EQ(Reglage_Lit("Smtp Port", "25"), "25");
  // The key is now present but empty, which must give the default just as a missing key does.
  Opt_Sauve(Fichier_Options(), "Smtp Port", "");
  EXPECT_EQ(Reglage_Lit("Smtp Port", "25"), "25");
  Opt_Sauve(Fichier_Options(), "Smtp Port", "2525");
  EXPECT_EQ(Reglage_Lit("Smtp Port", "25"), "2525");
}

}  // namespace
