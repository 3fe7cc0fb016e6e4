// The openssl runner against the real tool and a stand-in that shows how the child is run.
#include "certtools/CPS_Unit.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Scenarios of the stand-in that each show one side of how the child is run.
const char* const Mots = "arguments";
const char* const Bavard = "repete 300000\nerreur e\nrepete 300000\nsortie a\ncode 3";
const char* const Entree = "entree\nsortie fermee\\n";
const char* const Mort = "meurt";
// Ends once the file "go" appears in its current folder.
const char* const Attente = "attend go";

struct Cas_Execution {
  const char* nom;
  const char* scenario;
  const char* arguments;
  std::int32_t code;
  std::string sortie;
};
void PrintTo(const Cas_Execution& cas, std::ostream* flux) { *flux << cas.nom; }

class Execution : public testing::TestWithParam<Cas_Execution> {
 protected:
  void SetUp() override { Outil_Factice(dossier.Chemin(), GetParam().scenario); }
  Dossier_Test dossier;
  Interface_Script ui;
};

TEST_P(Execution, TheToolSeesWhatTheTableSays) {
  const Resultat_Execution r = OpenSSL_Execute(GetParam().arguments);
  EXPECT_EQ(r.Code, GetParam().code);
  EXPECT_EQ(r.Sortie, GetParam().sortie);
  EXPECT_TRUE(ui.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Execution,
    testing::Values(
        Cas_Execution{"QuotedWords", Mots, R"(mots -in "/tmp/un dossier/c d.cer" -out Out.txt)", 0,
                      "mots\n-in\n/tmp/un dossier/c d.cer\n-out\nOut.txt\n"},
        Cas_Execution{"RepeatedBlanks", Mots, "mots  a   b ", 0, "mots\na\nb\n"},
        Cas_Execution{"EmptyAndAdjoiningQuotes", Mots, R"(mots "" a"b c"d)", 0, "mots\n\nab cd\n"},
        // The words reach the child in UTF-8 and its output comes back in the code page.
        Cas_Execution{"Accents", Mots, R"(mots "Dossier éà")", 0, "mots\nDossier éà\n"},
        Cas_Execution{"OutputBoundedErrorsDiscarded", Bavard, "bavard", 3, std::string(5000, 'a')},
        Cas_Execution{"InputClosed", Entree, "entree", 0, "fermee\n"},
        // Killed by a signal, or on Windows ended with a crash's status.
        Cas_Execution{"DiedAbnormally", Mort, "tue", -1, ""}),
    [](const auto& info) { return std::string(info.param.nom); });

class Execution_Reelle : public testing::Test {
 protected:
  Dossier_Test dossier;
  Interface_Script ui;
};

TEST_F(Execution_Reelle, DigestInTheProgramFolderWithoutChangingTheCurrentFolder) {
  const Certificat_Test c =
      Certificat_Fabrique(dossier.Chemin(), "cert", "/CN=Jean Dupont", "jean@x.fr");
  QFile::copy(Chemin_Systeme(c.Pem), Chemin_Systeme(dossier / "cert.cer"));
  ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));

  const Resultat_Execution r = OpenSSL_Execute("dgst -sha1 cert.cer");

  const QByteArray empreinte =
      QCryptographicHash::hash(Fichier_Lit(c.Pem).c_str(), QCryptographicHash::Sha1).toHex();
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Sortie, "SHA1(cert.cer)= " + empreinte.toStdString() + Outil_Fin_Ligne);
  // The caller's relative paths keep their meaning after a run.
  EXPECT_EQ(QDir::current(), QDir::root());
}

TEST_F(Execution_Reelle, ResultSentToAFileWithoutOutput) {
  const Certificat_Test c = Certificat_Fabrique(dossier.Chemin(), "cert", "/CN=Jean", "");
  const Resultat_Execution r = OpenSSL_Execute("x509 -in \"" + c.Pem + "\" -out Out.txt");
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Sortie, "");
  EXPECT_TRUE(Fichier_Existe(dossier / "Out.txt"));
}

TEST_F(Execution_Reelle, MissingToolWithoutMessage) {
  QFile::remove(Chemin_Systeme(OpenSSL_Chemin()));
  const Resultat_Execution r = OpenSSL_Execute("version");
  EXPECT_EQ(r.Code, -1);
  EXPECT_EQ(r.Sortie, "");
  EXPECT_TRUE(ui.Messages.empty());
}

TEST_F(Execution_Reelle, ProgramFolderNotFound) {
  Dossier_Programme_Definit(dossier / "absent/");
  EXPECT_THROW(OpenSSL_Execute("version"), std::runtime_error);
}

TEST(Execution_Attente, MessagesGoThroughWhileTheChildRuns) {
  Dossier_Test dossier;
  Interface_Script ui;
  Outil_Factice(dossier.Chemin(), Attente);
  // The child ends only once this timer has fired, which needs the messages to go through.
  QTimer::singleShot(0, [&] { Fichier_Ecrit(dossier / "go", ""); });
  EXPECT_EQ(OpenSSL_Execute("attente").Code, 0);
}

// A window handler that fails once the child runs: once `temoin` exists.
class Interface_Defaillante : public Interface_Script {
 public:
  explicit Interface_Defaillante(std::string temoin) : temoin_(std::move(temoin)) {}
  void Messages_Traite() override {
    if (Fichier_Existe(temoin_)) throw std::runtime_error("panne");
  }

 private:
  std::string temoin_;
};

TEST(Execution_Attente, ErrorWhileWaiting) {
  Dossier_Test dossier;
  Interface_Defaillante ui(dossier / "en_cours.txt");
  Outil_Factice(dossier.Chemin(), std::string("argument 1 en_cours.txt\n") + Attente);
  const Resultat_Execution r = OpenSSL_Execute("attente");
  EXPECT_EQ(r.Code, -1);
  EXPECT_EQ(r.Sortie, "");
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Erreur aléatoire ... recommencer ..."});
}

}  // namespace
