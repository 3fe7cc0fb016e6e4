// The header builders of the outgoing message: encoded words, the sender, the date, folding.
#include "mail/Entetes.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>

namespace {

// Shared by the suites Mots and Adresse, which both turn one text into another. Nom becomes the
// end of the test's name, so it must be unique within its suite and hold only letters, digits or
// underscores.
struct Cas_Texte {
  const char* Nom;
  std::string Entree;
  std::string Attendu;
};
// GoogleTest finds this by argument lookup when it prints a parameter; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const Cas_Texte& cas, std::ostream* os) { *os << cas.Nom; }

std::string Nom_Cas(const testing::TestParamInfo<Cas_Texte>& info) { return info.param.Nom; }

// Takes a whole string as its unit, such as "=E9", which the std::string(n, c) constructor cannot
// repeat. Zero or a negative fois gives an empty text.
std::string Repete(const std::string& motif, int fois) {
  std::string texte;
  for (int i = 0; i < fois; ++i) texte += motif;
  return texte;
}

// ---- Encoded words of the subject -----------------------------------------------------------

class Mots : public testing::TestWithParam<Cas_Texte> {};

TEST_P(Mots, Encode) { EXPECT_EQ(Mots_Encodes(GetParam().Entree), GetParam().Attendu); }

// Only stretches of accented words are encoded. Neighbouring accented words share one encoded word
// with "_" for the blank between them, since a mail reader drops blanks that separate two encoded
// words. Within a stretch, "=", "?" and "_" have a meaning of their own and so become =3D, =3F and
// =5F. In the last case 25 units split into 19 and 6, joined by a line end and a tab.
INSTANTIATE_TEST_SUITE_P(
    Sujet, Mots,
    testing::Values(
        Cas_Texte{"AsciiUnchanged", "HNET.1/MSG/Labo - 01-03-2007 10-20-30",
                  "HNET.1/MSG/Labo - 01-03-2007 10-20-30"},
        Cas_Texte{"OneAccentedWord", "Résultat d'analyse", "=?ISO-8859-1?Q?R=E9sultat?= d'analyse"},
        Cas_Texte{"TwoAdjacentWordsOneStretch", "Résultat médical urgent",
                  "=?ISO-8859-1?Q?R=E9sultat_m=E9dical?= urgent"},
        Cas_Texte{"PlainWordBetweenTwoStretches", "Le résultat est prêt",
                  "Le =?ISO-8859-1?Q?r=E9sultat?= est =?ISO-8859-1?Q?pr=EAt?="},
        Cas_Texte{"EqualsQuestionUnderscoreEncoded", "prix_é=1?",
                  "=?ISO-8859-1?Q?prix=5F=E9=3D1=3F?="},
        // 19 units of 3 characters fill a word of 15 + 57 + 2 = 74; the 20th would pass 75.
        Cas_Texte{"WordNeedingTwoEncodedWords", Repete("é", 25),
                  "=?ISO-8859-1?Q?" + Repete("=E9", 19) + "?=\r\n\t=?ISO-8859-1?Q?" +
                      Repete("=E9", 6) + "?="}),
    Nom_Cas);

// ---- The sender -------------------------------------------------------------------------------

struct Cas_Expediteur {
  const char* Nom;
  std::string Texte;
  // Empty when the text holds only blanks or comments; Valeur is then empty too, and nothing is
  // thrown.
  std::string Adresse;  // the envelope sender
  std::string Valeur;   // the value of the From line
};
void PrintTo(const Cas_Expediteur& cas, std::ostream* os) { *os << cas.Nom; }

class Expediteur : public testing::TestWithParam<Cas_Expediteur> {};

TEST_P(Expediteur, Form) {
  // One parse feeds both checks: the envelope takes Adresse as it stands, while Expediteur_Valeur
  // adds the quoting or encoding the From line needs.
  const Boite_Mail boite = Boite_Analyse(GetParam().Texte);
  EXPECT_EQ(boite.Adresse, GetParam().Adresse);
  EXPECT_EQ(Expediteur_Valeur(boite), GetParam().Valeur);
}

// A plain name comes out in quotes, with inner quotes and backslashes escaped again. An accented
// name cannot, because encoded words are not recognised inside quotes; there, words with specials
// such as "." or "(" are encoded as well, so "Dr. Hélène (labo)" forms a single stretch. Comments
// nest, and "\)" does not close one, but parentheses within a quoted local part are ordinary
// characters.
INSTANTIATE_TEST_SUITE_P(
    Formes, Expediteur,
    testing::Values(
        Cas_Expediteur{"BareAddress", "jean@labo.fr", "jean@labo.fr", "jean@labo.fr"},
        Cas_Expediteur{"BlanksAroundIgnored", "  jean@labo.fr \t", "jean@labo.fr", "jean@labo.fr"},
        Cas_Expediteur{"AngleBracketsWithoutName", "<jean@labo.fr>", "jean@labo.fr",
                       "jean@labo.fr"},
        Cas_Expediteur{"PlainNameGetsQuoted", "Jean Dupont <jean@labo.fr>", "jean@labo.fr",
                       "\"Jean Dupont\" <jean@labo.fr>"},
        Cas_Expediteur{"QuotedNameWithComma", "\"Dupont, Jean\" <jean@labo.fr>", "jean@labo.fr",
                       "\"Dupont, Jean\" <jean@labo.fr>"},
        Cas_Expediteur{"QuoteAndBackslashEscaped", "\"Jean \\\"JD\\\" D\\\\pont\" <j@labo.fr>",
                       "j@labo.fr", "\"Jean \\\"JD\\\" D\\\\pont\" <j@labo.fr>"},
        Cas_Expediteur{"AccentedNameEncoded", "Hélène Dupont <h@labo.fr>", "h@labo.fr",
                       "=?ISO-8859-1?Q?H=E9l=E8ne?= Dupont <h@labo.fr>"},
        Cas_Expediteur{"SpecialsEncodedBesideAccents", "Dr. Hélène (labo) <h@labo.fr>", "h@labo.fr",
                       "=?ISO-8859-1?Q?Dr=2E_H=E9l=E8ne_=28labo=29?= <h@labo.fr>"},
        Cas_Expediteur{"CommentAfterAddressDropped", "labo@labo.fr (Labo Central)", "labo@labo.fr",
                       "labo@labo.fr"},
        Cas_Expediteur{"NestedCommentsDropped", " (Labo (central)) labo@labo.fr (x\\)y)",
                       "labo@labo.fr", "labo@labo.fr"},
        Cas_Expediteur{"CommentInsideBracketsDropped", "Labo <labo@labo.fr (accueil)>",
                       "labo@labo.fr", "\"Labo\" <labo@labo.fr>"},
        Cas_Expediteur{"ParenthesesInQuotedLocalPartKept", "\"p(1)\"@labo.fr", "\"p(1)\"@labo.fr",
                       "\"p(1)\"@labo.fr"},
        Cas_Expediteur{"BlanksOnlyGiveNoAddress", " \t ", "", ""},
        Cas_Expediteur{"CommentOnlyGivesNoAddress", "(Labo Central)", "", ""},
        Cas_Expediteur{"LocalPartQuotedInFromLine", "Labo <labo central@labo.fr>",
                       "labo central@labo.fr", "\"Labo\" <\"labo central\"@labo.fr>"}),
    [](const testing::TestParamInfo<Cas_Expediteur>& info) { return info.param.Nom; });

// Text with an "@" after the ">" leaves two candidates for the sender, so parsing throws instead
// of choosing. Being a plain TEST, this runs as Expediteur, whereas the cases above run as
// Formes/Expediteur.
TEST(Expediteur, AtSignAfterClosingBracketRefused) {
  EXPECT_THROW(Boite_Analyse("Jean <jean@labo.fr> autre@labo.fr"), std::invalid_argument);
}

// ---- Addresses on the wire ----------------------------------------------------------------------

class Adresse : public testing::TestWithParam<Cas_Texte> {};

TEST_P(Adresse, Written) { EXPECT_EQ(Adresse_Ecrite(GetParam().Entree), GetParam().Attendu); }

INSTANTIATE_TEST_SUITE_P(
    Formes, Adresse,
    testing::Values(Cas_Texte{"DotAtomUnchanged", "j.dupont+res@cabinet.fr",
                              "j.dupont+res@cabinet.fr"},
                    Cas_Texte{"AtomCharactersUnchanged", "a!#$%&'*+-/=?^_`{|}~b@x.fr",
                              "a!#$%&'*+-/=?^_`{|}~b@x.fr"},
                    Cas_Texte{"ParenthesesQuoted", "p(1)@exemple.fr", "\"p(1)\"@exemple.fr"},
                    Cas_Texte{"BlankQuoted", "jean dupont@x.fr", "\"jean dupont\"@x.fr"},
                    Cas_Texte{"QuoteAndBackslashEscaped", "a\"b\\c@x.fr", "\"a\\\"b\\\\c\"@x.fr"},
                    Cas_Texte{"DoubleDotQuoted", "jean..dupont@x.fr", "\"jean..dupont\"@x.fr"},
                    Cas_Texte{"LeadingDotQuoted", ".jean@x.fr", "\".jean\"@x.fr"},
                    Cas_Texte{"AtSignInLocalPartQuoted", "a@b@x.fr", "\"a@b\"@x.fr"},
                    Cas_Texte{"AlreadyQuotedKept", "\"jean dupont\"@x.fr", "\"jean dupont\"@x.fr"},
                    Cas_Texte{"QuotedWithEscapeKept", "\"a\\\"b\"@x.fr", "\"a\\\"b\"@x.fr"},
                    Cas_Texte{"WithoutDomain", "postmaster", "postmaster"},
                    Cas_Texte{"WithoutDomainQuoted", "post master", "\"post master\""},
                    Cas_Texte{"Empty", "", ""}),
    Nom_Cas);

// ---- The message identifier -----------------------------------------------------------------

// "<" dot-atom-text "@" dot-atom-text ">" with a time stamp, the process id and 16 hex digits.
const std::regex Forme_Id(
    R"(<(\d{17})\.(\d+)\.([0-9a-f]{16})@([A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*)>)");

struct Cas_Domaine {
  const char* Nom;
  // Expediteur and Machine are the inputs; Domaine is what must follow the "@" of the identifier.
  std::string Expediteur, Machine, Domaine;
};
void PrintTo(const Cas_Domaine& cas, std::ostream* os) { *os << cas.Nom; }

class Message_Id : public testing::TestWithParam<Cas_Domaine> {};

TEST_P(Message_Id, Domain) {
  // Kept in a named string because the smatch below holds iterators into it.
  const std::string id = Message_Id_Cree(GetParam().Expediteur, GetParam().Machine);
  std::smatch parties;
  // The match must cover the whole identifier, so a stray blank or line end fails here. ASSERT
  // stops the test, as the groups read next would be empty.
  ASSERT_TRUE(std::regex_match(id, parties, Forme_Id)) << id;
  EXPECT_EQ(parties[4], GetParam().Domaine);
  EXPECT_EQ(parties[2], std::to_string(QCoreApplication::applicationPid()));
}

// The machine name is used when it has a dot; "poste" or an empty name falls back on the sender's
// domain, read after comments are dropped. If that gives nothing usable, the result is
// "localhost". The last sender is the one Boite_Analyse refuses with an exception, which must not
// escape from Message_Id_Cree.
INSTANTIATE_TEST_SUITE_P(
    Domaines, Message_Id,
    testing::Values(
        Cas_Domaine{"QualifiedMachine", "Labo <labo@labo.fr>", "poste.labo.fr", "poste.labo.fr"},
        Cas_Domaine{"ShortMachineSenderDomain", "Labo <labo@labo.fr>", "poste", "labo.fr"},
        Cas_Domaine{"NoMachineSenderDomain", "labo@labo.fr (Labo Central)", "", "labo.fr"},
        Cas_Domaine{"AccentedSenderDomainRefused", "labo@labé.fr", "", "localhost"},
        Cas_Domaine{"NoSender", "", "", "localhost"},
        Cas_Domaine{"UnreadableSender", "Jean <jean@labo.fr> autre@labo.fr", "", "localhost"}),
    [](const testing::TestParamInfo<Cas_Domaine>& info) { return info.param.Nom; });

// The process id is the same throughout and calls this close together can share a time stamp, so
// the hex digits have to tell them apart. The set drops duplicates: a single repeat would leave
// 999.
TEST(Message_Id, ManyInARowAllDifferent) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(Message_Id_Cree("labo@labo.fr", ""));
  EXPECT_EQ(ids.size(), 1000u);
}

