// S/MIME encryption and certificate import with the real tool, and two copies of the program
// doing both at once in one program folder.
#include "certtools/CPS_Execution.h"
#include "certtools/CPS_Smime.h"
#include "certtools/CPS_Unit.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

// Certificates shared by the tests of this file, made once.
struct Certificats_Communs {
  QTemporaryDir dossier;
  Certificat_Test A, B;
  Certificats_Communs()
      : A(Certificat_Fabrique(Texte_Ansi(dossier.path()), "a", "/CN=Alain Martin/O=Test",
                              "alain@x.fr")),
        B(Certificat_Fabrique(Texte_Ansi(dossier.path()), "b", "/CN=Berthe Durand/O=Test",
                              "berthe@x.fr")) {}
};
const Certificats_Communs& Communs() {
  static const Certificats_Communs communs;
  return communs;
}

// The scratch files of the program folder still there.
std::vector<std::string> Brouillons_Restants(const Dossier_Test& dossier) {
  std::vector<std::string> restants;
  for (const char* nom : {"In.txt", "Out.txt", "cert.cer"}) {
    const QFileInfo reste(Chemin_Systeme(dossier / nom));
    if (reste.exists() || reste.isSymLink()) restants.push_back(nom);
  }
  return restants;
}

std::vector<std::string> Fichiers(const std::string& dossier) {
  std::vector<std::string> noms;
  for (const QString& nom : QDir(Chemin_Systeme(dossier)).entryList(QDir::Files, QDir::Name))
    noms.push_back(Texte_Ansi(nom));
  return noms;
}

// The certificate's file as the import stores it: its PEM text with CR LF, named after the
// SHA-1 digest of that text.
struct Stocke {
  std::string nom, octets;
};
Stocke Forme_Stockee(const Certificat_Test& c) {
  QByteArray pem = QByteArray::fromStdString(Fichier_Lit(c.Pem));
  pem.replace("\n", "\r\n");
  const QByteArray empreinte = QCryptographicHash::hash(pem, QCryptographicHash::Sha1).toHex();
  return {empreinte.toStdString() + ".cer", pem.toStdString()};
}

// ---- S/MIME -------------------------------------------------------------------------------

struct Cas_Clair {
  const char* nom;
  std::string clair, dechiffre;
};
void PrintTo(const Cas_Clair& cas, std::ostream* flux) { *flux << cas.nom; }

class Smime_Aller_Retour : public testing::TestWithParam<Cas_Clair> {
 protected:
  Dossier_Test dossier;
  Interface_Script ui;
};

