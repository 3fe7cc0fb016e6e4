// The data-folder lock between copies of the program: never held by two at once, and free
// again when its holder is killed.
#include "util/Verrou.h"

#include "Dossier_Test.h"
#include "util/MedOutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::string Variable(const char* nom) {
  const char* valeur = std::getenv(nom);
  return valeur ? valeur : "";
}

// Run only as a child of the tests below, in the program and data folder TULM_VERROU_DOSSIER: holds
// the lock until killed ("garde"), or takes it TULM_VERROU_TOURS times, each time making a file
// that another holder inside at the same time would find there.
TEST(Verrou, DISABLED_Copie) {
  const std::string dossier = Variable("TULM_VERROU_DOSSIER");
  ASSERT_NE(dossier, "");
  Dossier_Programme_Definit(dossier);
  if (Variable("TULM_VERROU_MODE") == "garde") {
    Verrou_Dossier verrou;
    std::printf("pris\n");
    std::fflush(stdout);
    for (;;) QThread::sleep(1);
  }
  const int tours = std::atoi(Variable("TULM_VERROU_TOURS").c_str());
  for (int tour = 0; tour < tours; ++tour) {
    Verrou_Dossier verrou;
    // Created new: throws when another copy holds the lock too.
    Fichier_Cree(dossier + "dedans", "");
    std::this_thread::yield();
    Fichier_Efface(dossier + "dedans");
  }
}

std::unique_ptr<QProcess> Copie_Lance(const Dossier_Test& dossier, const QString& mode,
                                      int tours = 0) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TULM_VERROU_DOSSIER", Chemin_Systeme(dossier.Chemin()));
  env.insert("TULM_VERROU_MODE", mode);
  env.insert("TULM_VERROU_TOURS", QString::number(tours));
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::SeparateChannels);
  p->setWorkingDirectory(QDir::tempPath());
  p->start(QCoreApplication::applicationFilePath(),
           {"--gtest_also_run_disabled_tests", "--gtest_filter=Verrou.DISABLED_Copie"});
  return p;
}

void Fin_Attend(QProcess& p) {
  if (!p.waitForFinished(120000)) p.kill();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
}

TEST(Verrou, NeverHeldByTwoCopiesAtOnce) {
  Dossier_Test dossier;
  std::vector<std::unique_ptr<QProcess>> copies;
  for (int i = 0; i < 4; ++i) copies.push_back(Copie_Lance(dossier, "tours", 300));
  for (auto& p : copies) Fin_Attend(*p);
  EXPECT_FALSE(Chemin_Occupe(dossier / "TulmNimbra.lock"));
}

TEST(Verrou, FreeAgainWhenItsHolderIsKilled) {
  Dossier_Test dossier;
  const auto gardien = Copie_Lance(dossier, "garde");
  // GoogleTest's own lines come first.
  QByteArray ligne;
  while (ligne != "pris" && (gardien->canReadLine() || gardien->waitForReadyRead(120000)))
    ligne = gardien->readLine().trimmed();
  ASSERT_EQ(ligne, "pris");
  gardien->kill();
  gardien->waitForFinished();
  const auto suivant = Copie_Lance(dossier, "tours", 1);
  Fin_Attend(*suivant);
  EXPECT_FALSE(Chemin_Occupe(dossier / "TulmNimbra.lock"));
}

// Taken through no link: one left under the name goes, and its target is never made.
TEST(Verrou, ALinkUnderItsNameGoesItsTargetUntouched) {
  Dossier_Test dossier;
  const QString lien = Chemin_Systeme(dossier / "TulmNimbra.lock");
  ASSERT_TRUE(QFile::link(Chemin_Systeme(dossier / "cible"), lien));
  { Verrou_Dossier verrou; }
  EXPECT_FALSE(Chemin_Occupe(dossier / "cible"));
  EXPECT_FALSE(Chemin_Occupe(dossier / "TulmNimbra.lock"));
}

}  // namespace