// ---- The date ---------------------------------------------------------------------------------

struct Cas_Date {
  const char* Nom;
  int Decalage;  // seconds east of UTC
  std::string Attendu;
};
void PrintTo(const Cas_Date& cas, std::ostream* os) { *os << cas.Nom; }

class Date : public testing::TestWithParam<Cas_Date> {};

// The clock time is printed as it reads in its own zone, not converted to UTC; only the offset at
// the end changes from case to case.
TEST_P(Date, Value) {
  const QDateTime moment(QDate(2007, 3, 1), QTime(10, 20, 30), QTimeZone(GetParam().Decalage));
  EXPECT_EQ(Date_Valeur(moment), GetParam().Attendu);
}

// The offset is written as hours and minutes, not as a decimal number: -12600 seconds is 3 h 30
// behind, hence -0330. Zero takes the plus sign.
INSTANTIATE_TEST_SUITE_P(
    Decalages, Date,
    testing::Values(Cas_Date{"OneHourAhead", 3600, "Thu, 1 Mar 2007 10:20:30 +0100"},
                    Cas_Date{"Utc", 0, "Thu, 1 Mar 2007 10:20:30 +0000"},
                    Cas_Date{"ThreeAndAHalfHoursBehind", -(3 * 3600 + 1800),
                             "Thu, 1 Mar 2007 10:20:30 -0330"}),
    [](const testing::TestParamInfo<Cas_Date>& info) { return info.param.Nom; });

