// The two certificate benchmarks, each beside the bare tools doing the same work, runs of the
// program and of the tools interleaved, medians printed:
//  - the index rebuild (Index_Actualise) for 5,000 indexed certificates and 10 new ones, beside
//    10 runs of "openssl x509 -text";
//  - a directory search (TForm_Ldap) that imports the 20 certificates of one physician from a
//    local slapd, beside one ldapsearch and 20 runs of "openssl x509 -inform DER" (each part
//    printed).
//
//   bench_certificats [runs]      (7 by default)
#include "certtools/Index_Certificats.h"
#include "directory/TulmLdap1.h"

#include "Annuaire_Test.h"
#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Entries already in the index; with the new ones, each rebuild must end at 5000 + 10 = 5010
// lines.
constexpr int Indexes = 5000;
constexpr int Nouveaux = 10;
constexpr int Importes = 20;
const char* const Adresse = "vingt@cabinet.fr";

// Takes its own copy, since sorting would lose the order of the runs. An even count averages the
// two middle values: {4, 1, 3, 2} gives (2 + 3) / 2 = 2.5. The list must not be empty; `essais` is
// at least 1 for that reason.
double Mediane(std::vector<double> valeurs) {
  std::sort(valeurs.begin(), valeurs.end());
  const std::size_t n = valeurs.size();
  return n % 2 ? valeurs[n / 2] : (valeurs[n / 2 - 1] + valeurs[n / 2]) / 2;
}

// Wall time in seconds, so the time spent waiting for child processes counts too.
double Chronometre(const std::function<void()>& travail) {
  QElapsedTimer chrono;
  chrono.start();
  travail();
  return chrono.nsecsElapsed() / 1e9;
}

// Runs one tool to its end with no time limit. A tool that cannot start or returns a nonzero code
// ends the whole bench, so a failed run never enters the medians.
void Outil(const QString& programme, const QStringList& arguments,
           const QString& sortie = QProcess::nullDevice()) {
  QProcess outil;
  outil.setStandardOutputFile(sortie);
  outil.start(programme, arguments);
  if (!outil.waitForFinished(-1) || outil.exitCode() != 0) {
    std::fprintf(stderr, "%s failed\n", qPrintable(programme));
    std::exit(1);
  }
}

