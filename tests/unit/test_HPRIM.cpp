// The HPRIM header line and the date clean-up, without the window.
#include "hprim/HPRIMSender.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono;

// What a column holds when nothing was written to it: blanks, so an empty field still takes its
// forty bytes and the next column keeps its place.
const std::string Blancs40(40, ' ');

// Fifty characters, ten more than a column holds, so that a value that is not cut would spill into
// the next column and be seen there.
std::string Cinquante() {
  std::string texte;
  for (int i = 0; i < 5; ++i) texte += "ABCDEFGHIJ";
  return texte;
}

// ---- The header line ----------------------------------------------------------------------

struct Cas_Entete {
  // Also the suffix of the test's name in GoogleTest, so it must be unique in its list and hold no
  // blank.
  const char* nom;
  std::string expediteur;
  std::string destinataire;
  bool complet;  // after "Valider" rather than the preview of the opening
  std::string colonnes_1_40;
  std::string colonnes_41_80;
  std::string colonnes_81_120;
};
// GoogleTest finds this overload by argument lookup and prints the case's name; without it a
// failure would dump the bytes of the structure.
void PrintTo(const Cas_Entete& c, std::ostream* os) { *os << c.nom; }

class Entete : public testing::TestWithParam<Cas_Entete> {};

// The five slices cover the whole line with no gap: 40 + 40 + 40 + 4 + 131 = 255. A byte out of
// place anywhere fails one of them.
TEST_P(Entete, FixedColumns) {
  const Cas_Entete& c = GetParam();
  const std::string ligne = c.complet ? HPrim_Entete_Complet(c.expediteur, c.destinataire)
                                      : HPrim_Entete_Apercu(c.expediteur, c.destinataire);
  // Fatal on purpose: substr throws when its start lies past the end, so the slices below need the
  // length settled first.
  ASSERT_EQ(ligne.size(), 255u);
  EXPECT_EQ(ligne.substr(0, 40), c.colonnes_1_40);
  EXPECT_EQ(ligne.substr(40, 40), c.colonnes_41_80);
  EXPECT_EQ(ligne.substr(80, 40), c.colonnes_81_120);
  EXPECT_EQ(ligne.substr(120, 4), "0003");
  EXPECT_EQ(ligne.substr(124), std::string(131, ' '));
}

// The final blank cannot be told from padding: ten characters and 30 blanks give the same column
// as "Dr Martin" and 31.
const std::string Dix = "Dr Martin ";  // ten characters, the last a blank

// Validating repeats the recipient in columns 81 to 120, while the preview leaves them blank: the
// two "Recipient10" cases differ only there. "Sender50" shows the cut at 40 with a blank column
// after it. The accented names count one byte a letter, so 19 + 21 and 15 + 25 both make 40.
INSTANTIATE_TEST_SUITE_P(
    HPrim, Entete,
    testing::Values(Cas_Entete{"Sender50", Cinquante(), "", true, Cinquante().substr(0, 40),
                               Blancs40, Blancs40},
                    Cas_Entete{"EmptySender", "", "Dr Martin", true, Blancs40,
                               "Dr Martin" + std::string(31, ' '),
                               "Dr Martin" + std::string(31, ' ')},
                    Cas_Entete{"Recipient10Validated", "Labo", Dix, true,
                               "Labo" + std::string(36, ' '), Dix + std::string(30, ' '),
                               Dix + std::string(30, ' ')},
                    Cas_Entete{"Recipient10Preview", "Labo", Dix, false,
                               "Labo" + std::string(36, ' '), Dix + std::string(30, ' '), Blancs40},
                    Cas_Entete{"AllEmptyValidated", "", "", true, Blancs40, Blancs40, Blancs40},
                    Cas_Entete{"AllEmptyPreview", "", "", false, Blancs40, Blancs40, Blancs40},
                    Cas_Entete{"AccentsOneByteEach", "Hôpital Pédiatrique", "Dr Hélène Ñúñez", true,
                               "Hôpital Pédiatrique" + std::string(21, ' '),
                               "Dr Hélène Ñúñez" + std::string(25, ' '),
                               "Dr Hélène Ñúñez" + std::string(25, ' ')}),
    [](const testing::TestParamInfo<Cas_Entete>& info) { return std::string(info.param.nom); });

struct Cas_Ajoute {
  const char* nom;
  unsigned position;
  // The most bytes that may be replaced, not a width to fill: a shorter value is not padded.
  unsigned longueur;
  std::string ligne;
  std::string valeur;
  std::string attendu;
};
void PrintTo(const Cas_Ajoute& c, std::ostream* os) { *os << c.nom; }

