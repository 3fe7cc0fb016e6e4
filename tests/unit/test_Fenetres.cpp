// The window search against a real X server.
#include "util/MedOutil.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Fenetres : public testing::Test {
 protected:
  void SetUp() override {
    // Xvfb picks a free display and writes its number once it accepts clients. Without
    // -noreset it resets when its last client leaves, refusing the window that connects then.
    serveur_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset"});
    ASSERT_TRUE(serveur_.waitForReadyRead(90000));
    affichage_ = ":" + serveur_.readLine().trimmed().toStdString();
    setenv("DISPLAY", affichage_.c_str(), 1);
  }
  void TearDown() override {
    for (auto* f : fenetres_) {
      f->terminate();
      f->waitForFinished();
      delete f;
    }
    unsetenv("DISPLAY");
    serveur_.terminate();
    serveur_.waitForFinished();
  }
  // A top-level window with this title, up once the search sees it.
  void Ouvre(const std::string& titre) {
    auto* f = new QProcess;
    fenetres_.push_back(f);
    // Under the C locale Xt stores the title's UTF-8 bytes as if they were Latin-1.
    auto environnement = QProcessEnvironment::systemEnvironment();
    environnement.insert("LC_ALL", "C.UTF-8");
    f->setProcessEnvironment(environnement);
    f->start("xmessage", {"-title", Texte_Qt(titre), "fenetre de test"});
    ASSERT_TRUE(f->waitForStarted());
    // A loaded machine may take many seconds to map a window: the wait only lasts when it does.
    const QDeadlineTimer limite(90000);
    while (!Fenetre_Titre(titre) && !limite.hasExpired()) QThread::msleep(50);
    ASSERT_NE(Fenetre_Titre(titre), 0u) << "the test window never came up: " << titre;
  }

  QProcess serveur_;
  std::string affichage_;
  std::vector<QProcess*> fenetres_;
};

TEST_F(Fenetres, FindsATitleIgnoringTheCaseOfUnaccentedLetters) {
  Ouvre("Document1 - MICROSOFT WORD");
  Ouvre("Velmora-CPS");
  EXPECT_NE(Fenetre_Cherche("Microsoft Word"), 0u);
  EXPECT_NE(Fenetre_Cherche("document1"), 0u);
  EXPECT_EQ(Fenetre_Cherche("Microsoft Excel"), 0u);
  EXPECT_EQ(Fenetre_Cherche(""), 0u);
  EXPECT_NE(Fenetre_Titre("Velmora-CPS"), 0u);
  EXPECT_EQ(Fenetre_Titre("velmora-cps"), 0u);
  EXPECT_EQ(Fenetre_Titre("Velmora"), 0u);
}

TEST_F(Fenetres, AccentsComparedAsTheyAre) {
  Ouvre("Résultats");
  EXPECT_NE(Fenetre_Cherche("RéSULTATS"), 0u);
  EXPECT_EQ(Fenetre_Cherche("RÉSULTATS"), 0u);
}

TEST(FenetresSansAffichage, NothingIsFound) {
  unsetenv("DISPLAY");
  EXPECT_EQ(Fenetre_Cherche("Microsoft Word"), 0u);
  EXPECT_EQ(Fenetre_Titre("Velmora-CPS"), 0u);
}

}  // namespace
