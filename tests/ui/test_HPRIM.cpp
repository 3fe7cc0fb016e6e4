// The HPRIM header window driven by key and mouse events, in a fresh program folder with its
// own option file.
#include "Saisie_Test.h"
#include "hprim/HPRIMSender.h"

#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lignes = std::vector<std::string>;

// Drives the header window with simulated keys and clicks, then checks three results: the
// fixed-width line built in Edit1, the lines of the option file, and Entete_Valide, which tells a
// validated header from an abandoned one. The fixture gives each test its own folder, scripted
// answers and window. Options have to be written before Ouvre(), because showing the window is
// what loads them and resets the fields. The parameterised tests at the end reuse the fixture to
// check how a date is rewritten when focus leaves its field.
class Entete : public testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the folder and the scripted
  // answers are in place for the window's whole life.
  Dossier_Test dossier;
  Interface_Script script;
  THPRIM_Form fenetre;

  void Options(const Lignes& lignes) { Lignes_Ecrit(dossier / "TulmNimbra.ini", lignes); }
  // Returns the lines of the file, whereas the function of the same name that other tests hand to
  // Opt_Sauve designates the file itself.
  Lignes Fichier_Options() const { return Lignes_Lit(dossier / "TulmNimbra.ini"); }

  // Waits until the window is active, not just shown, since the tests depend on keyboard focus. A
  // failed ASSERT leaves only this helper; the calling test goes on.
  void Ouvre() {
    fenetre.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fenetre));
  }

  static std::string Texte(const QLineEdit* champ) { return Texte_Ansi(champ->text()); }
};

// Columns count from 1 and both ends are included: 41 to 80 becomes substr(40, 40).
std::string Colonnes(const std::string& ligne, int premiere, int derniere) {
  return ligne.substr(premiere - 1, derniere - premiere + 1);
}

// The text must not be longer than largeur: the unsigned subtraction would wrap and the string
// constructor would throw.
std::string Cadre(const std::string& texte, std::size_t largeur) {
  return texte + std::string(largeur - texte.size(), ' ');
}

