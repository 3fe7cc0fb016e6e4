// The whole send workflow in one process on the offscreen platform: the HPRIM header window
// filled and validated through the seam, a real SMTP server, the recipient deciphering.
#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "hprim/HPRIMSender.h"
#include "mail/Compte_Messagerie.h"
#include "shell/Form_Send1.h"
#include "shell/word.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Runs the main window on a command file and checks both ends: the response file it writes and the
// mail that a local SMTP server receives. Each test first lays out a program folder with
// certificate, recipient list, options, account and file to send, because TForm1 takes its work
// from disk. Script actions must be queued before exec(), as they play the person's part once a
// dialog opens modally. One test fills in the header window and reads its lines back from the
// deciphered mail; the other reads the expiry notice in the sending window.
TEST(Envoi, HprimHeaderAtTheTopOfTheDecryptedText) {
  Dossier_Test programme;
  Serveur_Aiosmtpd smtp;
  const Certificat_Test dupont = Certificat_Fabrique(
      programme.Chemin(), "dupont", "/CN=Dr Jérôme Dupont/O=Santé/C=FR", "j.dupont@exemple.fr");
  QDir().mkpath(Chemin_Systeme(programme / "@Certificats"));
  Fichier_Ecrit(programme / "@Certificats/dupont.cer", Fichier_Lit(dupont.Pem));
  // Three tab-separated columns: name, address, certificate file. The address has to match the
  // first line of the command file, and the last column the copy just written under @Certificats.
  Lignes_Ecrit(programme / "TulmCpsCertif.txt",
               {"Dr Jérôme Dupont\tj.dupont@exemple.fr\tdupont.cer"});
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(smtp.Port()));
  // With "Oui" the header window is the first dialog to open. The other test leaves this option
  // out, and its first dialog is the sending window.
  Opt_Sauve(Fichier_Options(), "HPrim Entete", "Oui");
  Opt_Sauve(Fichier_Options(), "HPrim NumExp", "123");
  Opt_Sauve(Fichier_Options(), "HPrim NomExp", "Laboratoire Central");
  Fichier_Ecrit(programme / "TulmCpsCp.ini",
                Compte_Code({"", "", "", "labo@exemple.fr", "127.0.0.1", "labo", ""}));
  Fichier_Ecrit(programme / "res.hpr", "H|resultat\r\n");
  Lignes_Ecrit(programme / "TulmCommande.txt", {"j.dupont@exemple.fr", programme / "res.hpr"});

  Interface_Script script;
  script.Actions.push_back([](QDialog& fenetre) {
    // A cast to a reference throws std::bad_cast if some other dialog opens first, so the order of
    // the windows is checked as well.
    auto& entete = dynamic_cast<THPRIM_Form&>(fenetre);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&entete));
    QTest::keyClicks(entete.Edit2, "MARTIN");
    entete.Edit3->setText(Texte_Qt("Hélène"));
    entete.Edit7->setFocus();
    QTest::keyClicks(entete.Edit7, "02031950");
    // Leaving the field is what turns the typed digits 02031950 into 02/03/1950, the form found
    // later in the mail.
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
  // Must stop the test here: npos plus the 35 characters of debut would wrap round to 34, and the
  // text would be cut at a meaningless place.
  ASSERT_NE(p, std::string::npos);
  const auto lignes = Lignes_Coupe(clair.substr(p + debut.size()));
  ASSERT_GE(lignes.size(), 17u);
  // The first line has a fixed width counted in bytes: sender at 0 to 39, recipient at 40 to 79,
  // "0003" at 120 to 123.
  EXPECT_EQ(lignes[0].size(), 255u);
  EXPECT_EQ(lignes[0].substr(0, 40), Texte_Largeur("Laboratoire Central", 40));
  EXPECT_EQ(lignes[0].substr(40, 40), Texte_Largeur("Dr Jérôme Dupont", 40));
  EXPECT_EQ(lignes[0].substr(120, 4), "0003");
  EXPECT_EQ(lignes[1], "MARTIN");
  EXPECT_EQ(lignes[2], "Hélène");
  EXPECT_EQ(lignes[6], "02/03/1950");
  // The name starts after eleven characters: here three digits and eight spaces, on the next line
  // eleven spaces because the recipient has no number.
  EXPECT_EQ(lignes[10], "123        Laboratoire Central");
  EXPECT_EQ(lignes[11], "           Dr Jérôme Dupont");
  EXPECT_EQ(lignes[12], "");
  EXPECT_EQ(lignes[13], "**** Message envoyé par Tulm-Nimbra ****");
}

