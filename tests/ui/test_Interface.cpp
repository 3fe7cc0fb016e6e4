// The desktop's side of the UI seam: the boxes that Qt builds, read back as a person sees them.
#include "util/Interface_Fenetres.h"
#include "util/MedOutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// The texts of the buttons of the box that comes up next, in sorted order; the box is then
// answered with the button whose text is `reponse`. The box is looked for until it is up: on
// Windows the first turn of the event loop may come while Qt still builds it.
class Lecture_Boite {
 public:
  explicit Lecture_Boite(const std::string& reponse) {
    QObject::connect(&minuterie_, &QTimer::timeout, [this, reponse] {
      auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!boite || !boite->isVisible()) return;
      minuterie_.stop();
      QAbstractButton* choisi = nullptr;
      for (QAbstractButton* bouton : boite->buttons()) {
        Boutons.push_back(Texte_Ansi(bouton->text()));
        if (Boutons.back() == reponse) choisi = bouton;
      }
      std::sort(Boutons.begin(), Boutons.end());
      // No such button: the box goes all the same, and the test tells what it had.
      if (choisi)
        choisi->click();
      else
        boite->done(QMessageBox::Cancel);
    });
    minuterie_.start(10);
  }
  std::vector<std::string> Boutons;

 private:
  QTimer minuterie_;
};

TEST(Bureau, StandardButtonsAreInFrench) {
  Traductions_Installe();
  const auto bureau = Interface_Bureau();

  Lecture_Boite question("&Non");
  EXPECT_FALSE(bureau->Question_OuiNon("Abandonner l'envoi ?"));
  EXPECT_EQ(question.Boutons, (std::vector<std::string>{"&Non", "&Oui"}));

  Lecture_Boite message("OK");
  bureau->Message("    Fichier à envoyer non trouvé ...    ");
  EXPECT_EQ(message.Boutons, std::vector<std::string>{"OK"});
}

// What a window that waits for a person shows while its count runs, read after `ms`.
class Lecture_Fenetre {
 public:
  explicit Lecture_Fenetre(int ms) {
    QTimer::singleShot(ms, [this] {
      QWidget* fenetre = QApplication::activeModalWidget();
      if (!fenetre) return;
      Titre = Texte_Ansi(fenetre->windowTitle());
      if (auto* boite = qobject_cast<QMessageBox*>(fenetre))
        for (QAbstractButton* bouton : boite->buttons())
          Boutons.push_back(Texte_Ansi(bouton->text()));
      std::sort(Boutons.begin(), Boutons.end());
    });
  }
  std::string Titre;
  std::vector<std::string> Boutons;
};

// With a delay, nobody's answer is the console's, after the time the box counted down.
TEST(Bureau_Delai, BoxesAndWindowsAnswerAsTheConsoleWhenTheDelayIsSpent) {
  Traductions_Installe();
  const auto bureau = Interface_Bureau(2);
  QElapsedTimer duree;

  duree.start();
  Lecture_Fenetre question(200);
  EXPECT_FALSE(bureau->Question_OuiNon("Abandonner l'envoi ?"));
  EXPECT_GE(duree.elapsed(), 1900);
  EXPECT_EQ(question.Boutons, (std::vector<std::string>{"&Non (2 s)", "&Oui"}));

  Lecture_Fenetre message(1200);
  bureau->Message("    Fichier à envoyer non trouvé ...    ");
  EXPECT_EQ(message.Boutons, std::vector<std::string>{"OK (1 s)"});

  QDialog fenetre;
  fenetre.setWindowTitle("Entete HPRIM");
  Lecture_Fenetre titre(200);
  duree.restart();
  EXPECT_EQ(bureau->Fenetre_Modale(fenetre), QDialog::Rejected);
  EXPECT_GE(duree.elapsed(), 1900);
  EXPECT_EQ(titre.Titre, "Entete HPRIM - fermeture dans 2 s");
  // The title is the window's own again for its next showing.
  EXPECT_EQ(Texte_Ansi(fenetre.windowTitle()), "Entete HPRIM");
}

// The sending panel closes itself when its work is done, however long it takes; and a person
// who acts in a window has the time to finish.
TEST(Bureau_Delai, NoCountForAWorkingWindowNorOnceAPersonActs) {
  const auto bureau = Interface_Bureau(1);
  QDialog travail;
  QTimer::singleShot(1600, &travail, &QDialog::accept);
  EXPECT_EQ(bureau->Fenetre_Travail(travail), QDialog::Accepted);

  QDialog saisie;
  saisie.setWindowTitle("Question");
  QTimer::singleShot(300, &saisie, [&saisie] { QTest::keyClick(&saisie, Qt::Key_A); });
  Lecture_Fenetre titre(600);
  QTimer::singleShot(1600, &saisie, &QDialog::accept);
  EXPECT_EQ(bureau->Fenetre_Modale(saisie), QDialog::Accepted);
  EXPECT_EQ(titre.Titre, "Question");
}

}  // namespace
