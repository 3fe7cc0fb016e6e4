// The sender-parameters window driven by key and mouse events, in a fresh program folder.
#include "Saisie_Test.h"
#include "hprim/Form_ParamHprim1.h"

#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "hprim/HPRIMSender.h"
#include "util/MedOutil.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lignes = std::vector<std::string>;

// Drives the window that edits the sender's number and name, and compares its fields with the
// lines of the option file. Showing the window loads the stored values, Button1 stores them and
// closes it, and any other closing leaves the file alone. The fixture starts without an option
// file, so a test that needs earlier values writes them before Ouvre(). The last test opens the
// header window afterwards to show that both windows share the same two options.
class Parametres : public testing::Test {
 protected:
  Dossier_Test dossier;
  Interface_Script script;
  TForm_ParamHPrim fenetre;

  Lignes Options() const { return Lignes_Lit(dossier / "TulmNimbra.ini"); }

  void Ouvre() {
    fenetre.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fenetre));
  }

  static std::string Texte(const QLineEdit* champ) { return Texte_Ansi(champ->text()); }
};

// With no file yet, the number's line is created before the name's; the comparison covers the
// order too.
TEST_F(Parametres, FirstUseValidateCreatesTheTwoLinesInOrder) {
  Ouvre();
  EXPECT_EQ(Texte(fenetre.Edit1), "");
  EXPECT_EQ(Texte(fenetre.Edit2), "");
  Tape(fenetre.Edit1, "10123456");
  Tape(fenetre.Edit2, "Dr Jérôme Pérès");
  QTest::mouseClick(fenetre.Button1, Qt::LeftButton);

  EXPECT_FALSE(fenetre.isVisible());
  EXPECT_EQ(Options(), (Lignes{"[HPrim NumExp] 10123456", "[HPrim NomExp] Dr Jérôme Pérès"}));
}

// Each value changes on its own line, so the name stays first and the unrelated option stays
// between them. Emptying the number keeps its line, with nothing after the space.
TEST_F(Parametres, ValidateReplacesInPlaceAndKeepsTheOtherLines) {
  Lignes_Ecrit(dossier / "TulmNimbra.ini",
               {"[HPrim NomExp] Ancien", "[HPrim Entete] Oui", "[HPrim NumExp] 1"});
  Ouvre();
  EXPECT_EQ(Texte(fenetre.Edit1), "1");
  EXPECT_EQ(Texte(fenetre.Edit2), "Ancien");
  Tape(fenetre.Edit1, "");
  Tape(fenetre.Edit2, "Nouveau");
  QTest::mouseClick(fenetre.Button1, Qt::LeftButton);
  EXPECT_EQ(Options(), (Lignes{"[HPrim NomExp] Nouveau", "[HPrim Entete] Oui", "[HPrim NumExp] "}));
}

TEST_F(Parametres, ClosingWithoutValidatingStoresNothingAndTheTextStays) {
  Ouvre();
  Tape(fenetre.Edit1, "10123456");
  fenetre.close();
  EXPECT_FALSE(Fichier_Existe(dossier / "TulmNimbra.ini"));

  // The same window object is shown again, so its field still holds the text typed before closing.
  Ouvre();
  EXPECT_EQ(Texte(fenetre.Edit1), "10123456") << "an empty stored value leaves the field as it was";
}

TEST_F(Parametres, UnstorableValuesKeepTheWindowOpen) {
  Ouvre();
  // A folder in the option file's place: nothing can be written there, even by root.
  ASSERT_TRUE(QDir().mkdir(Chemin_Systeme(dossier / "TulmNimbra.ini")));
  Tape(fenetre.Edit1, "10123456");
  QTest::mouseClick(fenetre.Button1, Qt::LeftButton);
  ASSERT_EQ(script.Messages.size(), 1u);
  // rfind with position 0 matches only at the very start, making this a prefix test; the rest of
  // the message is left open.
  EXPECT_EQ(script.Messages[0].rfind("Impossible de lire", 0), 0u) << script.Messages[0];
  EXPECT_TRUE(fenetre.isVisible());
  EXPECT_EQ(Texte(fenetre.Edit1), "10123456");
  fenetre.close();
}

// The values pass through the option file alone: the header window is created after they are
// stored and reads them when shown.
TEST_F(Parametres, TheHeaderWindowSeesTheStoredValues) {
  Ouvre();
  Tape(fenetre.Edit1, "10123456");
  Tape(fenetre.Edit2, "Laboratoire Central");
  QTest::mouseClick(fenetre.Button1, Qt::LeftButton);

  THPRIM_Form entete;
  entete.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&entete));
  EXPECT_EQ(Texte(entete.Edit11), "10123456");
  EXPECT_EQ(Texte(entete.Edit12), "Laboratoire Central");
  entete.close();
}

}  // namespace
