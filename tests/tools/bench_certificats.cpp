// Prints the time that Certificats_Charge takes for a folder of 5,000 indexed certificates and
// 10 new ones, beside the time of 10 bare "openssl x509 -text" runs on the same 10 files.
// The two should stay close: an indexed certificate costs one file test and no run of the tool.
#include "certtools/Index_Certificats.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int Indexes = 5000;
constexpr int Nouveaux = 10;

double Secondes(const QElapsedTimer& chrono) { return chrono.nsecsElapsed() / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  Dossier_Test dossier;
  Interface_Script ui;
  const std::string certificats = dossier / "@Certificats/";
  Dossiers_Force(certificats);

  const Certificat_Test connu =
      Certificat_Fabrique(dossier.Chemin(), "connu", "/CN=Jean Connu/O=Test", "connu@x.fr");
  const std::string pem = Fichier_Lit(connu.Pem);
  std::vector<std::string> index;
  for (int i = 0; i < Indexes; ++i) {
    const std::string nom = "indexe-" + std::to_string(i) + ".cer";
    Fichier_Ecrit(certificats + nom, pem);
    index.push_back("Jean Connu " + std::to_string(i) + "\tconnu" + std::to_string(i) + "@x.fr\t" +
                    nom);
  }
  Lignes_Ecrit(dossier / "TulmCpsCertif.txt", index);
  std::vector<std::string> nouveaux;
  for (int i = 0; i < Nouveaux; ++i) {
    const std::string nom = "nouveau-" + std::to_string(i);
    const Certificat_Test c = Certificat_Fabrique(
        dossier.Chemin(), nom, "/CN=Nouveau " + std::to_string(i) + "/O=Test", nom + "@x.fr");
    Fichier_Ecrit(certificats + nom + ".cer", Fichier_Lit(c.Pem));
    nouveaux.push_back(certificats + nom + ".cer");
  }

  QElapsedTimer chrono;
  chrono.start();
  for (const std::string& fichier : nouveaux) {
    QProcess outil;
    outil.start(QStringLiteral(TULM_OPENSSL),
                {"x509", "-in", Chemin_Systeme(fichier), "-text", "-noout"});
    outil.waitForFinished(-1);
  }
  const double bruts = Secondes(chrono);

  chrono.restart();
  Index_Actualise();
  const double charge = Secondes(chrono);

  const std::size_t lignes = Lignes_Lit(dossier / "TulmCpsCertif.txt").size();
  std::printf("indexed certificates:            %d\n", Indexes);
  std::printf("new certificates:                %d\n", Nouveaux);
  std::printf("index lines afterwards:          %zu\n", lignes);
  std::printf("Certificats_Charge:              %.3f s\n", charge);
  std::printf("%d bare openssl x509 -text runs: %.3f s\n", Nouveaux, bruts);
  std::printf("ratio:                           %.2f\n", charge / bruts);
  return lignes == static_cast<std::size_t>(Indexes + Nouveaux) ? 0 : 1;
}