// A certificate that ends within 30 days is said on the sending window while the message goes,
// and nothing waits for a click.
TEST(Envoi, CertificateNearItsEndSaidOnTheSendingWindow) {
  Dossier_Test programme;
  Serveur_Aiosmtpd smtp;
  Profil_Test profil;
  // Valid since two days ago and for ten more: the certificate can be used now, yet falls inside
  // the 30 days that bring up the notice.
  profil.Debut = Date_Test(-2);
  profil.Fin = Date_Test(10);
  const Certificat_Test proche =
      Certificat_Profil_Fabrique(programme.Chemin(), "proche", "/CN=Dr Jean Proche/O=Sante/C=FR",
                                 "j.proche@exemple.fr", profil);
  QDir().mkpath(Chemin_Systeme(programme / "@Certificats"));
  Fichier_Ecrit(programme / "@Certificats/proche.cer", Fichier_Lit(proche.Pem));
  Lignes_Ecrit(programme / "TulmCpsCertif.txt",
               {"Dr Jean Proche\tj.proche@exemple.fr\tproche.cer"});
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(smtp.Port()));
  Fichier_Ecrit(programme / "TulmCpsCp.ini",
                Compte_Code({"", "", "", "labo@exemple.fr", "127.0.0.1", "labo", ""}));
  Fichier_Ecrit(programme / "res.hpr", "H|resultat\r\n");
  Lignes_Ecrit(programme / "TulmCommande.txt", {"j.proche@exemple.fr", programme / "res.hpr"});

  Interface_Script script;
  std::string avis;
  bool lisible = false;
  script.Actions.push_back([&](QDialog& fenetre) {
    const auto& envoi = dynamic_cast<TForm_Send&>(fenetre);
    avis = Texte_Ansi(envoi.Label1->text());
    // A visible label can still be cut off by its panel, so its bottom edge must also lie above
    // the panel's height.
    lisible = envoi.isVisible() && envoi.Label1->isVisible() &&
              envoi.Label1->geometry().bottom() < envoi.Panel1->height();
  });
  TForm1 fenetre({programme / "TulmCommande.txt"});
  fenetre.show();
  EXPECT_EQ(QCoreApplication::exec(), 0);

  QDateTime fin_utc =
      QDateTime::fromString(QString::fromLatin1(Date_Test(10).c_str()), "yyyyMMddHHmmss'Z'");
  // The quoted Z in the format is matched as plain text, so the parsed time counts as local.
  // Setting the zone keeps the digits and makes them UTC; the later conversion then gives the
  // local day, which can differ: 23:30 UTC is already the next day one hour further east.
  fin_utc.setTimeZone(QTimeZone::utc());
  const std::string fin = Texte_Ansi(fin_utc.toLocalTime().toString("dd/MM/yyyy"));
  EXPECT_EQ(avis, "Le certificat de Dr Jean Proche expire le " + fin + ".");
  EXPECT_TRUE(lisible);
  EXPECT_TRUE(script.Messages.empty());
  EXPECT_EQ(Lignes_Lit(programme / "TulmReponse.txt"),
            std::vector<std::string>{"Le Fichier a été envoyé avec succès à Dr Jean Proche"});
  EXPECT_EQ(smtp.Messages().size(), 1u);
}

}  // namespace