class Ajoute : public testing::TestWithParam<Cas_Ajoute> {};

TEST_P(Ajoute, Replaces) {
  const Cas_Ajoute& c = GetParam();
  EXPECT_EQ(HPrim_Entete_Ajoute(c.position, c.longueur, c.ligne, c.valeur), c.attendu);
}

// Dots rather than blanks, so that a byte left alone cannot be mistaken for padding.
const std::string L255(255, '.');

// Position 3 and length 4 keep three dots, write "ABCD" and leave 248 dots, still 255 in all. At
// position 252 only three bytes remain, so "ABC" goes in. A line of 254 bytes comes back
// untouched, whereas one of 300 is accepted and keeps its length.
INSTANTIATE_TEST_SUITE_P(
    HPrim, Ajoute,
    testing::Values(
        Cas_Ajoute{"ValueCutToTheLength", 3, 4, L255, "ABCDEFG", "...ABCD" + std::string(248, '.')},
        Cas_Ajoute{"ShorterValue", 0, 40, L255, "AB", "AB" + std::string(253, '.')},
        Cas_Ajoute{"EmptyValue", 0, 40, L255, "", L255},
        Cas_Ajoute{"ShortLine", 0, 2, std::string(254, '.'), "AB", std::string(254, '.')},
        Cas_Ajoute{"LongLineAccepted", 0, 2, std::string(300, '.'), "AB",
                   "AB" + std::string(298, '.')},
        // The line never grows: what would pass its end is dropped.
        Cas_Ajoute{"NothingPastTheEnd", 252, 10, L255, "ABCDEFGHIJ", std::string(252, '.') + "ABC"},
        Cas_Ajoute{"PositionOutsideTheLine", 400, 2, L255, "AB", L255}),
    [](const testing::TestParamInfo<Cas_Ajoute>& info) { return std::string(info.param.nom); });

// ---- The date clean-up --------------------------------------------------------------------

struct Cas_Date {
  const char* nom;
  std::string tape;
  std::string attendu;
};
void PrintTo(const Cas_Date& c, std::ostream* os) { *os << c.nom; }

class Date : public testing::TestWithParam<Cas_Date> {};

TEST_P(Date, CleanUp) {
  // Today is passed in, so the case without a year expects 2025 whatever day the test runs.
  const year_month_day aujourdhui{year(2025), month(6), day(15)};
  EXPECT_EQ(Date_Nettoie(GetParam().tape, aujourdhui), GetParam().attendu);
}

// Text without slashes is cut after its second and fourth characters, whatever they are: "1203"
// gives "12", "03" and an empty year, and "12-03-2020" gives "12", "-0" and "3-2020". A missing
// year is completed only when the slash was typed, as in "12/03". Dates that do not exist, such as
// 29/02/2023, come back as typed instead of being corrected or refused.
INSTANTIATE_TEST_SUITE_P(
    HPrim, Date,
    testing::Values(Cas_Date{"EightDigits", "25121990", "25/12/1990"},
                    Cas_Date{"SixDigits", "250699", "25/06/1999"},
                    Cas_Date{"SingleDigits", "1/2/1990", "01/02/1990"},
                    Cas_Date{"BlanksAround", " 7/7/2020 ", "07/07/2020"},
                    Cas_Date{"ThirteenthMonthAsIs", "12/13/1990", "12/13/1990"},
                    Cas_Date{"DayZeroAsIs", "00/01/2020", "00/01/2020"},
                    Cas_Date{"YearZeroAsIs", "01/01/0000", "01/01/0000"},
                    Cas_Date{"February29InALeapYear", "29/02/2024", "29/02/2024"},
                    Cas_Date{"February29InACommonYear", "29/02/2023", "29/02/2023"},
                    Cas_Date{"NoYearGivesTheCurrentYear", "12/03", "12/03/2025"},
                    Cas_Date{"FourDigitsWithoutYear", "1203", "12/03/"},
                    Cas_Date{"EmptyGivesTwoSlashes", "", "//"}, Cas_Date{"OneDigit", "5", "5//"},
                    Cas_Date{"CenturyWindowStart", "31/12/75", "31/12/1975"},
                    Cas_Date{"CenturyWindowEnd", "31/12/74", "31/12/2074"},
                    Cas_Date{"LettersAsTheyAre", "ab/cd/efgh", "ab/cd/efgh"},
                    Cas_Date{"DashesKeptWithSlashes", "12-03-2020", "12/-0/3-2020"}),
    [](const testing::TestParamInfo<Cas_Date>& info) { return std::string(info.param.nom); });

}  // namespace
