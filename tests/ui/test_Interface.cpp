// The desktop's side of the UI seam: the boxes that Qt builds, read back as a person sees them.
#include "util/Interface_Fenetres.h"
#include "util/MedOutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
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

}  // namespace
