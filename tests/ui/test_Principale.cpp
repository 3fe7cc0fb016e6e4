// The main window: the two modes that the command line decides, and its buttons.
#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "hprim/Form_ParamHprim1.h"
#include "mail/Compte_Messagerie.h"
#include "shell/word.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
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

// An ending that keeps the window open for a person (the header left unvalidated) closes it
// after the delay of a command run, counting down in its title, with the console's status.
TEST_F(Bureau, AKeptWindowClosesItselfAfterTheDelay) {
  Dossier_Test programme;
  const Certificat_Test dupont = Certificat_Fabrique(programme.Chemin(), "dupont",
                                                     "/CN=Dr Jean Dupont", "j.dupont@exemple.fr");
  QDir().mkpath(Chemin_Systeme(programme / "@Certificats"));
  Fichier_Ecrit(programme / "@Certificats/dupont.cer", Fichier_Lit(dupont.Pem));
  Lignes_Ecrit(programme / "TulmCpsCertif.txt",
               {"Dr Jean Dupont\tj.dupont@exemple.fr\tdupont.cer"});
  Opt_Sauve(Fichier_Options(), "HPrim Entete", "Oui");
  Fichier_Ecrit(programme / "TulmCpsCp.ini",
                Compte_Code({"", "", "", "labo@exemple.fr", "127.0.0.1", "labo", ""}));
  Fichier_Ecrit(programme / "res.hpr", "H|\r\n");
  Lignes_Ecrit(programme / "TulmCommande.txt", {"j.dupont@exemple.fr", programme / "res.hpr"});

  Interface_Script script;
  script.Actions.push_back([](QDialog& entete) { entete.reject(); });
  TForm1 fenetre({programme / "TulmCommande.txt"}, 2);
  std::vector<std::string> titres;
  QTimer lecture;
  QObject::connect(&lecture, &QTimer::timeout, [&] {
    const std::string titre = Texte_Ansi(fenetre.windowTitle());
    // The count's titles, each once.
    if (titre.find(" - fermeture") != std::string::npos &&
        (titres.empty() || titres.back() != titre))
      titres.push_back(titre);
  });
  lecture.start(50);
  // A window that waits for nobody would hold the test: -1 after 20 s.
  QTimer::singleShot(20000, &fenetre, [] { QCoreApplication::exit(-1); });
  fenetre.show();
  EXPECT_EQ(QCoreApplication::exec(), 1);
  EXPECT_EQ(titres, (std::vector<std::string>{
                        "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0 - fermeture dans 2 s",
                        "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0 - fermeture dans 1 s"}));
  EXPECT_EQ(Texte_Ansi(fenetre.windowTitle()), "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0");
  EXPECT_EQ(Lignes_Lit(programme / "TulmReponse.txt"),
            std::vector<std::string>{"Erreur dans l'envoi du fichier."});
}

}  // namespace
