// The journal's line: twenty fields whatever they hold, UTF-8, appended to an owner-only file
// with the platform's line ends.
#include "shell/Journal_Envoi.h"

#include "Dossier_Test.h"
#include "util/MedOutil.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The expected text holds nineteen tabs, so it has twenty fields though just six are set. A tab,
// CR or LF inside a value becomes one blank, which is why the path ends in "a b c d.hpr".
TEST(Journal, FieldsNeverSplitTheLineAndTravelAsUtf8) {
  Journal_Ligne ligne;
  ligne.Issue = "Non_Envoye";
  ligne.Fichier = "/résultats/a\tb\rc\nd.hpr";
  ligne.Reponse_Serveur = "550-5.1.1 inconnu\n550 5.1.1 refusé";
  ligne.Revocation = "non verifiee";
  ligne.Signature = "non signe";
  ligne.Avertissement = "Le certificat de Dr Lenôtre expire le 02/01/2027.";
  EXPECT_EQ(Journal_Texte(ligne),
            "\tNon_Envoye\t\t\t\t\t\t\t" + Texte_Utf8("/résultats/a b c d.hpr") + "\t\t\t\t\t" +
                Texte_Utf8("550-5.1.1 inconnu 550 5.1.1 refusé") +
                "\t\t\t\tnon verifiee\tnon signe\t" +
                Texte_Utf8("Le certificat de Dr Lenôtre expire le 02/01/2027."));
}

TEST(Journal, IsCreatedOwnerOnlyWithItsHeaderThenOnlyAppendedTo) {
  Dossier_Test programme;
  Journal_Ligne premiere, seconde;
  premiere.Issue = "Envoye";
  seconde.Issue = "Fichier_Absent";
  // The first call makes the file with its header; the second must add its line alone, so the
  // header appears once in the text read back.
  ASSERT_TRUE(Journal_Ajoute(premiere));
  ASSERT_TRUE(Journal_Ajoute(seconde));
  // The platform's line ends (LF here: e2e_journal reads it with no CR).
  const std::string fin = Fin_Ligne_Systeme();
  EXPECT_EQ(Fichier_Lit(Fichier_Journal()),
            Journal_Entete() + fin + Journal_Texte(premiere) + fin + Journal_Texte(seconde) + fin);
  const auto droits = QFile::permissions(Chemin_Systeme(Fichier_Journal()));
  EXPECT_TRUE(droits & QFileDevice::ReadOwner);
  // The mask is tested as a whole: a single group or other bit left set fails the check.
  EXPECT_FALSE(droits & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                         QFileDevice::WriteOther));
}

TEST(Journal, ThatCannotBeWrittenGivesFalse) {
  Dossier_Test programme;
  // The final separator puts a folder at the journal's own path, so no file can be opened there
  // for writing.
  Dossiers_Force(Fichier_Journal() + Separateur());
  EXPECT_FALSE(Journal_Ajoute(Journal_Ligne{}));
}

}  // namespace