TEST_P(Smime_Aller_Retour, TheRecipientGetsTheLinesBackInCrLf) {
  const std::string chiffre = Smime_Crypte(Communs().A.Pem, GetParam().clair);

  ASSERT_FALSE(chiffre.empty());
  EXPECT_EQ(chiffre.substr(chiffre.size() - 2), "\r\n");
  EXPECT_EQ(chiffre.find("\r\n\r\n\r\n"), std::string::npos) << "lines of Out.txt, no more";
  EXPECT_NE(chiffre.find("MIME-Version"), std::string::npos);
  EXPECT_EQ(Smime_Dechiffre(chiffre, Communs().A), GetParam().dechiffre);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Smime_Aller_Retour,
    testing::Values(Cas_Clair{"LfOnly", "a\nb\nc", "a\r\nb\r\nc\r\n"},
                    Cas_Clair{"WithoutFinalLineEnd", "a\r\nb", "a\r\nb\r\n"},
                    Cas_Clair{"WithFinalLineEnd", "a\r\nb\r\n", "a\r\nb\r\n"},
                    Cas_Clair{"CrOnlyAndEmptyLines", "\ra\r\rb\r", "\r\na\r\n\r\nb\r\n"},
                    Cas_Clair{"Accents", "Résultat : 12 µmol\n", "Résultat : 12 µmol\r\n"},
                    Cas_Clair{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Smime, CertificateInAFolderWithBlanks) {
  Dossier_Test dossier;
  Interface_Script ui;
  Dossiers_Force(dossier / "mes certificats/");
  const std::string chemin = dossier / "mes certificats/Alain Martin.cer";
  Fichier_Ecrit(chemin, Fichier_Lit(Communs().A.Pem));
  EXPECT_EQ(Smime_Dechiffre(Smime_Crypte(chemin, "bonjour"), Communs().A), "bonjour\r\n");
}

// The plain text's file of the run, "In.txt.<pid>.<random>".
int Clairs_Restants(const Dossier_Test& dossier) {
  return static_cast<int>(
      QDir(Chemin_Systeme(dossier.Chemin())).entryList({"In.txt.*"}, QDir::Files).size());
}

TEST(Smime, MissingCertificateAndOldResultForgotten) {
  Dossier_Test dossier;
  Interface_Script ui;
  Fichier_Ecrit(dossier / "Out.txt", "ancien resultat\r\n");
  EXPECT_EQ(Smime_Crypte(dossier / "absent.cer", "bonjour"), "");
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Erreur de Cryptage"});
  EXPECT_EQ(Clairs_Restants(dossier), 0);
}

TEST(Smime, PlainTextCannotBeWritten) {
  Dossier_Test dossier;
  Interface_Script ui;
  // A folder where nobody, root included, creates a file.
  Dossier_Programme_Definit("/proc/");
  const std::string chiffre = Smime_Crypte(Communs().A.Pem, "bonjour");
  Dossier_Programme_Definit(dossier.Chemin());
  EXPECT_EQ(chiffre, "");
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Erreur de cryptage ..."});
}

// Links left under the scratch names, dangling or not: the plain text and the certificates
// would land at their targets.
// Making the plain text reads the result file, which may hang on a slow share, and the tool reads
// it for as long as the sending lasts: the other copies of the program wait for neither.
TEST(Smime, PlainTextMadeAndReadWithoutTheLock) {
  Dossier_Test dossier;
  Interface_Script ui;
  std::vector<bool> libre;
  Smime_Flux flux(Communs().A.Pem, [&](const std::function<void(std::string_view)>& ecrit) {
    QLockFile autre(Chemin_Systeme(dossier / "TulmNimbra.lock"));
    libre.push_back(autre.tryLock(0));
    ecrit("bonjour\r\n");
  });
  QLockFile pendant(Chemin_Systeme(dossier / "TulmNimbra.lock"));
  EXPECT_TRUE(pendant.tryLock(0));  // free while the tool reads the plain text
  pendant.unlock();
  std::string chiffre;
  while (flux.Lit(chiffre)) {
  }
  EXPECT_EQ(flux.Termine(), Smime_Flux::Issue::Chiffre);
  EXPECT_EQ(libre, std::vector<bool>{true});
  EXPECT_EQ(Smime_Dechiffre(Lignes_Normalise(chiffre), Communs().A), "bonjour\r\n");
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
  EXPECT_EQ(Clairs_Restants(dossier), 0);
}

TEST(Brouillons, LinksAtTheScratchNamesNeverFollowed) {
  Dossier_Test dossier;
  Interface_Script ui;
  Dossiers_Force(dossier / "@Certificats/");
  Dossiers_Force(dossier / "cibles/");
  Fichier_Ecrit(dossier / "cibles/Out.txt", "intact");
  const auto lie = [&](std::initializer_list<const char*> noms) {
    for (const char* nom : noms)
      QFile::link(Chemin_Systeme(dossier / "cibles/" + nom), Chemin_Systeme(dossier / nom));
  };
  lie({"In.txt", "Out.txt"});
  EXPECT_EQ(Smime_Dechiffre(Smime_Crypte(Communs().A.Pem, "secret"), Communs().A), "secret\r\n");
  // DER: the tool writes "In.txt"; PEM: the program copies the source there.
  for (const std::string& source : {Communs().A.Der, Communs().B.Pem}) {
    lie({"In.txt", "cert.cer"});
    Certificat_Importe(source);
  }
  EXPECT_EQ(Fichiers(dossier / "@Certificats").size(), 2u);
  EXPECT_EQ(Fichiers(dossier / "cibles"), std::vector<std::string>{"Out.txt"});
  EXPECT_EQ(Fichier_Lit(dossier / "cibles/Out.txt"), "intact");
  // The encryption uses no fixed name: the link at "Out.txt" stays as it was found.
  EXPECT_EQ(Brouillons_Restants(dossier), std::vector<std::string>{"Out.txt"});
  EXPECT_TRUE(ui.Messages.empty());
}

// A run killed while it sent leaves its plain text; the next run removes it, and only it.
TEST(Smime, PlainTextsOfEndedRunsRemoved) {
  Dossier_Test dossier;
  QProcess fini;
  fini.setProgram(QCoreApplication::applicationFilePath());
  fini.setArguments({"--gtest_filter=-*"});
  ASSERT_TRUE(Processus_Demarre(fini));
  const std::string mort = std::to_string(fini.processId());
  ASSERT_TRUE(fini.waitForFinished());
  const std::string vivant = std::to_string(QCoreApplication::applicationPid());
  for (const std::string& nom : std::vector<std::string>{
           "In.txt." + mort + ".17", "In.txt." + vivant + ".18", "In.txt.x.19", "In.txt"})
    Fichier_Ecrit(dossier / nom, "clair");
  EXPECT_EQ(Clairs_Orphelins_Efface(), 1);
  EXPECT_EQ(Fichiers(dossier.Chemin()),
            (std::vector<std::string>{"In.txt", "In.txt." + vivant + ".18", "In.txt.x.19",
                                      Executable_Nom("openssl")}));
}

// What the tool leaves decides; a stand-in shows the cases that the real tool never makes.
struct Cas_Outil {
  const char* nom;
  const char* scenario;  // the stand-in's; nullptr: no tool at all
  std::string chiffre;
  std::vector<std::string> messages;
};
void PrintTo(const Cas_Outil& cas, std::ostream* flux) { *flux << cas.nom; }

class Smime_Outil : public testing::TestWithParam<Cas_Outil> {};

TEST_P(Smime_Outil, Outcome) {
  Dossier_Test dossier;
  Interface_Script ui;
  if (GetParam().scenario)
    Outil_Factice(dossier.Chemin(), GetParam().scenario);
  else
    QFile::remove(Chemin_Systeme(OpenSSL_Chemin()));
  EXPECT_EQ(Smime_Crypte(Communs().A.Pem, "secret"), GetParam().chiffre);
  EXPECT_EQ(ui.Messages, GetParam().messages);
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
  EXPECT_EQ(Clairs_Restants(dossier), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Smime_Outil,
    testing::Values(Cas_Outil{"MissingTool", nullptr, "", {"Erreur de Cryptage"}},
                    Cas_Outil{"NothingWritten", "code 2", "", {"Erreur de Cryptage"}},
                    Cas_Outil{"EmptyResult", "", "", {}},
                    // The plain text is for its owner only while the tool runs; the sixth
                    // argument is its name, after "smime -encrypt -stream -des3 -in".
                    Cas_Outil{"PlainTextPrivate", "droits 6", "600\r\n", {}}),
    [](const auto& info) { return std::string(info.param.nom); });

// A text given up says nothing of the tool, whether it still ran or had already ended on an
// error: which of the two came first is a matter of timing.
struct Cas_Abandon {
  const char* nom;
  const char* scenario;
  bool fini;  // the tool has ended before the text is given up
};
void PrintTo(const Cas_Abandon& cas, std::ostream* flux) { *flux << cas.nom; }

class Smime_Abandon : public testing::TestWithParam<Cas_Abandon> {};

TEST_P(Smime_Abandon, TermineSaysNothing) {
  Dossier_Test dossier;
  Interface_Script ui;
  Outil_Factice(dossier.Chemin(), GetParam().scenario);
  Smime_Flux flux(Communs().A.Pem,
                  [](const std::function<void(std::string_view)>& ecrit) { ecrit("secret"); });
  std::string chiffre;
  // Lit is false once the tool has ended.
  if (GetParam().fini)
    while (flux.Lit(chiffre)) {
    }
  flux.Abandonne();
  EXPECT_EQ(flux.Termine(), Smime_Flux::Issue::Abandon);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_EQ(Clairs_Restants(dossier), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, Smime_Abandon,
                         testing::Values(Cas_Abandon{"ToolStillRunning", "attend jamais", false},
                                         Cas_Abandon{"ToolEndedOnAnError", "code 2", true}),
                         [](const auto& info) { return std::string(info.param.nom); });

// ---- Import -------------------------------------------------------------------------------

class Import : public testing::Test {
 protected:
  void SetUp() override { Dossiers_Force(dossier / "@Certificats/"); }
  std::string Source(const std::string& octets) {
    Fichier_Ecrit(dossier / "source.cer", octets);
    return dossier / "source.cer";
  }
  Dossier_Test dossier;
  Interface_Script ui;
};

struct Cas_Source {
  const char* nom;
  std::string (*octets)();
};
void PrintTo(const Cas_Source& cas, std::ostream* flux) { *flux << cas.nom; }

std::string Pem_A() { return Fichier_Lit(Communs().A.Pem); }
std::string Crlf(std::string texte) {
  return QByteArray::fromStdString(texte).replace("\n", "\r\n").toStdString();
}

class Import_Forme : public Import, public testing::WithParamInterface<Cas_Source> {};

TEST_P(Import_Forme, StoredOnceUnderTheDigestOfTheCrLfPem) {
  const std::string source = Source(GetParam().octets());
  Certificat_Importe(source);
  Certificat_Importe(source);

  const Stocke attendu = Forme_Stockee(Communs().A);
  EXPECT_EQ(Fichiers(dossier / "@Certificats"), std::vector<std::string>{attendu.nom});
  EXPECT_EQ(Fichier_Lit(dossier / "@Certificats/" + attendu.nom), attendu.octets);
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
  EXPECT_TRUE(ui.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Import_Forme,
    testing::Values(
        Cas_Source{"Der", [] { return Fichier_Lit(Communs().A.Der); }}, Cas_Source{"PemLf", Pem_A},
        Cas_Source{"PemCrLfWithTextAround",
                   [] { return Crlf("Certificat de test\nSubject: A\n" + Pem_A() + "fin\n"); }},
        Cas_Source{"TwoCertificates", [] { return Pem_A() + Fichier_Lit(Communs().B.Pem); }},
        // A stray end marker above the block must not cut an empty text out of it.
        Cas_Source{"EndBeforeBegin", [] { return "-----END CERTIFICATE-----\n" + Pem_A(); }}),
    [](const auto& info) { return std::string(info.param.nom); });

struct Cas_Rien {
  const char* nom;
  std::string (*octets)();
  const char* scenario;  // the stand-in's, or nullptr for the real tool
};
void PrintTo(const Cas_Rien& cas, std::ostream* flux) { *flux << cas.nom; }

class Import_Rien : public Import, public testing::WithParamInterface<Cas_Rien> {};

TEST_P(Import_Rien, NothingIsStored) {
  if (GetParam().scenario) Outil_Factice(dossier.Chemin(), GetParam().scenario);
  Certificat_Importe(Source(GetParam().octets()));
  EXPECT_TRUE(Fichiers(dossier / "@Certificats").empty());
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
  EXPECT_TRUE(ui.Messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Import_Rien,
    testing::Values(Cas_Rien{"NeitherDerNorPem",
                             [] { return std::string("ceci n'est pas un certificat\n"); }, nullptr},
                    Cas_Rien{"BeginWithoutEnd",
                             [] { return Pem_A().substr(0, Pem_A().find("-----END")); }, nullptr},
                    Cas_Rien{"DerWithoutTool", [] { return Fichier_Lit(Communs().A.Der); },
                             "code 127"}),
    [](const auto& info) { return std::string(info.param.nom); });

// The digest is taken in the program: each stored file is named as the tool's own digest of
// it names it, byte for byte.
TEST_F(Import, NamedAsTheToolsDigestNamesIt) {
  const Certificat_Test accents = Certificat_Fabrique(
      dossier.Chemin(), "accents", "/CN=Jérôme Ébrard/O=Laboratoire", "jerome@x.fr", true);
  for (const Certificat_Test* c : {&Communs().A, &Communs().B, &accents})
    Certificat_Importe(c->Der);
  const std::vector<std::string> noms = Fichiers(dossier / "@Certificats");
  ASSERT_EQ(noms.size(), 3u);
  for (const std::string& nom : noms) {
    Fichier_Ecrit(dossier / "cert.cer", Fichier_Lit(dossier / "@Certificats/" + nom));
    EXPECT_EQ(OpenSSL_Execute("dgst -sha1 cert.cer").Sortie,
              "SHA1(cert.cer)= " + nom.substr(0, nom.size() - 4) + Outil_Fin_Ligne);
  }
}

TEST_F(Import, MissingSource) {
  EXPECT_THROW(Certificat_Importe(dossier / "absent.cer"), std::runtime_error);
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
}

TEST_F(Import, MissingCertificatesFolder) {
  QDir(Chemin_Systeme(dossier / "@Certificats")).removeRecursively();
  EXPECT_THROW(Certificat_Importe(Source(Pem_A())), std::runtime_error);
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
}

// ---- Two copies of the program in one folder ----------------------------------------------

// Run only as a child of the test below, with its certificate and key in the environment.
TEST(Concurrence, DISABLED_Copy) {
  const auto variable = [](const char* nom) {
    const char* valeur = std::getenv(nom);
    return std::string(valeur ? valeur : "");
  };
  ASSERT_NE(variable("TULM_COPIE_DOSSIER"), "");
  Dossier_Programme_Definit(variable("TULM_COPIE_DOSSIER"));
  Interface_Script ui;
  const Certificat_Test moi{variable("TULM_COPIE_PEM"), variable("TULM_COPIE_DER"),
                            variable("TULM_COPIE_CLE")};
  const std::string adresse = variable("TULM_COPIE_EMAIL");
  for (int tour = 0; tour < 12; ++tour) {
    const std::string clair = adresse + " tour " + std::to_string(tour) + "\r\n";
    EXPECT_EQ(Smime_Dechiffre(Smime_Crypte(moi.Pem, clair), moi), clair);
    Certificat_Importe(moi.Der);
    EXPECT_EQ(Certificat_Details(moi.Pem).Email, adresse);
  }
  EXPECT_TRUE(ui.Messages.empty());
}

TEST(Concurrence, EachCopyGetsItsOwnResult) {
  Dossier_Test dossier;
  Dossiers_Force(dossier / "@Certificats/");
  const std::pair<const Certificat_Test*, const char*> copies[] = {{&Communs().A, "alain@x.fr"},
                                                                   {&Communs().B, "berthe@x.fr"}};
  std::vector<std::unique_ptr<QProcess>> processus;
  for (const auto& [certificat, adresse] : copies) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TULM_COPIE_DOSSIER", Chemin_Systeme(dossier.Chemin()));
    env.insert("TULM_COPIE_PEM", Chemin_Systeme(certificat->Pem));
    env.insert("TULM_COPIE_DER", Chemin_Systeme(certificat->Der));
    env.insert("TULM_COPIE_CLE", Chemin_Systeme(certificat->Cle));
    env.insert("TULM_COPIE_EMAIL", adresse);
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    // The current folder may be the program folder of an earlier test, gone since.
    p->setWorkingDirectory(QDir::tempPath());
    p->setProgram(QCoreApplication::applicationFilePath());
    p->setArguments(
        {"--gtest_also_run_disabled_tests", "--gtest_filter=Concurrence.DISABLED_Copy"});
    ASSERT_TRUE(Processus_Demarre(*p));
    processus.push_back(std::move(p));
  }
  for (auto& p : processus) {
    ASSERT_TRUE(p->waitForFinished(300000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
  }
  std::vector<std::string> attendus{Forme_Stockee(Communs().A).nom, Forme_Stockee(Communs().B).nom};
  std::sort(attendus.begin(), attendus.end());
  EXPECT_EQ(Fichiers(dossier / "@Certificats"), attendus);
  EXPECT_TRUE(Brouillons_Restants(dossier).empty());
}

}  // namespace
