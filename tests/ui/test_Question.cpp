// The question dialog shown modally through the scripted seam and answered with real key and
// mouse events; the address book opened from its "@" button.
#include "shell/Question.h"

#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "addressbook/Carnet1.h"
#include "util/MedOutil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

// Shows the question dialog modally and answers it with queued gestures, then reads the text left
// in its field, which is the answer. Gestures have to be queued before Pose(), which returns only
// once the dialog has closed. Fermeture runs through the ways of closing and the text each leaves
// behind. Arobase opens the address book from inside the dialog, so one modal window runs within
// another and the queue must follow the order in which they open.
class Question : public testing::Test {
 protected:
  Dossier_Test dossier;
  Interface_Script script;
  TForm_Carnet carnet;
  // Keeps a reference to carnet, which must therefore be declared first so that it is built
  // earlier and destroyed later.
  TQuestion_Form question{carnet};

  // Queues the gestures for the next modal window; a window that they leave open is closed so
  // that a failing test never hangs.
  void Quand_Ouverte(std::function<void(QDialog&)> gestes) {
    // The gestures are captured by copy because they run after this function has returned.
    script.Actions.push_back([gestes](QDialog& fenetre) {
      EXPECT_TRUE(QTest::qWaitForWindowActive(&fenetre));
      gestes(fenetre);
      if (fenetre.isVisible()) {
        ADD_FAILURE() << "the window stayed open";
        fenetre.done(QDialog::Rejected);
      }
    });
  }

  int Pose() { return Interface().Fenetre_Modale(question); }
  std::string Reponse() const { return Texte_Ansi(question.Question_Edit->text()); }
};

// ---- Closing the dialog -------------------------------------------------------------------

enum class Fin { Entree, Entree_Pave, Accepter, Annuler, Alt_U, Echap };

struct Cas_Fin {
  const char* nom;
  // In the field before the dialog opens; tape is then typed with key events once it is up.
  std::string prerempli;
  std::string tape;
  Fin fin;
  // The text expected in the field after closing, empty for each way of cancelling.
  std::string reponse;
};
void PrintTo(const Cas_Fin& c, std::ostream* os) { *os << c.nom; }

class Fermeture : public Question, public testing::WithParamInterface<Cas_Fin> {};

TEST_P(Fermeture, Answer) {
  const Cas_Fin& c = GetParam();
  question.Question_Label->setText(Texte_Qt("Adresse Mail de votre correspondant ?"));
  question.Question_Edit->setText(Texte_Qt(c.prerempli));
  Quand_Ouverte([this, c](QDialog&) {
    QLineEdit* champ = question.Question_Edit;
    // The dialog must open with the cursor in the field, ready for typing without a click.
    EXPECT_TRUE(champ->hasFocus());
    QTest::keyClicks(champ, Texte_Qt(c.tape));
    switch (c.fin) {
      case Fin::Entree:
        QTest::keyClick(champ, Qt::Key_Return);
        break;
      case Fin::Entree_Pave:
        // The keypad's Enter has its own key code, apart from Return, and so needs its own case.
        QTest::keyClick(champ, Qt::Key_Enter, Qt::KeypadModifier);
        break;
      case Fin::Accepter:
        QTest::mouseClick(question.Button1, Qt::LeftButton);
        break;
      case Fin::Annuler:
        QTest::mouseClick(question.Button2, Qt::LeftButton);
        break;
      case Fin::Alt_U:
        // A mnemonic presses its button with the button's short animation.
        QTest::keyClick(champ, Qt::Key_U, Qt::AltModifier);
        // The button acts only when that animation ends. Without this wait the dialog would still
        // be visible when the gestures return, and would be reported as left open.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !question.isVisible(); }));
        break;
      case Fin::Echap:
        QTest::keyClick(champ, Qt::Key_Escape);
        break;
    }
  });
  Pose();
  EXPECT_FALSE(question.isVisible());
  EXPECT_EQ(Reponse(), c.reponse);
}