TEST_F(Entete, OpeningClearsFieldsShowsTodayAndTheParameters) {
  Options({"[HPrim NumExp] 750012345", "[HPrim NomExp] Laboratoire Central"});
  for (QLineEdit* champ : {fenetre.Edit1, fenetre.Edit2, fenetre.Edit7, fenetre.Edit9,
                           fenetre.Edit11, fenetre.Edit12, fenetre.Edit13})
    champ->setText("ancien");
  fenetre.Edit14->setText("Dr Martin");
  // Set to true beforehand, so that finding false after Ouvre() proves that opening resets it.
  fenetre.Entete_Valide = true;
  Ouvre();

  EXPECT_FALSE(fenetre.Entete_Valide);
  for (const QLineEdit* champ : {fenetre.Edit2, fenetre.Edit7, fenetre.Edit9, fenetre.Edit13})
    EXPECT_EQ(Texte(champ), "") << champ->objectName().toStdString();
  EXPECT_EQ(fenetre.Edit10->text(), QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
  EXPECT_EQ(Texte(fenetre.Edit11), "750012345");
  EXPECT_EQ(Texte(fenetre.Edit12), "Laboratoire Central");
  // Unlike the other fields filled in beforehand, Edit14 survives the opening; its text also
  // supplies columns 41 to 80 of the preview.
  EXPECT_EQ(Texte(fenetre.Edit14), "Dr Martin");

  const std::string apercu = Texte(fenetre.Edit1);
  ASSERT_EQ(apercu.size(), 255u);
  EXPECT_EQ(Colonnes(apercu, 1, 40), Cadre("Laboratoire Central", 40));
  EXPECT_EQ(Colonnes(apercu, 41, 80), Cadre("Dr Martin", 40));
  // Blank while the header is only a preview; after validation these columns repeat the text of
  // Edit14.
  EXPECT_EQ(Colonnes(apercu, 81, 120), std::string(40, ' '));
  EXPECT_EQ(Colonnes(apercu, 121, 124), "0003");
  EXPECT_TRUE(fenetre.Edit1->isReadOnly());
  EXPECT_TRUE(fenetre.Edit13->isReadOnly());
  EXPECT_TRUE(fenetre.Edit14->isReadOnly());
}

TEST_F(Entete, ValidateTakesTheTypedNameAndKeepsItForLater) {
  Options({"[HPrim Entete] Oui", "[HPrim NumExp] 750012345", "[HPrim NomExp] Ancien Nom"});
  fenetre.Edit14->setText(Texte_Qt("Dr Hélène Martin"));
  Ouvre();
  Tape(fenetre.Edit12, "Laboratoire Pérès");
  fenetre.Edit7->setFocus();
  QTest::keyClicks(fenetre.Edit7, "02031958");
  QTest::mouseClick(fenetre.Button1, Qt::LeftButton);

  EXPECT_FALSE(fenetre.isVisible());
  EXPECT_TRUE(fenetre.Entete_Valide);
  EXPECT_EQ(Texte(fenetre.Edit7), "02/03/1958") << "cleaned up as the focus left for the button";
  const std::string ligne = Texte(fenetre.Edit1);
  ASSERT_EQ(ligne.size(), 255u);
  EXPECT_EQ(Colonnes(ligne, 1, 40), Cadre("Laboratoire Pérès", 40));
  EXPECT_EQ(Colonnes(ligne, 41, 80), Cadre("Dr Hélène Martin", 40));
  EXPECT_EQ(Colonnes(ligne, 81, 120), Cadre("Dr Hélène Martin", 40));
  EXPECT_EQ(Colonnes(ligne, 121, 124), "0003");
  // The filler completes the line: three blocks of 40, four characters for "0003" and 131 spaces
  // make 255.
  EXPECT_EQ(Colonnes(ligne, 125, 255), std::string(131, ' '));
  EXPECT_EQ(Fichier_Options(), (Lignes{"[HPrim Entete] Oui", "[HPrim NumExp] 750012345",
                                       "[HPrim NomExp] Laboratoire Pérès"}));
}

TEST_F(Entete, ClosingByTheTitleBarNotValidatedButParametersKept) {
  Ouvre();
  Tape(fenetre.Edit11, "999");
  fenetre.close();

  EXPECT_FALSE(fenetre.isVisible());
  EXPECT_FALSE(fenetre.Entete_Valide);
  // Closing stores both parameters even though nothing was validated and no option file existed.
  // An empty name still gets its line, ending in the space after the bracket.
  EXPECT_EQ(Fichier_Options(), (Lignes{"[HPrim NumExp] 999", "[HPrim NomExp] "}));
}

// Escape closes at once while nothing was typed; afterwards it asks, and No keeps the window.
TEST_F(Entete, EscapeAsksBeforeAbandoningATypedHeader) {
  Ouvre();
  QTest::keyClick(&fenetre, Qt::Key_Escape);
  EXPECT_FALSE(fenetre.isVisible());
  EXPECT_TRUE(script.Questions.empty());

  Ouvre();
  Tape(fenetre.Edit2, "DUPONT");
  // Answers are used in order: the first Escape gets No and keeps the window with its text, the
  // second gets Yes and closes it.
  script.Reponses = {false, true};
  QTest::keyClick(fenetre.Edit2, Qt::Key_Escape);
  EXPECT_TRUE(fenetre.isVisible());
  EXPECT_EQ(Texte(fenetre.Edit2), "DUPONT");
  QTest::keyClick(fenetre.Edit2, Qt::Key_Escape);
  EXPECT_FALSE(fenetre.isVisible());
  EXPECT_FALSE(fenetre.Entete_Valide);
  EXPECT_EQ(script.Questions, (Lignes{"Abandonner l'envoi ?", "Abandonner l'envoi ?"}));

  // A new showing starts without anything typed.
  Ouvre();
  QTest::keyClick(&fenetre, Qt::Key_Escape);
  EXPECT_FALSE(fenetre.isVisible());
  // Still the two earlier questions: text typed in the previous showing no longer counts as
  // something to abandon.
  EXPECT_EQ(script.Questions.size(), 2u);
}

TEST_F(Entete, AnotherActiveWindowDoesNotCleanUpTheDate) {
  Ouvre();
  fenetre.Edit7->setFocus();
  QTest::keyClicks(fenetre.Edit7, "2512");
  // Activating a second top-level window also takes the focus from Edit7, but for another reason
  // than a move between fields. The half-typed 2512 must survive that.
  QWidget autre;
  autre.show();
  autre.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&autre));
  EXPECT_EQ(Texte(fenetre.Edit7), "2512") << "only a move to another field of the window counts";
  fenetre.close();
}

