// The sending window: shown modally, it sends by itself, drives its gauge during the transfer,
// leaves the outcome in the main window's caption and closes itself, with or without a person.
#include "shell/Form_Send1.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "mail/Compte_Messagerie.h"
#include "recipients/Form_Destinataire1.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>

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
    // Some megabytes: the body then goes out in many blocks of 256 KB, whatever the machine's load.
    for (int i = 0; i < 80000; ++i) resultat += "R|" + std::to_string(i) + "|ligne de résultat\r";
    Fichier_Ecrit(principal.Fichier_Envoi, resultat);
    principal.RichEdit1 = "corps\r\n";
    destinataire.Dest_Mail = "dr@cabinet.fr";
    destinataire.Dest_Certificat = "dr.cer";
    destinataire.Edit2 = "HNET.1/MSG/Labo";
  }
  void Compte_Ecrit(const std::string& email, quint16 port) {
    Fichier_Ecrit(dossier / "TulmCpsCp.ini",
                  Compte_Code({"", "", "", email, "127.0.0.1", "utilisateur", ""}));
    Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(port));
  }

  Dossier_Test dossier;
  Compte_Messagerie compte;
  Tampons_Principaux principal;
  TForm_Destinataire destinataire{principal};
  std::string Legende;
  TForm_Send fenetre{destinataire, compte, [this](const std::string& texte) { Legende = texte; }};
};

// The gauge as each processing of pending window messages finds it: the sending lets them
// through after every step of the transfer.
class Script_Jauge : public Interface_Script {
 public:
  explicit Script_Jauge(const TForm_Send& fenetre) : fenetre_(fenetre) {}
  struct Etat {
    int maximum, valeur;
    bool visible;
  };
  std::vector<Etat> Etats;
  void Messages_Traite() override {
    Etats.push_back({fenetre_.Gauge1->maximum(), fenetre_.Gauge1->value(), fenetre_.isVisible()});
    Interface_Script::Messages_Traite();
  }

 private:
  const TForm_Send& fenetre_;
};

TEST_F(Envoi, SentWhileTheGaugeFollowsTheTransfer) {
  Script_Jauge ui(fenetre);
  Serveur_Aiosmtpd serveur;
  Compte_Ecrit("labo@labo.fr", serveur.Port());

  Interface().Fenetre_Modale(fenetre);

  EXPECT_TRUE(fenetre.Envoye());
  EXPECT_EQ(Legende, "Fichier envoyé avec succès ...");
  EXPECT_FALSE(fenetre.isVisible());
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  // From the start of the transfer on, the gauge's maximum is the whole message's size, or
  // while the enciphered text is still being written, a bound a little above it.
  const int taille = static_cast<int>(recus[0].Contenu.size()) + 3;
  std::vector<Script_Jauge::Etat> transfert;
  for (const auto& etat : ui.Etats)
    if (etat.maximum >= taille) transfert.push_back(etat);
  ASSERT_GE(transfert.size(), 4u);
  EXPECT_LT(transfert.front().maximum, taille + taille / 20);
  EXPECT_EQ(transfert.front().valeur, 0);  // the start
  EXPECT_EQ(transfert.back().valeur, 0);   // the end of the body
  int precedente = 0;
  for (std::size_t i = 1; i + 1 < transfert.size(); ++i) {
    // The messages are also let through while the enciphered text is awaited.
    EXPECT_GE(transfert[i].valeur, precedente);
    EXPECT_LE(transfert[i].valeur, taille);
    EXPECT_TRUE(transfert[i].visible);
    precedente = transfert[i].valeur;
  }
  EXPECT_GT(precedente, taille / 2);
}

TEST_F(Envoi, FailureShownAndTheWindowStillClosesItself) {
  Interface_Script ui;
  // A coarse timer may fire 5 % early or late.
  EXPECT_EQ(fenetre.Timer1->interval(), 100);
  EXPECT_EQ(fenetre.Timer1->timerType(), Qt::PreciseTimer);
  EXPECT_TRUE(fenetre.Timer1->isSingleShot());
  Interface().Fenetre_Modale(fenetre);
  EXPECT_FALSE(fenetre.Envoye());
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Compte SMTP non paramétré correctement ..."});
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
  EXPECT_FALSE(fenetre.Envoye());
  EXPECT_EQ(Legende, "Erreur dans l'envoi du fichier ...");
  EXPECT_EQ(serveur.Connexions(), 0);
}

}  // namespace
