// The sending window: shown modally, it sends by itself, drives its gauge during the transfer,
// leaves the outcome in the main window's caption and closes itself, with or without a person.
#include "shell/Form_Send1.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "mail/Compte.h"
#include "recipients/Form_Destinataire1.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class Envoi : public testing::Test {
 protected:
  Envoi() {
    Dossiers_Force(dossier / "@Certificats/");
    Fichier_Ecrit(dossier / "@Certificats/dr.cer", Fichier_Lit(Certificat_Docteur().Pem));
    principal.Fichier_Envoi = dossier / "res.hpr";
    std::string resultat;
    for (int i = 0; i < 20000; ++i) resultat += "R|" + std::to_string(i) + "|ligne de résultat\r";
    Fichier_Ecrit(principal.Fichier_Envoi, resultat);
    principal.RichEdit1 = "corps\r\n";
    destinataire.Dest_Mail = "dr@cabinet.fr";
    destinataire.Dest_Certificat = "dr.cer";
    destinataire.Edit2 = "HNET.1/MSG/Labo";
    fenetre.Log = [this](const std::string& ligne) {
      Journal.push_back(ligne);
      return true;
    };
    fenetre.Legende_Principale = [this](const std::string& texte) { Legende = texte; };
  }
  void Compte_Ecrit(const std::string& email, quint16 port) {
    Fichier_Ecrit(dossier / "TulmCpsCp.ini",
                  Compte_Code({"", "", "", email, "127.0.0.1", "utilisateur", ""}));
    Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(port));
  }

  Dossier_Test dossier;
  TCompte_Form compte;
  Tampons_Principaux principal;
  TForm_Destinataire destinataire{compte, principal};
  TForm_Send fenetre{destinataire, compte};
  std::vector<std::string> Journal;
  std::string Legende;
};

TEST_F(Envoi, SentWhileTheGaugeFollowsTheTransfer) {
  Interface_Script ui;
  Serveur_Aiosmtpd serveur;
  Compte_Ecrit("labo@labo.fr", serveur.Port());
  struct Etat {
    char quand;
    int maximum, valeur;
    bool visible;
  };
  std::vector<Etat> etats;
  const auto note = [&](char quand) {
    etats.push_back(
        {quand, fenetre.Gauge1->maximum(), fenetre.Gauge1->value(), fenetre.isVisible()});
  };
  const auto debut = compte.IdSMTPWorkBegin_Jauge;
  const auto avance = compte.IdSMTPWork_Jauge;
  const auto fin = compte.IdSMTPWorkEnd_Jauge;
  compte.IdSMTPWorkBegin_Jauge = [&, debut](qint64 n) { debut(n), note('D'); };
  compte.IdSMTPWork_Jauge = [&, avance](qint64 n) { avance(n), note('A'); };
  compte.IdSMTPWorkEnd_Jauge = [&, fin] { fin(), note('F'); };

  Interface().Fenetre_Modale(fenetre);

  EXPECT_EQ(Legende, "Fichier envoyé avec succès ...");
  EXPECT_TRUE(Journal.empty());
  EXPECT_FALSE(fenetre.isVisible());
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  ASSERT_GE(etats.size(), 4u);
  const int taille = static_cast<int>(recus[0].Contenu.size()) + 3;
  EXPECT_EQ(etats.front().quand, 'D');
  EXPECT_EQ(etats.back().quand, 'F');
  EXPECT_EQ(etats.back().valeur, 0);
  int precedente = 0;
  for (std::size_t i = 1; i + 1 < etats.size(); ++i) {
    EXPECT_EQ(etats[i].quand, 'A');
    EXPECT_EQ(etats[i].maximum, taille);
    EXPECT_GT(etats[i].valeur, precedente);
    EXPECT_LT(etats[i].valeur, taille);
    EXPECT_TRUE(etats[i].visible);
    precedente = etats[i].valeur;
  }
}

TEST_F(Envoi, FailureLoggedAndTheWindowStillClosesItself) {
  Interface_Script ui;
  Interface().Fenetre_Modale(fenetre);
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Compte SMTP non paramétré correctement ..."});
  EXPECT_EQ(Journal, std::vector<std::string>{"Erreur dans l'envoi du fichier."});
  EXPECT_EQ(Legende, "Erreur dans l'envoi du fichier ...");
  EXPECT_FALSE(fenetre.isVisible());
}

// An error that escapes the composition (here a sender address that cannot be read) is shown,
// counts as a failure, and does not leave the window up.
TEST_F(Envoi, ErrorEscapingTheCompositionIsAFailure) {
  Interface_Script ui;
  Serveur_Smtp serveur({});
  Compte_Ecrit("Labo <labo@labo.fr> autre@labo.fr", serveur.Port());
  Interface().Fenetre_Modale(fenetre);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_NE(ui.Messages[0].find("autre@labo.fr"), std::string::npos);
  EXPECT_EQ(Journal, std::vector<std::string>{"Erreur dans l'envoi du fichier."});
  EXPECT_EQ(Legende, "Erreur dans l'envoi du fichier ...");
  EXPECT_EQ(serveur.Connexions(), 0);
}

// Console mode: nobody to close anything, the window still runs and ends by itself.
TEST_F(Envoi, RunsAloneInConsoleMode) {
  const auto console = Interface_Console();
  Interface_Definit(console.get());
  Interface().Fenetre_Modale(fenetre);
  Interface_Definit(nullptr);
  EXPECT_EQ(Legende, "Erreur dans l'envoi du fichier ...");
  EXPECT_FALSE(fenetre.isVisible());
}

}  // namespace