// One time in seconds per run on each side. The ratio divides the two medians: 0.3 s against 0.2 s
// prints 300 ms, 200 ms and 1.50x, so above 1 the program is the slower.
struct Mesure {
  std::vector<double> programme, outils;
  void Imprime(const char* travail, const std::string& parts = "") const {
    const double p = Mediane(programme), o = Mediane(outils);
    std::printf("%-44s %8.0f ms %8.0f ms %6.2fx%s\n", travail, p * 1000, o * 1000, p / o,
                parts.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform when constructed; a value set by the
  // caller is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication application(argc, argv);
  // atoi gives 0 for a word, which becomes 1 run, not 7.
  const int essais = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  Dossier_Test dossier;
  Interface_Script ui;
  const std::string certificats = dossier / "@Certificats/";
  Dossiers_Force(certificats);

  // ---- Index rebuild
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
  // Full paths of certificates that lie in the folder but have no index line.
  std::vector<std::string> nouveaux;
  for (int i = 0; i < Nouveaux; ++i) {
    const std::string nom = "nouveau-" + std::to_string(i);
    const Certificat_Test c = Certificat_Fabrique(
        dossier.Chemin(), nom, "/CN=Nouveau " + std::to_string(i) + "/O=Test", nom + "@x.fr");
    Fichier_Ecrit(certificats + nom + ".cer", Fichier_Lit(c.Pem));
    nouveaux.push_back(certificats + nom + ".cer");
  }
  Mesure reindex;
  for (int essai = 0; essai < essais; ++essai) {
    reindex.outils.push_back(Chronometre([&] {
      for (const std::string& fichier : nouveaux)
        Outil(QStringLiteral(TULM_OPENSSL),
              {"x509", "-in", Chemin_Systeme(fichier), "-text", "-noout"});
    }));
    // Puts the index back to its 5,000 lines, outside the timing; otherwise the second run would
    // find the new certificates already indexed.
    Lignes_Ecrit(dossier / "TulmCpsCertif.txt", index);
    reindex.programme.push_back(Chronometre([] { Index_Actualise(); }));
    if (Lignes_Lit(dossier / "TulmCpsCertif.txt").size() != Indexes + Nouveaux) {
      std::fprintf(stderr, "Index_Actualise: wrong index\n");
      return 1;
    }
  }

  // ---- Directory import
  QDir(Chemin_Systeme(certificats)).removeRecursively();
  // The import starts from an empty folder, because its check counts the files there.
  Dossiers_Force(certificats);
  Fichier_Efface(dossier / "TulmCpsCertif.txt");
  // Paths of the DER files, all made for the same address so that a single search returns them
  // together.
  std::vector<std::string> der;
  for (int i = 0; i < Importes; ++i)
    der.push_back(Certificat_Fabrique(dossier.Chemin(), "carte-" + std::to_string(i),
                                      "/CN=Carte " + std::to_string(i) + "/O=Test", Adresse)
                      .Der);
  Annuaire_Test annuaire({{"Paul Vingt", "médecin", Adresse, der}});
  Annuaire_Test::Reglages_Definit(annuaire.Port());
  const QString sortie = Chemin_Systeme(dossier / "ldapsearch.txt");
  // The filter comes from the program's own function, so ldapsearch asks for the same entries.
  const QStringList recherche = {"-x",
                                 "-LLL",
                                 "-H",
                                 QString("ldap://127.0.0.1:%1").arg(annuaire.Port()),
                                 "-b",
                                 "o=gip-cps,c=fr",
                                 Texte_Qt(Filtre_Medecins(Adresse)),
                                 "userCertificate;binary"};
  const auto conversions = [&] {
    for (const std::string& fichier : der)
      Outil(QStringLiteral(TULM_OPENSSL), {"x509", "-inform", "DER", "-in", Chemin_Systeme(fichier),
                                           "-out", Chemin_Systeme(fichier + ".pem")});
  };
  Mesure import_annuaire;
  // Kept apart only for the printed detail; the comparison uses their sum for each run.
  std::vector<double> recherches, converties;
  for (int essai = 0; essai < essais; ++essai) {
    recherches.push_back(Chronometre([&] { Outil("ldapsearch", recherche, sortie); }));
    converties.push_back(Chronometre(conversions));
    import_annuaire.outils.push_back(recherches.back() + converties.back());
    // Removes the previous run's files, untimed, so that the count below covers this run alone.
    QDir(Chemin_Systeme(certificats)).removeRecursively();
    Dossiers_Force(certificats);
    TForm_Ldap ldap;
    ldap.Edit3 = Adresse;
    // The results are checked right after this call, so the click must return only once the import
    // is finished.
    import_annuaire.programme.push_back(Chronometre([&] { ldap.Button1Click(); }));
    // The form's count and the files on disk must both be 20; the message gives only the form's
    // count, even when the files are what differs.
    if (ldap.Certificats_Trouves != Importes ||
        QDir(Chemin_Systeme(certificats)).entryList(QDir::Files).size() != Importes) {
      std::fprintf(stderr, "TForm_Ldap: %d certificates found\n", ldap.Certificats_Trouves);
      return 1;
    }
  }

  std::printf("medians of %d runs, interleaved    %13s %11s %7s\n", essais, "program", "bare tools",
              "ratio");
  reindex.Imprime("index rebuild, 5,000 indexed + 10 new");
  // These medians are taken separately and need not add up to the bare tools' figure: searches of
  // 10, 20, 90 ms with conversions of 80, 30, 40 ms give 20 and 40, while the sums 90, 50, 130
  // give 90.
  import_annuaire.Imprime("directory search importing 20 certificates",
                          "   (ldapsearch " +
                              std::to_string(std::lround(Mediane(recherches) * 1000)) +
                              " ms, 20 openssl x509 " +
                              std::to_string(std::lround(Mediane(converties) * 1000)) + " ms)");
  // Success means that the work was done correctly; no ratio, however high, makes the bench fail.
  return 0;
}
