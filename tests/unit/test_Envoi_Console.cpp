// A command line run without a display: the console seam, the question on a terminal, and the
// run itself with its waits, its header that nobody can validate and its exit status; real
// files, the real openssl tool and aiosmtpd, the recipient deciphering.
#include "shell/Envoi_Console.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "certtools/Index_Certificats.h"
#include "mail/Compte_Messagerie.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace {

using Lignes = std::vector<std::string>;

// ---- The console seam and the terminal ------------------------------------------------------

// Puts a file descriptor in place of standard input for the test's lifetime.
class Entree_Remplacee {
 public:
  explicit Entree_Remplacee(int fd) : sauve_(dup(0)) {
    dup2(fd, 0);
    std::cin.clear();
  }
  ~Entree_Remplacee() {
    dup2(sauve_, 0);
    close(sauve_);
    std::cin.clear();
  }

 private:
  int sauve_;
};

TEST(Terminal, WithoutTerminalTheAnswerIsEmpty) {
  const int vide = open("/dev/null", O_RDONLY);
  ASSERT_GE(vide, 0);
  Entree_Remplacee entree(vide);
  close(vide);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Terminal_Demande("Adresse ?"), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Terminal, ReadsALineFromTheTerminalInUtf8) {
  const int maitre = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(maitre, 0);
  ASSERT_EQ(grantpt(maitre), 0);
  ASSERT_EQ(unlockpt(maitre), 0);
  const int esclave = open(ptsname(maitre), O_RDWR | O_NOCTTY);
  ASSERT_GE(esclave, 0);
  {
    Entree_Remplacee entree(esclave);
    const std::string ligne = Texte_Utf8("José.Müller@exemple.fr") + "\r\n";
    ASSERT_EQ(write(maitre, ligne.data(), ligne.size()), static_cast<ssize_t>(ligne.size()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(Terminal_Demande("Adresse du médecin ?"), "José.Müller@exemple.fr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), Texte_Utf8("Adresse du médecin ? "));
  }
  close(esclave);
  close(maitre);
}

TEST(Seam, MessagesOnStandardErrorQuestionsNoWindowsRefused) {
  const auto console = Interface_Console();
  testing::internal::CaptureStderr();
  console->Message("Fichier envoyé");
  EXPECT_FALSE(console->Question_OuiNon("Abandonner l'envoi ?"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Texte_Utf8("Fichier envoyé\nAbandonner l'envoi ?\n"));
}

// ---- The run ----------------------------------------------------------------------------------

class Console : public testing::Test {
 protected:
  Console() {
    Dossiers_Force(Dossier_Certificats());
    Fichier_Ecrit(Dossier_Certificats() + "dr.cer", Fichier_Lit(Certificat_Docteur().Pem));
    Lignes_Ecrit(Fichier_Index(), {"Docteur Dupont\tdr@cabinet.fr\tdr.cer"});
    Fichier_Ecrit(programme / "TulmCpsCp.ini",
                  Compte_Code({"", "", "", "labo@labo.fr", "127.0.0.1", "labo", ""}));
    Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(smtp.Port()));
    Fichier_Ecrit(programme / "res.hpr", "H|resultat\r\n");
    Lignes_Ecrit(programme / "TulmCommande.txt", {"dr@cabinet.fr", programme / "res.hpr"});
  }

  Lignes Reponses() const { return Lignes_Lit(programme / "TulmReponse.txt"); }

  Dossier_Test programme;
  Serveur_Aiosmtpd smtp;
  Interface_Script ui;
};

TEST_F(Console, SendsWithItsTwoWaitsAndEndsWithStatusZero) {
  EXPECT_EQ(Console_Execute({programme / "TulmCommande.txt"}), 0);
  EXPECT_EQ(Reponses(), Lignes{"Le Fichier a été envoyé avec succès à Docteur Dupont"});
  EXPECT_EQ(ui.Attentes, (std::vector<int>{500, 100}));
  EXPECT_TRUE(ui.Messages.empty());
  ASSERT_EQ(smtp.Messages().size(), 1u);
  const std::string clair = Smime_Dechiffre(smtp.Messages()[0].Contenu, Certificat_Docteur());
  EXPECT_NE(clair.find("filename=\"Tulm999-res.hpr\""), std::string::npos);
}

// Nobody can validate the header: the run is abandoned, nothing is sent, and the sender's
// parameters are stored as the header window stores them when it closes.
TEST_F(Console, HeaderNobodyCanValidateAbandonsTheRun) {
  Opt_Sauve(Fichier_Options(), "HPrim Entete", "Oui");
  Opt_Sauve(Fichier_Options(), "HPrim NomExp", "Laboratoire Central");
  EXPECT_EQ(Console_Execute({programme / "TulmCommande.txt"}), 1);
  EXPECT_TRUE(smtp.Messages().empty());
  EXPECT_EQ(Reponses(), Lignes{"Erreur dans l'envoi du fichier."});
  const Lignes options = Lignes_Lit(Fichier_Options());
  EXPECT_NE(std::find(options.begin(), options.end(), "[HPrim NomExp] Laboratoire Central"),
            options.end());
  EXPECT_NE(std::find(options.begin(), options.end(), "[HPrim NumExp] "), options.end());
}

TEST_F(Console, InteractiveModeEndsAtOnce) {
  EXPECT_EQ(Console_Execute({}), 0);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_TRUE(ui.Attentes.empty());
  EXPECT_FALSE(Fichier_Existe(programme / "TulmReponse.txt"));
  EXPECT_TRUE(Dossier_Existe(Dossier_Certificats()));
}

}  // namespace