INSTANTIATE_TEST_SUITE_P(
    Question, Fermeture,
    testing::Values(Cas_Fin{"EnterOnAnEmptyField", "", "", Fin::Entree, ""},
                    Cas_Fin{"EnterKeepsTheTextWithoutAddingACharacter", "", "jean@x.fr",
                            Fin::Entree, "jean@x.fr"},
                    Cas_Fin{"KeypadEnter", "", "jean@x.fr", Fin::Entree_Pave, "jean@x.fr"},
                    Cas_Fin{"AcceptKeepsThePrefilledText", "jean@x.fr", "", Fin::Accepter,
                            "jean@x.fr"},
                    Cas_Fin{"CancelGivesEmpty", "jean@x.fr", "x", Fin::Annuler, ""},
                    Cas_Fin{"AltUShortcutGivesEmpty", "", "jean@x.fr", Fin::Alt_U, ""},
                    Cas_Fin{"EscapeGivesEmpty", "", "jean@x.fr", Fin::Echap, ""}),
    [](const testing::TestParamInfo<Cas_Fin>& info) { return std::string(info.param.nom); });

// ---- The address book button --------------------------------------------------------------

class Arobase : public Question {
 protected:
  // SetUp runs after the members are built, so the book's file appears only once carnet already
  // exists.
  void SetUp() override {
    Lignes_Ecrit(dossier / "TulmCarnet.txt", {"Alice#alice@x.fr#", "Bob#bob@x.fr#"});
  }
  void Coche(int rang) {
    auto* liste = carnet.ListView1;
    const QRect r = liste->visualItemRect(liste->topLevelItem(rang));
    // Item rectangles are in viewport coordinates, so the click goes to the viewport. Five pixels
    // from the left edge it lands on the row's check box, at half the row's height.
    QTest::mouseClick(liste->viewport(), Qt::LeftButton, {}, QPoint(5, r.center().y()));
  }
};

TEST_F(Arobase, TheBookSelectionReplacesTheText) {
  question.Question_Edit->setText("ancien@x.fr");
  Quand_Ouverte([this](QDialog&) {
    // This click returns only when the book has closed: the second queued action plays inside it,
    // and the checks below already see its result.
    QTest::mouseClick(question.Button3, Qt::LeftButton);
    EXPECT_TRUE(question.isVisible()) << "the dialog stays open after the book";
    // Several ticked entries are joined by semicolons, in the order of the book, and replace the
    // earlier text completely.
    EXPECT_EQ(Reponse(), "alice@x.fr;bob@x.fr");
    QTest::keyClick(question.Question_Edit, Qt::Key_Return);
  });
  Quand_Ouverte([this](QDialog&) {
    Coche(0);
    Coche(1);
    QTest::mouseClick(carnet.Button3, Qt::LeftButton);
  });
  EXPECT_EQ(Pose(), QDialog::Accepted);
  EXPECT_EQ(Reponse(), "alice@x.fr;bob@x.fr");
}

// The book opens three times: cancelled, closed with Bob chosen, then cancelled again. The three
// actions queued after the dialog's own are used in that order.
TEST_F(Arobase, CancelledBookGivesBackTheEarlierSelection) {
  question.Question_Edit->setText("ancien@x.fr");
  Quand_Ouverte([this](QDialog&) {
    QTest::mouseClick(question.Button3, Qt::LeftButton);
    EXPECT_EQ(Reponse(), "ancien@x.fr") << "no selection yet: the text stays";
    QTest::mouseClick(question.Button3, Qt::LeftButton);
    EXPECT_EQ(Reponse(), "bob@x.fr");
    // A different text is put in so that the last check can tell a selection handed back from a
    // field left alone.
    question.Question_Edit->setText("autre@x.fr");
    QTest::mouseClick(question.Button3, Qt::LeftButton);
    EXPECT_EQ(Reponse(), "bob@x.fr") << "an earlier selection is handed back again";
    QTest::mouseClick(question.Button1, Qt::LeftButton);
  });
  Quand_Ouverte([this](QDialog&) { QTest::mouseClick(carnet.Button4, Qt::LeftButton); });
  Quand_Ouverte([this](QDialog&) {
    Coche(1);
    QTest::mouseClick(carnet.Button3, Qt::LeftButton);
  });
  Quand_Ouverte([this](QDialog&) { QTest::mouseClick(carnet.Button4, Qt::LeftButton); });
  Pose();
  EXPECT_EQ(Reponse(), "bob@x.fr");
}

}  // namespace