// The 8th is written "8", but 7:05:09 becomes "07:05:09". Day and month names are the English ones
// of the mail format, whatever the language of the machine.
TEST(Date, TwoDigitsForTimeNoLeadingZeroForDay) {
  const QDateTime moment(QDate(2024, 12, 8), QTime(7, 5, 9), QTimeZone(0));
  EXPECT_EQ(Date_Valeur(moment), "Sun, 8 Dec 2024 07:05:09 +0000");
}

// ---- Folding ----------------------------------------------------------------------------------

struct Cas_Pli {
  const char* Nom;
  std::string Ligne;
  // The lines expected in order, without their line ends; comparing whole vectors checks their
  // number as well.
  std::vector<std::string> Attendu;
};
void PrintTo(const Cas_Pli& cas, std::ostream* os) { *os << cas.Nom; }

class Pli : public testing::TestWithParam<Cas_Pli> {};

TEST_P(Pli, Cut) { EXPECT_EQ(Ligne_Plie(GetParam().Ligne), GetParam().Attendu); }

const std::string A30(30, 'a'), B40(40, 'b');

// "Subject: " counts 9 characters, so 9 + 30 + 1 + 39 = 79 stays whole and one more "b" forces a
// cut. The blank at the cut moves to the start of the next line; after a comma, which stays
// behind, a blank is added. In the last case the only break within 78 is the one after "Subject:",
// and the rest, 87 characters long, is cut again after its 76th.
INSTANTIATE_TEST_SUITE_P(
    Lignes, Pli,
    testing::Values(Cas_Pli{"SeventyNineStayWhole",
                            "Subject: " + A30 + " " + std::string(39, 'b'),
                            {"Subject: " + A30 + " " + std::string(39, 'b')}},
                    Cas_Pli{"EightyCutAfterLastBlank",
                            "Subject: " + A30 + " " + B40,
                            {"Subject: " + A30, " " + B40}},
                    Cas_Pli{"LastBlankWithin78Wins",
                            "Subject: " + A30 + " " + A30 + " " + std::string(20, 'c'),
                            {"Subject: " + A30 + " " + A30, " " + std::string(20, 'c')}},
                    Cas_Pli{"CommaKeptOnFirstLine",
                            "Subject: " + std::string(60, 'a') + "," + std::string(20, 'b'),
                            {"Subject: " + std::string(60, 'a') + ",", " " + std::string(20, 'b')}},
                    Cas_Pli{"NoBreakWithin78CutAtFirstAfter",
                            std::string(90, 'x') + " " + std::string(10, 'y'),
                            {std::string(90, 'x'), " " + std::string(10, 'y')}},
                    Cas_Pli{"BlanksInsideQuotesAreNoBreak",
                            "From: \"" + B40 + " " + A30 + "\" <j@labo.fr>",
                            {"From:", " \"" + B40 + " " + A30 + "\" <j@labo.fr>"}},
                    Cas_Pli{"LongContinuationCutAgain",
                            "Subject: " + std::string(75, 'x') + " " + std::string(10, 'y'),
                            {"Subject:", " " + std::string(75, 'x'), " " + std::string(10, 'y')}}),
    [](const testing::TestParamInfo<Cas_Pli>& info) { return info.param.Nom; });

