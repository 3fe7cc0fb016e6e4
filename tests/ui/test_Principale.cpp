// The main window: the two modes that the command line decides, and its buttons.
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "hprim/Form_ParamHprim1.h"
#include "mail/Compte_Messagerie.h"
#include "shell/word.h"
#include "util/MedOutil.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

std::string Texte(const QLabel* l) { return Texte_Ansi(l->text()); }

// A desktop session: the seam still answers for the person, but the program believes that
// someone can see its windows (on Windows, the interactive window station says so already).
class Bureau : public testing::Test {
 protected:
  void SetUp() override { qputenv("WAYLAND_DISPLAY", "tulm-test"); }
  void TearDown() override { qunsetenv("WAYLAND_DISPLAY"); }
};

TEST_F(Bureau, WithoutArgumentOptionsShownWithoutPanelOrTimer) {
  Dossier_Test programme;
  Interface_Script script;
  TForm1 fenetre({});
  fenetre.show();
  QTest::qWait(50);
  EXPECT_EQ(Texte_Ansi(fenetre.windowTitle()), "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0");
  EXPECT_FALSE(fenetre.Panel2->isVisible());
  EXPECT_FALSE(fenetre.Timer1->isActive());
  EXPECT_TRUE(Dossier_Existe(programme / "@Certificats/"));
  EXPECT_EQ(Fenetre_Cherche("Velmora"), 0u);

  // "Compte de messagerie" and "Parametres HPrim Net" open their windows modally.
  std::vector<std::string> ouvertes;
  for (int i = 0; i < 2; ++i)
    script.Actions.push_back([&ouvertes](QDialog& d) {
      ouvertes.push_back(d.metaObject()->className());
      d.reject();
    });
  QTest::mouseClick(fenetre.Button7, Qt::LeftButton);
  QTest::mouseClick(fenetre.Button1, Qt::LeftButton);
  EXPECT_EQ(ouvertes, (std::vector<std::string>{"TCompte_Form", "TForm_ParamHPrim"}));
  EXPECT_TRUE(script.Messages.empty());
}

TEST_F(Bureau, WithAFileTheStatusPanelAndTheSendingTimer) {
  Dossier_Test programme;
  Interface_Script script;
  Fichier_Ecrit(programme / "res.hpr", "H|\r\n");
  Fichier_Ecrit(programme / "TulmCpsCp.ini",
                Compte_Code({"", "", "", "labo@exemple.fr", "smtp.exemple.fr", "labo", ""}));
  TForm1 fenetre({programme / "res.hpr"});
  fenetre.show();
  QTest::qWait(50);
  EXPECT_TRUE(fenetre.Panel2->isVisible());
  EXPECT_EQ(Texte(fenetre.Panel2), "Recherche en cours ...");
  EXPECT_TRUE(fenetre.Timer1->isActive());
  EXPECT_EQ(fenetre.Timer1->interval(), 500);
  // A coarse timer may fire 5 % early or late.
  EXPECT_EQ(fenetre.Timer1->timerType(), Qt::PreciseTimer);
  EXPECT_EQ(fenetre.Deroulement().Fichier_Envoi(), programme / "res.hpr");
  // The account was loaded by the intake.
  EXPECT_EQ(fenetre.Deroulement().Compte.Smtp_Serveur, "smtp.exemple.fr");
  // Without a command file the response file stays inactive.
  EXPECT_FALSE(fenetre.Log("ligne"));
  fenetre.Timer1->stop();
}

}  // namespace
