// The helpers of util/MedOutil.h where the POSIX file system has more to say than a portable
// one: owner-only modes, symbolic links, FIFOs, devices and file names that are no UTF-8.
#include "Dossier_Test.h"
#include "util/MedOutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Fichiers, PrivateWriteIsOwnerOnly) {
  Dossier_Test dossier;
  const std::string chemin = dossier / "é.txt";
  Fichier_Ecrit(chemin, "secret", true);
  const auto droits = QFileInfo(Chemin_Systeme(chemin)).permissions();
  EXPECT_TRUE(droits & QFileDevice::ReadOwner);
  EXPECT_FALSE(droits & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

// An atomic rewrite follows a link and renames over its target: one to a FIFO is refused, and
// the FIFO is still there afterwards.
TEST(Fichiers, RewriteThroughALinkToAFifoIsRefused) {
  Dossier_Test dossier;
  const std::string fifo = dossier / "fifo";
  mkfifo(fifo.c_str(), 0600);
  QFile::link(Chemin_Systeme(fifo), Chemin_Systeme(dossier / "liste.crl"));
  EXPECT_THROW(Fichier_Ecrit(dossier / "liste.crl", "liste"), std::runtime_error);
  struct stat etat;
  ASSERT_EQ(stat(fifo.c_str(), &etat), 0);
  EXPECT_TRUE(S_ISFIFO(etat.st_mode));
}

TEST(Dossiers, DataFolderMadeOwnerOnlyAndAnExistingOneLeftAsItIs) {
  Dossier_Test temporaire;
  Dossier_Test programme;
  const std::string commun = temporaire / "commun/";
  ASSERT_EQ(mkdir(commun.c_str(), 0775), 0);
  chmod(commun.c_str(), 0775);
  Fichier_Ecrit(programme / Fichier_Donnees_Nom, commun + "Tulm-Nimbra");
  const std::string donnees = Dossier_Donnees();
  ASSERT_EQ(donnees, commun + "Tulm-Nimbra/");
  struct stat etat {};
  ASSERT_EQ(stat(donnees.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 07777, 0700u);
  ASSERT_EQ(stat(commun.c_str(), &etat), 0);
  EXPECT_EQ(etat.st_mode & 07777, 0775u);
}

enum class Sorte { Lien_Fichier, Lien_Pendant, Fifo, Lien_Fifo, Dossier, Peripherique };

struct Cas_Chemin {
  const char* nom;
  Sorte sorte;
  bool fichier;  // Fichier_Existe
  bool occupe;   // Chemin_Occupe
  bool efface;   // Fichier_Efface
  bool refuse;   // Fichier_Lit, Texte_Lit and Ligne_Ajoute refuse it at once, never waiting
};
void PrintTo(const Cas_Chemin& cas, std::ostream* os) { *os << cas.nom; }

class Chemin_Special : public testing::TestWithParam<Cas_Chemin> {
 protected:
  Dossier_Test dossier;
  std::string cible = dossier / "cible.txt";

  std::string Fabrique(Sorte sorte) {
    const std::string chemin = dossier / "x";
    const QString systeme = Chemin_Systeme(chemin);
    switch (sorte) {
      case Sorte::Lien_Fichier:
        Fichier_Ecrit(cible, "cible");
        QFile::link(Chemin_Systeme(cible), systeme);
        break;
      case Sorte::Lien_Pendant:
        QFile::link(Chemin_Systeme(cible), systeme);
        break;
      case Sorte::Fifo:
        mkfifo(chemin.c_str(), 0600);
        break;
      case Sorte::Lien_Fifo:
        mkfifo(cible.c_str(), 0600);
        QFile::link(Chemin_Systeme(cible), systeme);
        break;
      case Sorte::Dossier:
        mkdir(chemin.c_str(), 0700);
        break;
      case Sorte::Peripherique:
        return "/dev/zero";
    }
    return chemin;
  }
};

TEST_P(Chemin_Special, OnlyARegularFileIsAFile) {
  const Cas_Chemin& cas = GetParam();
  const std::string chemin = Fabrique(cas.sorte);
  EXPECT_EQ(Fichier_Existe(chemin), cas.fichier);
  EXPECT_EQ(Chemin_Occupe(chemin), cas.occupe);
  if (cas.refuse) {
    for (const auto& ouvre : {std::function<void()>([&] { Fichier_Lit(chemin); }),
                              std::function<void()>([&] { Texte_Lit(chemin); }),
                              std::function<void()>([&] { Ligne_Ajoute(chemin, "x"); })}) {
      try {
        ouvre();
        ADD_FAILURE() << "opened";
      } catch (const std::runtime_error& e) {
        EXPECT_TRUE(std::string_view(e.what()).ends_with(" : ce n'est pas un fichier ordinaire"))
            << e.what();
      }
    }
  }
  if (cas.sorte == Sorte::Peripherique) return;
  EXPECT_EQ(Fichier_Efface(chemin), cas.efface);
  EXPECT_EQ(Chemin_Occupe(chemin), cas.occupe && !cas.efface);
  // A link goes, its target stays.
  if (cas.sorte == Sorte::Lien_Fichier) {
    EXPECT_EQ(Fichier_Lit(cible), "cible");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Chemin_Special,
    testing::Values(Cas_Chemin{"LinkToAFile", Sorte::Lien_Fichier, true, true, true, false},
                    Cas_Chemin{"DanglingLink", Sorte::Lien_Pendant, false, true, true, false},
                    Cas_Chemin{"fifo", Sorte::Fifo, false, true, true, true},
                    Cas_Chemin{"LinkToAFifo", Sorte::Lien_Fifo, false, true, true, true},
                    Cas_Chemin{"Folder", Sorte::Dossier, false, true, false, true},
                    Cas_Chemin{"Device", Sorte::Peripherique, false, true, false, true}),
    [](const auto& info) { return std::string(info.param.nom); });

// The listing keeps what QDir keeps, in the same order: a link to a FIFO or to a device
// included; a folder, a link to one, a dangling link and a FIFO left out.
TEST(Dossiers, FilesListedAsQDirListsThem) {
  Dossier_Test dossier;
  const std::string d = dossier / "d/";
  Dossiers_Force(d);
  Fichier_Ecrit(dossier / "cible.txt", "cible");
  for (const char* nom : {"a.cer", ".cache.cer", "b"}) Fichier_Ecrit(d + nom, "x");
  QDir().mkdir(Chemin_Systeme(d + "sous"));
  QFile::link(Chemin_Systeme(dossier / "cible.txt"), Chemin_Systeme(d + "lien.cer"));
  QFile::link(Chemin_Systeme(dossier / "absent.txt"), Chemin_Systeme(d + "pendant.cer"));
  QFile::link(Chemin_Systeme(d + "sous"), Chemin_Systeme(d + "vers-dossier"));
  QFile::link("/dev/null", Chemin_Systeme(d + "vers-peripherique"));
  mkfifo((d + "fifo").c_str(), 0600);
  QFile::link(Chemin_Systeme(d + "fifo"), Chemin_Systeme(d + "vers-fifo"));

  const std::vector<std::string> attendu = Liste_QDir(d);
  EXPECT_EQ(attendu.size(), 6u);
  EXPECT_EQ(Fichiers_Dossier(d), attendu);
  EXPECT_TRUE(Fichiers_Dossier(dossier / "absent/").empty());
}

// Names beyond ASCII: one of the code page, one of UTF-8 beyond it, one with a byte order mark,
// and one that is no UTF-8 at all (Latin-1 "été"), which QDir leaves out.
TEST(Dossiers, NamesBeyondAsciiAsQDirGivesThem) {
  Dossier_Test dossier;
  const std::string d = dossier / "d/";
  Dossiers_Force(d);
  Fichier_Ecrit(d + "Émile é.cer", "x");
  const QByteArray chemin = QFile::encodeName(Chemin_Systeme(d));
  for (const char* nom : {"\xE4\xB8\xAD.cer",
                          "\xEF\xBB\xBF"
                          "bom.cer",
                          "\xE9t\xE9.cer", "a.cer"})
    ASSERT_EQ(close(open((chemin + nom).constData(), O_CREAT | O_WRONLY, 0600)), 0);

  const std::vector<std::string> attendu = Liste_QDir(d);
  EXPECT_EQ(attendu.size(), 4u);
  EXPECT_EQ(Fichiers_Dossier(d), attendu);
  // Not left for the folder's removal, which goes through Qt.
  unlink((chemin + "\xE9t\xE9.cer").constData());
}

TEST(Ajout, ThroughALinkTheTargetGrows) {
  Dossier_Test dossier;
  Fichier_Ecrit(dossier / "cible.txt", std::string("a\0b\r\n", 5));
  ASSERT_TRUE(
      QFile::link(Chemin_Systeme(dossier / "cible.txt"), Chemin_Systeme(dossier / "r.txt")));
  Ligne_Ajoute(dossier / "r.txt", "nouvelle");
  EXPECT_EQ(Fichier_Lit(dossier / "cible.txt"), std::string("a\0b\r\nnouvelle\r\n", 15));
  EXPECT_TRUE(QFileInfo(Chemin_Systeme(dossier / "r.txt")).isSymLink());
  EXPECT_THROW(Ligne_Ajoute(dossier / "absent/r.txt", "x"), std::runtime_error);
}

TEST(Creation, PrivateAndNeverThroughALink) {
  Dossier_Test dossier;
  const std::string chemin = dossier / "In.txt";
  Fichier_Cree(chemin, "clair", true);
  EXPECT_EQ(Fichier_Lit(chemin), "clair");
  const auto droits = QFileInfo(Chemin_Systeme(chemin)).permissions();
  EXPECT_FALSE(droits & (QFileDevice::ReadGroup | QFileDevice::ReadOther));

  ASSERT_TRUE(
      QFile::link(Chemin_Systeme(dossier / "ailleurs.txt"), Chemin_Systeme(dossier / "Out.txt")));
  EXPECT_THROW(Fichier_Cree(dossier / "Out.txt", "clair"), std::runtime_error);
  EXPECT_FALSE(QFileInfo::exists(Chemin_Systeme(dossier / "ailleurs.txt")));
}

}  // namespace