// A subject long enough for several encoded words: however the cut falls, no line is empty (an
// empty line would end the header) and every later line continues the header.
TEST(Pli, EncodedWordsNeverLeaveAnEmptyLine) {
  // From 20 units, two encoded words, to 70, four of them. Each step lengthens the last word by 3
  // characters or starts a new one, which shifts where the cuts may fall.
  for (int n = 20; n <= 70; ++n) {
    const auto lignes = Ligne_Plie("Subject: " + Mots_Encodes("Bilan " + Repete("é", n) + " fin"));
    // With a single line the loop below would check nothing and pass.
    ASSERT_GE(lignes.size(), 2u) << n;
    // Starts at 1, since the first line opens with the field name and not with a blank.
    for (std::size_t i = 1; i < lignes.size(); ++i) {
      ASSERT_FALSE(lignes[i].empty()) << n;
      // Both are accepted: Ligne_Plie begins a continuation with a blank, while the break that
      // Mots_Encodes puts between encoded words is followed by a tab.
      EXPECT_TRUE(lignes[i][0] == ' ' || lignes[i][0] == '\t') << n << ": " << lignes[i];
    }
  }
}

// ---- The whole header ---------------------------------------------------------------------------

TEST(Entetes, FourLinesThenExtraLinesUnchanged) {
  // 112 characters with a blank near the end: Ligne_Plie would cut it, so finding it whole below
  // shows that extra lines are not folded.
  const std::string longue = "X-Long: " + std::string(100, 'z') + " fin";
  const auto lignes =
      Entetes_Message("Jean Dupont <jean@labo.fr>", "Résultat", "p(1)@cabinet.fr",
                      QDateTime(QDate(2007, 3, 1), QTime(10, 20, 30), QTimeZone(3600)),
                      {"Content-Type: application/x-pkcs7-mime; name=\"smime.p7m\"",
                       "Message-Id: Labo@01 03", longue});
  // The four built lines come in this fixed order, then the extra ones in the order given. The
  // Message-Id passed in keeps its blank, although Message_Id_Cree would not produce such a form.
  const std::vector<std::string> attendu = {
      "From: \"Jean Dupont\" <jean@labo.fr>",
      "Subject: =?ISO-8859-1?Q?R=E9sultat?=",
      "To: \"p(1)\"@cabinet.fr",
      "Date: Thu, 1 Mar 2007 10:20:30 +0100",
      "Content-Type: application/x-pkcs7-mime; name=\"smime.p7m\"",
      "Message-Id: Labo@01 03",
      longue};
  EXPECT_EQ(lignes, attendu);
}

}  // namespace
