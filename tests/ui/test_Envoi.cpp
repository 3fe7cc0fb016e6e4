// The whole send workflow in one process on the offscreen platform: the HPRIM header window
// filled and validated through the seam, a real SMTP server, the recipient deciphering.
#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "hprim/HPRIMSender.h"
#include "mail/Compte_Messagerie.h"
#include "shell/word.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(Envoi, HprimHeaderAtTheTopOfTheDecryptedText) {
  Dossier_Test programme;
  Serveur_Aiosmtpd smtp;
  const Certificat_Test dupont = Certificat_Fabrique(
      programme.Chemin(), "dupont", "/CN=Dr Jérôme Dupont/O=Santé/C=FR", "j.dupont@exemple.fr");
  QDir().mkpath(Chemin_Systeme(programme / "@Certificats"));
  Fichier_Ecrit(programme / "@Certificats/dupont.cer", Fichier_Lit(dupont.Pem));
  Lignes_Ecrit(programme / "TulmCpsCertif.txt",
               {"Dr Jérôme Dupont\tj.dupont@exemple.fr\tdupont.cer"});
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(smtp.Port()));
  Opt_Sauve(Fichier_Options(), "HPrim Entete", "Oui");
  Opt_Sauve(Fichier_Options(), "HPrim NumExp", "123");
  Opt_Sauve(Fichier_Options(), "HPrim NomExp", "Laboratoire Central");
  Fichier_Ecrit(programme / "TulmCpsCp.ini",
                Compte_Code({"", "", "", "labo@exemple.fr", "127.0.0.1", "labo", ""}));
  Fichier_Ecrit(programme / "res.hpr", "H|resultat\r\n");
  Lignes_Ecrit(programme / "TulmCommande.txt", {"j.dupont@exemple.fr", programme / "res.hpr"});

  Interface_Script script;
  script.Actions.push_back([](QDialog& fenetre) {
    auto& entete = dynamic_cast<THPRIM_Form&>(fenetre);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&entete));
    QTest::keyClicks(entete.Edit2, "MARTIN");
    entete.Edit3->setText(Texte_Qt("Hélène"));
    entete.Edit7->setFocus();
    QTest::keyClicks(entete.Edit7, "02031950");
    QTest::keyClick(entete.Edit7, Qt::Key_Tab);
    QTest::mouseClick(entete.Button1, Qt::LeftButton);
  });
  TForm1 fenetre({programme / "TulmCommande.txt"});
  fenetre.show();
  EXPECT_EQ(QCoreApplication::exec(), 0);

  EXPECT_EQ(Lignes_Lit(programme / "TulmReponse.txt"),
            std::vector<std::string>{"Le Fichier a été envoyé avec succès à Dr Jérôme Dupont"});
  ASSERT_EQ(smtp.Messages().size(), 1u);
  const std::string clair = Smime_Dechiffre(smtp.Messages()[0].Contenu, dupont);
  const std::string debut = "Content-Transfer-Encoding: 8bit\r\n\r\n";
  const auto p = clair.find(debut);
  ASSERT_NE(p, std::string::npos);
  const auto lignes = Lignes_Coupe(clair.substr(p + debut.size()));
  ASSERT_GE(lignes.size(), 17u);
  EXPECT_EQ(lignes[0].size(), 255u);
  EXPECT_EQ(lignes[0].substr(0, 40), Texte_Largeur("Laboratoire Central", 40));
  EXPECT_EQ(lignes[0].substr(40, 40), Texte_Largeur("Dr Jérôme Dupont", 40));
  EXPECT_EQ(lignes[0].substr(120, 4), "0003");
  EXPECT_EQ(lignes[1], "MARTIN");
  EXPECT_EQ(lignes[2], "Hélène");
  EXPECT_EQ(lignes[6], "02/03/1950");
  EXPECT_EQ(lignes[10], "123        Laboratoire Central");
  EXPECT_EQ(lignes[11], "           Dr Jérôme Dupont");
  EXPECT_EQ(lignes[12], "");
  EXPECT_EQ(lignes[13], "**** Message envoyé par Tulm-Nimbra ****");
}

}  // namespace