// The folder takes the option file's place only after Ouvre(), so the single message comes from
// storing the parameters, not from loading them.
TEST_F(Entete, UnstorableParametersLeaveTheHeaderValid) {
  Ouvre();
  // A folder in the option file's place: nothing can be written there, even by root.
  ASSERT_TRUE(QDir().mkdir(Chemin_Systeme(dossier / "TulmNimbra.ini")));
  QTest::mouseClick(fenetre.Button1, Qt::LeftButton);
  EXPECT_EQ(script.Messages.size(), 1u);
  EXPECT_FALSE(fenetre.isVisible()) << "the header is not held back by its parameters";
  EXPECT_TRUE(fenetre.Entete_Valide);
  EXPECT_EQ(Texte(fenetre.Edit1).size(), 255u);
}

// ---- The date clean-up on leaving a date field --------------------------------------------

struct Cas_Sortie {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* nom;
  int champ;  // 7 or 10
  std::string tape;
  std::string attendu;
};
// GoogleTest finds this by the argument's type and prints the case's name instead of its raw
// bytes; it has to stay in the namespace of Cas_Sortie.
void PrintTo(const Cas_Sortie& c, std::ostream* os) { *os << c.nom; }

class Sortie_Date : public Entete, public testing::WithParamInterface<Cas_Sortie> {};

TEST_P(Sortie_Date, Tab) {
  const Cas_Sortie& c = GetParam();
  Ouvre();
  QLineEdit* champ = c.champ == 7 ? fenetre.Edit7 : fenetre.Edit10;
  champ->setFocus();
  // Edit10 already shows today's date at this point, so the cases rely on Tape replacing the text
  // rather than adding to it.
  Tape(champ, c.tape);
  QTest::keyClick(champ, Qt::Key_Tab);
  EXPECT_FALSE(champ->hasFocus());
  EXPECT_EQ(Texte(champ), c.attendu);
  fenetre.close();
}

// Digits alone are split by position: 25121990 into 25, 12 and 1990, and 010203 into 01, 02 and
// 03, with 20 put before the year. A text that already has its slashes stays as typed, even with
// month 13, so this is a change of layout and not a check of the date. An empty field still gets
// its two separators.
INSTANTIATE_TEST_SUITE_P(
    Entete, Sortie_Date,
    testing::Values(Cas_Sortie{"BirthEightDigits", 7, "25121990", "25/12/1990"},
                    Cas_Sortie{"BirthThirteenthMonthAsIs", 7, "12/13/1990", "12/13/1990"},
                    Cas_Sortie{"BirthEmptyGivesTwoSlashes", 7, "", "//"},
                    Cas_Sortie{"ExaminationSixDigits", 10, "010203", "01/02/2003"},
                    Cas_Sortie{"ExaminationEmptyGivesTwoSlashes", 10, "", "//"}),
    [](const testing::TestParamInfo<Cas_Sortie>& info) { return std::string(info.param.nom); });

}  // namespace
