/*
 * Checks the text, code page, path and file helpers by what they return, throw and leave on disk.
 * Tables of named cases feed the parameterised tests, and simple tests cover the rest. File tests
 * work inside a Dossier_Test, which is also the program folder in force when it is the last one
 * made, so the order in which two of them are declared matters. Program strings hold code page
 * bytes: accented literals are compared as such, and go through Texte_Utf8 or Chemin_Systeme where
 * UTF-8 or a Qt path is needed.
 */
#include "Dossier_Test.h"
#include "util/MedOutil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A path of the test with the platform's separator, as the program builds its own.
std::string Natif(const std::string& chemin) {
  // Where the separator is already "/", the path comes back unchanged.
  return Caractere_Remplace(chemin, '/', Separateur());
}

struct Champ {
  const char* nom;
  std::string texte;
  char separateur;
  // Counted from 0: in "a\tb\tc" field 2 is "c" and field 3 is past the end.
  std::uint16_t numero;
  std::string attendu;
};
// GoogleTest finds this overload through the argument's type and prints the case's name in place
// of the structure's raw bytes.
void PrintTo(const Champ& cas, std::ostream* os) { *os << cas.nom; }

class ChampExtrait : public testing::TestWithParam<Champ> {};

TEST_P(ChampExtrait, GivesTheField) {
  const auto& c = GetParam();
  EXPECT_EQ(Champ_Extrait(c.texte, c.separateur, c.numero), c.attendu);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, ChampExtrait,
    testing::Values(Champ{"FirstOfThree", "a\tb\tc", '\t', 0, "a"},
                    Champ{"LastOfThree", "a\tb\tc", '\t', 2, "c"},
                    Champ{"AfterTheLast", "a\tb\tc", '\t', 3, ""},
                    Champ{"NoSeparator0", "abc", '\t', 0, "abc"},
                    Champ{"NoSeparator1", "abc", '\t', 1, ""}, Champ{"EmptyText", "", '#', 0, ""},
                    Champ{"EmptyFieldInTheMiddle", "a##b", '#', 1, ""},
                    Champ{"FinalSeparator", "Jean#j@x.fr#", '#', 2, ""},
                    Champ{"LineWithoutFinalHash", "Jean#j@x.fr", '#', 1, "j@x.fr"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Texte, WidthPadsOrCuts) {
  EXPECT_EQ(Texte_Largeur("abc", 10), "abc       ");
  EXPECT_EQ(Texte_Largeur("abcdefghijkl", 10), "abcdefghij");
  EXPECT_EQ(Texte_Largeur("", 10), std::string(10, ' '));
  // Width 0 cuts everything: the result has exactly the width asked for, whatever the text.
  EXPECT_EQ(Texte_Largeur("abc", 0), "");
}

TEST(Texte, UppercaseLeavesAccents) {
  EXPECT_EQ(Texte_Majuscules("Microsoft word é"), "MICROSOFT WORD é");
}

TEST(Texte, AlsoRemovesWhatRemovalsBringTogether) {
  // Taking "ab" out of the middle of "aabb" leaves a new "ab", which must go too; a single pass
  // would return "ab".
  EXPECT_EQ(Texte_Retire("ab", "aabb"), "");
  EXPECT_EQ(Texte_Retire("\r", "a\rb\r"), "ab");
  // An empty pattern matches everywhere, so it has to leave the text alone.
  EXPECT_EQ(Texte_Retire("", "abc"), "abc");
  EXPECT_EQ(Caractere_Remplace("12/05/2026 10:20", '/', '-'), "12-05-2026 10:20");
}

struct Coupe {
  const char* nom;
  std::string texte;
  // The lines without their ends; an end that closes the text opens no further line.
  std::vector<std::string> lignes;
};
void PrintTo(const Coupe& cas, std::ostream* os) { *os << cas.nom; }

class LignesCoupe : public testing::TestWithParam<Coupe> {};

// One expectation serves three routes: splitting, normalising in memory, and reading from a file.
// Lignes_Joint closes every line with CR LF, the last one included, so "a\rb\nc" comes out of the
// last two as "a\r\nb\r\nc\r\n".
TEST_P(LignesCoupe, SplitsAtLineEnds) {
  EXPECT_EQ(Lignes_Coupe(GetParam().texte), GetParam().lignes);
  EXPECT_EQ(Lignes_Normalise(GetParam().texte), Lignes_Joint(GetParam().lignes));
  Dossier_Test dossier;
  Fichier_Ecrit(dossier / "t.txt", GetParam().texte);
  EXPECT_EQ(Texte_Lit(dossier / "t.txt"), Lignes_Joint(GetParam().lignes));
}

// CR LF counts as one end, but LF CR as two: in "a\n\rb" the LF closes "a" and the CR closes an
// empty line. The NUL case passes its length, 9, because a string built from the bare literal
// would stop at the NUL and never show what follows it.
INSTANTIATE_TEST_SUITE_P(
    Cas, LignesCoupe,
    testing::Values(Coupe{"Empty", "", {}}, Coupe{"crlf", "a\r\nb\r\n", {"a", "b"}},
                    Coupe{"LoneCrAndLoneLf", "a\rb\nc", {"a", "b", "c"}},
                    Coupe{"LfCrMakesTwoEnds", "a\n\rb", {"a", "", "b"}},
                    Coupe{"FinalEmptyLine", "a\r\n\r\n", {"a", ""}},
                    Coupe{"NulEndsTheText", std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.nom); });

// The same nine bytes as in the NUL case above: here the NUL is an ordinary byte inside the second
// line, and the third line is kept.
TEST(LignesCoupe, SplitAllKeepsTheBytesAfterANul) {
  EXPECT_EQ(Lignes_Coupe_Toutes(std::string("a\r\nb\0c\r\nd", 9)),
            (std::vector<std::string>{"a", std::string("b\0c", 3), "d"}));
}

TEST(Fichiers, TextReadInChunksKeepsACrLfSpanningTwoChunks) {
  Dossier_Test dossier;
  // With 1048575 letters, the CR is the last byte of the first 1 MiB and the LF the first byte of
  // the next. Taken as two separate ends, they would add an empty line before "b".
  const std::string debut((1 << 20) - 1, 'a');
  Fichier_Ecrit(dossier / "grand.txt", debut + "\r\nb\nc");
  EXPECT_EQ(Texte_Lit(dossier / "grand.txt"), debut + "\r\nb\r\nc\r\n");
}

// Every byte that is a control character in Windows-1252, or becomes one in UTF-8, is a blank;
// the printable bytes of 0x80 to 0x9F (the euro sign, the ellipsis) and TAB, CR, LF stay.
TEST(CodePage, PrintableTextKeepsOnlyPrintableBytes) {
  std::string controles, imprimables = "\t\r\n";
  // The counter is an int: an unsigned char would wrap from 255 to 0 and never end the loop. The
  // bytes from 0x80 up are compared through it too, since a signed char would hold them as
  // negative numbers.
  for (int octet = 0; octet < 256; ++octet) {
    const char c = static_cast<char>(octet);
    const bool controle = (octet < 0x20 && c != '\t' && c != '\r' && c != '\n') || octet == 0x7F ||
                          octet == 0x81 || octet == 0x8D || octet == 0x8F || octet == 0x90 ||
                          octet == 0x9D;
    (controle ? controles : imprimables) += c;
  }
  // One blank for each byte, so the text keeps its length.
  EXPECT_EQ(Texte_Imprimable(controles), std::string(controles.size(), ' '));
  EXPECT_EQ(Texte_Imprimable(imprimables), imprimables);
  // 35 in all: the 32 codes below 0x20 less TAB, CR and LF, then 0x7F, then the five bytes listed
  // from 0x81 to 0x9D. This guards the test's own sorting of the bytes.
  EXPECT_EQ(controles.size(), 32u - 3u + 1u + 5u);
  // What the journal and the terminal get: no C1 control in the UTF-8 text.
  const QString utf8 =
      QString::fromStdString(Texte_Utf8(Texte_Imprimable(controles + imprimables)));
  // The test is made on decoded characters, since in UTF-8 the bytes 0x80 to 0x9F also occur
  // inside printable characters.
  for (const QChar c : utf8)
    EXPECT_FALSE(c.category() == QChar::Other_Control && c != '\t' && c != '\r' && c != '\n')
        << std::hex << static_cast<int>(c.unicode());
}

TEST(CodePage, RoundTripThroughUtf8AndQt) {
  std::string tous;
  // Starts at 1; the NUL is tried below, between two copies of this text.
  for (int c = 1; c < 256; ++c) tous += static_cast<char>(c);
  EXPECT_EQ(Texte_Depuis_Utf8(Texte_Utf8(tous)), tous);
  EXPECT_EQ(Texte_Ansi(Texte_Qt(tous)), tous);
  // Byte by byte, as the whole text through UTF-8.
  EXPECT_EQ(Texte_Qt(tous + '\0' + tous), QString::fromStdString(Texte_Utf8(tous + '\0' + tous)));
  // In the code page "é" is 0xE9 and "€" is 0x80; they become two and three bytes of UTF-8.
  EXPECT_EQ(Texte_Utf8("é€"), "\xC3\xA9\xE2\x82\xAC");
  // A character that the code page lacks, and a broken sequence, become "?".
  EXPECT_EQ(Texte_Depuis_Utf8("a\xE4\xB8\xAD"
                              "b\xC3"),
            "a?b?");
}

TEST(Dossiers, ForceCreatesOnlyTheMissingFolders) {
  Dossier_Test dossier;
  const std::string cible = dossier / Natif("@Certificats/sous/");
  Dossiers_Force(cible);
  EXPECT_TRUE(Dossier_Existe(cible));
  // A second call on a folder that exists must be harmless.
  Dossiers_Force(cible);
  EXPECT_TRUE(Dossier_Existe(cible));
  // The last component of a path without a final separator is not created.
  Dossiers_Force(dossier / Natif("a/b"));
  EXPECT_TRUE(Dossier_Existe(dossier / "a"));
  EXPECT_FALSE(Dossier_Existe(dossier / Natif("a/b")));
  // The final separator counts as a level: going up from /x/y/, the first level drops it and the
  // second drops y. "x/y" has a single separator, so level 2 leaves nothing.
  EXPECT_EQ(Chemin_Niveau(Natif("/x/y/"), 2), Natif("/x"));
  EXPECT_EQ(Chemin_Niveau(Natif("x/y"), 2), "");
}

// What the data-folder file beside the executable gives. In the texts "{tmp}" stands for a
// temporary folder, "{programme}" for the program folder and "{maison}" for the home folder.
struct Cas_Donnees {
  const char* nom;
  std::optional<std::string> fichier;  // the file's text; none: no file
  // A variable with no value is unset for the case; one with an empty text is set to nothing. The
  // two are distinct inputs.
  std::vector<std::pair<const char*, std::optional<std::string>>> variables;
  std::string attendu;  // the folder ("/" the platform's separator), or a part of the error
  bool erreur = false;
};
void PrintTo(const Cas_Donnees& cas, std::ostream* os) { *os << cas.nom; }

class DossierDonnees : public testing::TestWithParam<Cas_Donnees> {
 protected:
  // Sets a variable for the test's lifetime, or unsets it.
  void Variable(const char* nom, const std::optional<std::string>& valeur) {
    // The old value is saved before the change, with "was not set" kept apart from "was empty".
    // Only the name's pointer is stored, so it must outlive the fixture, as the literals in the
    // cases do.
    anciennes_.emplace_back(nom, qEnvironmentVariableIsSet(nom)
                                     ? std::optional<QByteArray>(qgetenv(nom))
                                     : std::nullopt);
    if (valeur)
      qputenv(nom, Chemin_Systeme(Remplace(*valeur)).toLocal8Bit());
    else
      qunsetenv(nom);
  }
  ~DossierDonnees() override {
    // Undone from last to first, so a variable changed twice ends with the value it had before the
    // first change.
    for (auto it = anciennes_.rbegin(); it != anciennes_.rend(); ++it)
      it->second ? (void)qputenv(it->first, *it->second) : (void)qunsetenv(it->first);
  }
  // Each value ends with a separator, added by hand for the home folder, and loses it here because
  // the texts write their own: "{tmp}/xdg" gets one separator, not two. The search starts again
  // from the beginning after each replacement, so a value must not contain its own marker.
  std::string Remplace(std::string texte) const {
    for (const auto& [motif, valeur] :
         {std::pair<std::string, std::string>{"{tmp}", temporaire.Chemin()},
          {"{programme}", programme.Chemin()},
          {"{maison}", Texte_Ansi(QDir::homePath()) + Separateur()}})
      for (auto p = texte.find(motif); p != std::string::npos; p = texte.find(motif))
        texte.replace(p, motif.size(), valeur.substr(0, valeur.size() - 1));
    return texte;
  }

  // Members are built in the order they are declared. With these two swapped, this folder would be
  // the program folder, and the file written in the other would not be read.
  Dossier_Test temporaire;
  Dossier_Test programme;  // the last made is the program folder in force

 private:
  std::vector<std::pair<const char*, std::optional<QByteArray>>> anciennes_;
};

TEST_P(DossierDonnees, IsNamedByTheFileBesideTheExecutable) {
  const auto& c = GetParam();
  for (const auto& [nom, valeur] : c.variables) Variable(nom, valeur);
  // The file is UTF-8, as the system's tools write it; "{bom}" its byte order mark.
  if (c.fichier) {
    std::string octets = Texte_Utf8(Remplace(*c.fichier));
    // Put in after the conversion: before it, the mark's three bytes would be taken for three code
    // page characters and encoded again.
    if (octets.starts_with("{bom}")) octets.replace(0, 5, "\xEF\xBB\xBF");
    Fichier_Ecrit(programme / Fichier_Donnees_Nom, octets);
  }
  if (c.erreur) {
    // Caught by hand because the message matters: it must name the variable or the mistake.
    try {
      Dossier_Donnees_Nom();
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.attendu), std::string::npos) << e.what();
    }
    // The call that makes the folder must fail as well, not fall back on another place.
    EXPECT_THROW(Dossier_Donnees(), std::runtime_error);
    return;
  }
  EXPECT_EQ(Dossier_Donnees_Nom(), Natif(Remplace(c.attendu)));
}

