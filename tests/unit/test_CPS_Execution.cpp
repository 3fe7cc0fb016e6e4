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

// Each first word makes the stand-in show one side of how it was run.
const char* const Outil_Revelateur = R"(case "$1" in
  mots) printf '%s\n' "$@" ;;
  dossier) pwd ;;
  bavard) head -c 300000 /dev/zero | tr '\0' e >&2
          head -c 300000 /dev/zero | tr '\0' a
          exit 3 ;;
  entree) if timeout 10 cat >/dev/null; then echo fermee; fi ;;
  tue) kill -KILL $$ ;;
  attente) i=0
           while [ ! -e go ] && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done
           [ -e go ] ;;
esac)";

struct Cas_Execution {
  const char* nom;
  const char* arguments;
  std::int32_t code;
  std::string sortie;
};
void PrintTo(const Cas_Execution& cas, std::ostream* flux) { *flux << cas.nom; }

class Execution : public testing::TestWithParam<Cas_Execution> {
 protected:
  void SetUp() override { Outil_Factice(dossier.Chemin(), Outil_Revelateur); }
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
        Cas_Execution{"QuotedWords", R"(mots -in "/tmp/un dossier/c d.cer" -out Out.txt)", 0,
                      "mots\n-in\n/tmp/un dossier/c d.cer\n-out\nOut.txt\n"},
        Cas_Execution{"RepeatedBlanks", "mots  a   b ", 0, "mots\na\nb\n"},
        Cas_Execution{"EmptyAndAdjoiningQuotes", R"(mots "" a"b c"d)", 0, "mots\n\nab cd\n"},
        // The words reach the child in UTF-8 and its output comes back in the code page.
        Cas_Execution{"Accents", R"(mots "Dossier éà")", 0, "mots\nDossier éà\n"},
        Cas_Execution{"OutputBoundedErrorsDiscarded", "bavard", 3, std::string(5000, 'a')},
        Cas_Execution{"InputClosed", "entree", 0, "fermee\n"},
        Cas_Execution{"KilledByASignal", "tue", -1, ""}),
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
  EXPECT_EQ(r.Sortie, "SHA1(cert.cer)= " + empreinte.toStdString() + "\n");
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
  QFile::remove(Chemin_Systeme(dossier / "openssl"));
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
  Outil_Factice(dossier.Chemin(), Outil_Revelateur);
  // The child ends only once this timer has fired, which needs the messages to go through.
  QTimer::singleShot(0, [&] { Fichier_Ecrit(dossier / "go", ""); });
  EXPECT_EQ(OpenSSL_Execute("attente").Code, 0);
}

// A window handler that fails while the child runs.
class Interface_Defaillante : public Interface_Script {
 public:
  void Messages_Traite() override { throw std::runtime_error("panne"); }
};

TEST(Execution_Attente, ErrorWhileWaiting) {
  Dossier_Test dossier;
  Interface_Defaillante ui;
  Outil_Factice(dossier.Chemin(), Outil_Revelateur);
  const Resultat_Execution r = OpenSSL_Execute("attente");
  EXPECT_EQ(r.Code, -1);
  EXPECT_EQ(r.Sortie, "");
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Erreur aléatoire ... recommencer ..."});
}

}  // namespace