// The ":-" default serves for an empty variable as well as an unset one; without a default, an
// unset variable is an error. A percent sign that encloses no variable name stays: "50% du
// lot/%/x" is kept whole. In the byte order mark case the mark, the comment and the blank line are
// passed over, the next line loses its outer blanks, and the line after it is ignored. A relative
// path starts from the program folder, and "sous/.." is resolved although "sous" is not there.
INSTANTIATE_TEST_SUITE_P(
    Cas, DossierDonnees,
    testing::Values(
        Cas_Donnees{"NoFileIsTheProgramFolder", std::nullopt, {}, "{programme}/"},
        Cas_Donnees{"XdgSet",
                    "${XDG_DATA_HOME:-~/.local/share}/tulm-nimbra\n",
                    {{"XDG_DATA_HOME", "{tmp}/xdg"}},
                    "{tmp}/xdg/tulm-nimbra/"},
        Cas_Donnees{"XdgUnsetIsTheHomeDefault",
                    "${XDG_DATA_HOME:-~/.local/share}/tulm-nimbra",
                    {{"XDG_DATA_HOME", std::nullopt}},
                    "{maison}/.local/share/tulm-nimbra/"},
        Cas_Donnees{"XdgEmptyIsTheHomeDefault",
                    "${XDG_DATA_HOME:-~/.local/share}/tulm-nimbra",
                    {{"XDG_DATA_HOME", ""}},
                    "{maison}/.local/share/tulm-nimbra/"},
        Cas_Donnees{"LocalAppData",
                    "%LOCALAPPDATA%/Tulm-Nimbra\r\n",
                    {{"LOCALAPPDATA", "{tmp}/Local"}},
                    "{tmp}/Local/Tulm-Nimbra/"},
        Cas_Donnees{"ProgramData",
                    "%ProgramData%/Tulm-Nimbra",
                    {{"ProgramData", "{tmp}/Donnees communes"}},
                    "{tmp}/Donnees communes/Tulm-Nimbra/"},
        Cas_Donnees{"RelativeToTheProgramFolder", "sous/../données", {}, "{programme}/données/"},
        Cas_Donnees{"ByteOrderMarkCommentsBlanks",
                    "{bom}# Dossier des données\r\n\r\n  {tmp}/d  \r\n{tmp}/ignoré\r\n",
                    {},
                    "{tmp}/d/"},
        Cas_Donnees{"PercentOfThePath", "{tmp}/50% du lot/%/x", {}, "{tmp}/50% du lot/%/x/"},
        Cas_Donnees{"UnsetVariable",
                    "%TULM_ABSENTE%/x",
                    {{"TULM_ABSENTE", std::nullopt}},
                    "TULM_ABSENTE",
                    true},
        Cas_Donnees{"UnsetVariableWithoutDefault",
                    "${TULM_ABSENTE}/x",
                    {{"TULM_ABSENTE", std::nullopt}},
                    "TULM_ABSENTE",
                    true},
        Cas_Donnees{"UnclosedBrace", "${XDG_DATA_HOME/x", {}, "accolade", true},
        Cas_Donnees{"NoFolderNamed", "# rien\r\n\r\n", {}, "ne nomme aucun dossier", true}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Dossiers, DataFolderIsMadeWithItsParentsAndHoldsTheLaboratoryFiles) {
  Dossier_Test temporaire;
  Dossier_Test programme;
  const std::string donnees = temporaire / Natif("a/b/Tulm-Nimbra/");
  Fichier_Ecrit(programme / Fichier_Donnees_Nom, donnees);
  EXPECT_EQ(Dossier_Donnees_Nom(), donnees);
  // Asking for the name makes nothing on disk; the folder appears with Dossier_Donnees below.
  EXPECT_FALSE(Dossier_Existe(donnees));
  EXPECT_EQ(Dossier_Donnees(), donnees);
  EXPECT_TRUE(Dossier_Existe(donnees));
  EXPECT_EQ(Chemin_Reglage("autorites.pem"), donnees + "autorites.pem");
  // Read once: the file changed under a running program is not seen, a new program folder is.
  Fichier_Ecrit(programme / Fichier_Donnees_Nom, temporaire / "autre");
  EXPECT_EQ(Dossier_Donnees(), donnees);
  // Setting the program folder drops the remembered answer, even when the path is the same.
  // "autre" was written without a final separator and comes back with one.
  Dossier_Programme_Definit(programme.Chemin());
  EXPECT_EQ(Dossier_Donnees(), temporaire / Natif("autre/"));
}

TEST(Fichiers, AtomicWrite) {
  Dossier_Test dossier;
  const std::string chemin = dossier / "é.txt";
  Lignes_Ecrit(chemin, {"un", "", "deux"});
  EXPECT_EQ(Fichier_Lit(chemin), "un\r\n\r\ndeux\r\n");
  // Looked up through Qt with the Unicode name, to show that the code page byte of "é" became the
  // real character on disk.
  EXPECT_TRUE(QFile::exists(dossier.Chemin().c_str() + QStringLiteral("\u00e9.txt")));
  Fichier_Ecrit(chemin, "secret", true);
  EXPECT_EQ(Fichier_Lit(chemin), "secret");
  // A file that cannot be written throws and leaves nothing half-written.
  EXPECT_THROW(Fichier_Ecrit(dossier / "absent/x.txt", "x"), std::runtime_error);
  EXPECT_TRUE(Fichier_Efface(chemin));
  // The second call finds nothing to erase and says so without throwing.
  EXPECT_FALSE(Fichier_Efface(chemin));
  // A missing file reads as no lines, not as an error.
  EXPECT_TRUE(Lignes_Lit(chemin).empty());
}

// Files replaced together: when one cannot be written, or renamed once the first is replaced,
// none is replaced and nothing is left beside them.
enum class Echec_Second { Dossier, Dossier_Absent, Tenu };

struct Cas_Ensemble {
  const char* nom;
  bool premier_existe;  // the first file was there before
  Echec_Second echec;   // a folder in place of the second file, its folder missing, or the
                        // second held open by another program
};
void PrintTo(const Cas_Ensemble& cas, std::ostream* os) { *os << cas.nom; }

class Fichiers_Ensemble : public testing::TestWithParam<Cas_Ensemble> {
 protected:
  Dossier_Test dossier;

  // Hidden entries are included so that a temporary file left under a hidden name would show.
  // Sorting by name lets two listings be compared directly.
  QStringList Entrees() const {
    return QDir(Chemin_Systeme(dossier.Chemin()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }
};

TEST_P(Fichiers_Ensemble, NoneIsReplacedWhenOneCannotBe) {
  const Cas_Ensemble& cas = GetParam();
  const std::string premier = dossier / "a.ini";
  const std::string second =
      dossier / (cas.echec == Echec_Second::Dossier_Absent ? Natif("absent/b.ini") : "b.ini");
  if (cas.premier_existe) Fichier_Ecrit(premier, "ancien");
  if (cas.echec == Echec_Second::Dossier) QDir().mkdir(Chemin_Systeme(second));
  if (cas.echec == Echec_Second::Tenu) Fichier_Ecrit(second, "b ancien");
  // Must live until the end of the test, so that the second file is still held during the write.
  const Fichier_Tenu tenu(second);
  // Where renaming over an open file succeeds, the failure cannot be provoked, and the case is
  // skipped.
  if (cas.echec == Echec_Second::Tenu && !tenu.Tenu())
    GTEST_SKIP() << "an open file stops no rename here";
  // Taken once the scene is set and just before the write: any entry added or lost by the failed
  // call shows in the comparison at the end.
  const QStringList avant = Entrees();
  EXPECT_THROW(Fichiers_Ecrit({{premier, "nouveau", true}, {second, "b"}}), std::runtime_error);
  EXPECT_EQ(Fichier_Existe(premier), cas.premier_existe);
  // Fichier_Lit gives an empty text for a missing file, so this holds for both starting states;
  // the line above tells missing from empty.
  EXPECT_EQ(Fichier_Lit(premier), cas.premier_existe ? "ancien" : "");
  if (cas.echec == Echec_Second::Tenu) {
    EXPECT_EQ(Fichier_Lit(second), "b ancien");
  }
  EXPECT_EQ(Entrees(), avant);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Fichiers_Ensemble,
    testing::Values(
        Cas_Ensemble{"OldFirstAndAFolderInPlaceOfTheSecond", true, Echec_Second::Dossier},
        Cas_Ensemble{"NewFirstAndAFolderInPlaceOfTheSecond", false, Echec_Second::Dossier},
        Cas_Ensemble{"OldFirstAndTheSecondsFolderMissing", true, Echec_Second::Dossier_Absent},
        // The rename of the second fails after the first's: the first gets its bytes back, or
        // goes.
        Cas_Ensemble{"OldFirstPutBackWhenTheSecondIsHeldOpen", true, Echec_Second::Tenu},
        Cas_Ensemble{"NewFirstRemovedWhenTheSecondIsHeldOpen", false, Echec_Second::Tenu}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Fichiers, TogetherBothAreReplaced) {
  Dossier_Test dossier;
  Fichier_Ecrit(dossier / "a.ini", "ancien");
  // The second file did not exist: a group may replace one file and create another.
  Fichiers_Ecrit({{dossier / "a.ini", "nouveau", true}, {dossier / "b.ini", "b"}});
  EXPECT_EQ(Fichier_Lit(dossier / "a.ini"), "nouveau");
  EXPECT_EQ(Fichier_Lit(dossier / "b.ini"), "b");
}

// ---- What stands at a path ---------------------------------------------------------------
// Links, FIFOs and devices: test_MedOutil_posix.cpp.

enum class Sorte { Fichier, Dossier, Rien };

struct Cas_Chemin {
  const char* nom;
  Sorte sorte;
  bool fichier;  // Fichier_Existe
  bool occupe;   // Chemin_Occupe
  bool efface;   // Fichier_Efface
};
void PrintTo(const Cas_Chemin& cas, std::ostream* os) { *os << cas.nom; }

class Chemin_Special : public testing::TestWithParam<Cas_Chemin> {
 protected:
  Dossier_Test dossier;

  // For Rien nothing is made, and the path returned names nothing in the fresh folder.
  std::string Fabrique(Sorte sorte) {
    const std::string chemin = dossier / "x";
    if (sorte == Sorte::Fichier) Fichier_Ecrit(chemin, "x");
    if (sorte == Sorte::Dossier) QDir().mkdir(Chemin_Systeme(chemin));
    return chemin;
  }
};

TEST_P(Chemin_Special, OnlyARegularFileIsAFile) {
  const Cas_Chemin& cas = GetParam();
  const std::string chemin = Fabrique(cas.sorte);
  EXPECT_EQ(Fichier_Existe(chemin), cas.fichier);
  EXPECT_EQ(Chemin_Occupe(chemin), cas.occupe);
  EXPECT_EQ(Fichier_Efface(chemin), cas.efface);
  // Checked after the erasure: a path stays occupied only if it was and could not be erased. The
  // folder gives true and not false, so it remains; the file gives true and not true, so it is
  // gone.
  EXPECT_EQ(Chemin_Occupe(chemin), cas.occupe && !cas.efface);
}

INSTANTIATE_TEST_SUITE_P(Cas, Chemin_Special,
                         testing::Values(Cas_Chemin{"File", Sorte::Fichier, true, true, true},
                                         Cas_Chemin{"Folder", Sorte::Dossier, false, true, false},
                                         Cas_Chemin{"Nothing", Sorte::Rien, false, false, false}),
                         [](const auto& info) { return std::string(info.param.nom); });

// The listing keeps what QDir keeps, in the same order: files, a hidden one included, and no
// folder.
TEST(Dossiers, FilesListedAsQDirListsThem) {
  Dossier_Test dossier;
  // The final separator is needed twice: for Dossiers_Force to make "d" itself, and for the names
  // appended to it below.
  const std::string d = dossier / Natif("d/");
  Dossiers_Force(d);
  for (const char* nom : {"a.cer", ".cache.cer", "b"}) Fichier_Ecrit(d + nom, "x");
  QDir().mkdir(Chemin_Systeme(d + "sous"));

  const std::vector<std::string> attendu = Liste_QDir(d);
  // Pins the reference first: two empty lists would agree and prove nothing. Four entries are
  // made, and the folder is the one left out.
  EXPECT_EQ(attendu.size(), 3u);
  EXPECT_EQ(Fichiers_Dossier(d), attendu);
  EXPECT_TRUE(Fichiers_Dossier(dossier / "absent/").empty());
}

// Names beyond ASCII made through Qt: one of the code page, one of Unicode beyond it, one with
// a byte order mark.
TEST(Dossiers, UnicodeNamesAsQDirGivesThem) {
  Dossier_Test dossier;
  const std::string d = dossier / Natif("d/");
  Dossiers_Force(d);
  const QDir qdir(Chemin_Systeme(d));
  for (const QString& nom : {QStringLiteral("\u00c9mile \u00e9.cer"), QStringLiteral("\u4e2d.cer"),
                             QStringLiteral("\ufeffbom.cer"), QStringLiteral("a.cer")}) {
    // Created through Qt because a program string, in the code page, cannot hold every one of
    // these names.
    QFile fichier(qdir.filePath(nom));
    ASSERT_TRUE(fichier.open(QIODevice::WriteOnly)) << nom.toStdString();
  }

  const std::vector<std::string> attendu = Liste_QDir(d);
  EXPECT_EQ(attendu.size(), 4u);
  EXPECT_EQ(Fichiers_Dossier(d), attendu);
}

TEST(Chemins, AbsoluteAgainstTheStartingFolder) {
  // Qt gives this path with "/", so it is put in the platform's form before being compared.
  const std::string courant = Texte_Ansi(QDir::toNativeSeparators(QDir::currentPath()));
  EXPECT_EQ(Chemin_Absolu("r.hpr"), courant + Natif("/r.hpr"));
  EXPECT_EQ(Chemin_Absolu(Natif("appel/TulmCommande.txt")),
            courant + Natif("/appel/TulmCommande.txt"));
  EXPECT_EQ(Chemin_Absolu(Natif("/tmp/r.hpr")), Natif("/tmp/r.hpr"));
  // An empty path stays empty and does not turn into the current folder.
  EXPECT_EQ(Chemin_Absolu(""), "");
}

// ---- Appending and creating --------------------------------------------------------------

struct Cas_Ajout {
  const char* nom;
  std::optional<std::string> avant;  // nullopt: no file yet
  std::string apres;
  const char* fin = "\r\n";  // the line end asked for
};
void PrintTo(const Cas_Ajout& cas, std::ostream* os) { *os << cas.nom; }

class Ajout : public testing::TestWithParam<Cas_Ajout> {};

TEST_P(Ajout, TheLineGoesAtTheEndRewritingNothing) {
  Dossier_Test dossier;
  const std::string chemin = dossier / "r.txt";
  if (GetParam().avant) Fichier_Ecrit(chemin, *GetParam().avant);
  // The file is compared byte for byte afterwards, so earlier line ends must survive as they were.
  Ligne_Ajoute(chemin, "nouvelle", GetParam().fin);
  EXPECT_EQ(Fichier_Lit(chemin), GetParam().apres);
}

// A last line without an end is closed first, with the end asked for: "a\r\nb" with LF becomes
// "a\r\nb\nnouvelle\n", its older CR LF untouched. In the NUL case 5 bytes, 8 letters and a CR LF
// make 15.
INSTANTIATE_TEST_SUITE_P(
    Cas, Ajout,
    testing::Values(Cas_Ajout{"MissingFile", std::nullopt, "nouvelle\r\n"},
                    Cas_Ajout{"AfterTheLines", "a\r\nb\n", "a\r\nb\nnouvelle\r\n"},
                    Cas_Ajout{"NulKept", std::string("a\0b\r\n", 5),
                              std::string("a\0b\r\nnouvelle\r\n", 15)},
                    Cas_Ajout{"UnterminatedLastLine", "a", "a\r\nnouvelle\r\n"},
                    Cas_Ajout{"LineFeedAsked", "a\r\nb", "a\r\nb\nnouvelle\n", "\n"}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Creation, NewAndNeverOverAnExistingFile) {
  Dossier_Test dossier;
  const std::string chemin = dossier / "In.txt";
  Fichier_Cree(chemin, "clair", true);
  EXPECT_EQ(Fichier_Lit(chemin), "clair");
  EXPECT_THROW(Fichier_Cree(chemin, "autre"), std::runtime_error) << "an existing file is kept";
  // The refusal must come before anything is written: the first text is still whole.
  EXPECT_EQ(Fichier_Lit(chemin), "clair");
}

}  // namespace
