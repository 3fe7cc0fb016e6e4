#include "certtools/CPS_Smime.h"

#include "certtools/CPS_Execution.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Verrou.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <exception>
#include <stdexcept>

namespace {

constexpr int Tranche_Attente_Ms = 100;
constexpr std::size_t Passage_Fichier = 256 * 1024;
constexpr qint64 Entete_Smime = 512;  // the tool's MIME header lines, with room to spare
const char* const Prefixe_Clair = "In.txt.";

// The process id in the name of a plain-text copy ("In.txt.<pid>.<random>"), or 0.
std::int64_t Pid_Clair(const std::string& nom) {
  const std::string prefixe = Prefixe_Clair;
  if (nom.compare(0, prefixe.size(), prefixe) != 0) return 0;
  const auto point = nom.find('.', prefixe.size());
  if (point == std::string::npos || point == prefixe.size() || point + 1 == nom.size()) return 0;
  const std::string pid = nom.substr(prefixe.size(), point - prefixe.size());
  const std::string hasard = nom.substr(point + 1);
  const auto chiffres = [](const std::string& t) {
    return t.size() <= 20 && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!chiffres(pid) || !chiffres(hasard) || pid.size() > 18) return 0;
  return std::stoll(pid);
}

// What the maker of the plain text threw, carried past the operation's own failures.
struct Texte_Interrompu {
  std::exception_ptr Erreur;
};

// The plain text written into a new file, owner only, its line ends made CR LF on the way.
qint64 Clair_Ecrit(const std::string& chemin, const Smime_Flux::Texte_Ecrit& texte) {
  QFile fichier(Chemin_Systeme(chemin));
  // O_CREAT | O_EXCL: nothing is ever written through a link left under the name.
  if (!fichier.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    throw std::runtime_error("Impossible d'écrire " + chemin + " : " +
                             Texte_Ansi(fichier.errorString()));
  Lignes_Normaliseur normaliseur;
  std::string tampon;
  tampon.reserve(Passage_Fichier + Passage_Fichier / 2);
  qint64 taille = 0;
  const auto ecrit = [&] {
    if (fichier.write(tampon.data(), static_cast<qint64>(tampon.size())) !=
        static_cast<qint64>(tampon.size()))
      throw std::runtime_error("Impossible d'écrire " + chemin + " : " +
                               Texte_Ansi(fichier.errorString()));
    taille += static_cast<qint64>(tampon.size());
    tampon.clear();
  };
  try {
    texte([&](std::string_view piece) {
      normaliseur.Ajoute(piece.data(), piece.size(), tampon);
      if (tampon.size() >= Passage_Fichier) ecrit();
    });
  } catch (const std::exception&) {
    if (fichier.error() != QFileDevice::NoError) throw;
    throw Texte_Interrompu{std::current_exception()};
  }
  normaliseur.Fin(tampon);
  ecrit();
  fichier.close();
  if (fichier.error() != QFileDevice::NoError)
    throw std::runtime_error("Impossible d'écrire " + chemin + " : " +
                             Texte_Ansi(fichier.errorString()));
  return taille;
}

// Base64 at 64 characters a line, each line ending in CR LF, and the tool's closing empty line.
qint64 Base64_Taille(qint64 octets) {
  const qint64 caracteres = (octets + 2) / 3 * 4;
  return caracteres + (caracteres + 63) / 64 * 2 + 2;
}

}  // namespace

qint64 Smime_Taille_Maximale(qint64 clair, qint64 certificat) {
  // Each chunk of the content gets a header of a few bytes; the tool writes chunks of 1 KB or
  // more, and the cipher pads to one block at most.
  return Entete_Smime + Base64_Taille(clair + clair / 64 + 2 * certificat + 4096);
}

Smime_Flux::Smime_Flux(const std::string& certificat, const Texte_Ecrit& texte,
                       const std::string& option_chiffre) {
  try {
    Demarre(certificat, texte, option_chiffre);
  } catch (const Texte_Interrompu& interrompu) {
    std::rethrow_exception(interrompu.Erreur);
  } catch (...) {
    erreur_ = true;
  }
}

Smime_Flux::~Smime_Flux() {
  Abandonne();
  Clair_Efface();
}

void Smime_Flux::Clair_Efface() {
  if (!clair_.empty()) Fichier_Efface(clair_);
  clair_.clear();
}

void Smime_Flux::Demarre(const std::string& certificat, const Texte_Ecrit& texte,
                         const std::string& option_chiffre) {
  const std::string dossier = Dossier_Donnees();
  if (!Dossier_Existe(dossier))
    throw std::runtime_error("Impossible d'entrer dans le dossier des données " + dossier);
  // A name of this run's own: no lock is held while the tool reads it, which lasts as long as
  // the sending. The process id in it lets a later run remove it after a kill.
  const std::string nom = Prefixe_Clair + std::to_string(QCoreApplication::applicationPid()) + "." +
                          std::to_string(QRandomGenerator::global()->generate64());
  clair_ = dossier + nom;
  qint64 clair = 0;
  try {
    clair = Clair_Ecrit(clair_, texte);
  } catch (...) {
    Clair_Efface();
    throw;
  }
  maximum_ = Smime_Taille_Maximale(clair, QFile(Chemin_Systeme(certificat)).size());

  outil_ = std::make_unique<QProcess>();
  outil_->setProgram(Chemin_Systeme(OpenSSL_Chemin()));
  outil_->setArguments({"smime", "-encrypt", "-stream", Chemin_Systeme(option_chiffre), "-in",
                        Chemin_Systeme(nom), Chemin_Systeme(certificat)});
  outil_->setWorkingDirectory(Chemin_Systeme(dossier));
  outil_->setStandardInputFile(QProcess::nullDevice());
  outil_->setStandardErrorFile(QProcess::nullDevice());
  // The tool goes on enciphering while a block goes out to the server, instead of waiting for
  // the pipe to be read.
  Tuyau_Agrandit(*outil_);
  Processus_Demarre(*outil_);
}

bool Smime_Flux::Lit(std::string& bloc) {
  if (erreur_ || abandonne_ || !outil_) return false;
  try {
    for (;;) {
      if (outil_->bytesAvailable() > 0) {
        const QByteArray lu = outil_->readAllStandardOutput();
        bloc.append(lu.constData(), static_cast<std::size_t>(lu.size()));
        lus_ += lu.size();
        return true;
      }
      if (outil_->state() == QProcess::NotRunning) return false;
      // False both on time-out and at the tool's end: the loop looks again.
      if (!outil_->waitForReadyRead(Tranche_Attente_Ms)) Interface().Messages_Traite();
    }
  } catch (...) {
    erreur_ = true;
    return false;
  }
}

void Smime_Flux::Abandonne() {
  // Whether the tool ended before the caller gave its text up is a matter of timing, which
  // must not decide what the caller is told.
  abandonne_ = true;
  if (outil_ && outil_->state() != QProcess::NotRunning) {
    outil_->kill();
    outil_->waitForFinished();
  }
}

Smime_Flux::Issue Smime_Flux::Attend() {
  if (attendu_) return issue_;
  attendu_ = true;
  for (std::string reste; Lit(reste);) reste.clear();
  if (erreur_)
    issue_ = Issue::Erreur;
  else if (abandonne_)
    issue_ = Issue::Abandon;
  else if (!outil_ || outil_->error() == QProcess::FailedToStart ||
           outil_->exitStatus() != QProcess::NormalExit || outil_->exitCode() != 0)
    issue_ = Issue::Rien;
  else
    issue_ = lus_ > 0 ? Issue::Chiffre : Issue::Vide;
  return issue_;
}

Smime_Flux::Issue Smime_Flux::Termine() {
  if (termine_) return issue_;
  termine_ = true;
  Attend();
  outil_.reset();
  Clair_Efface();
  if (issue_ == Issue::Erreur) Interface().Message("Erreur de cryptage ...");
  if (issue_ == Issue::Rien) Interface().Message("Erreur de Cryptage");
  return issue_;
}

int Clairs_Orphelins_Efface() {
  const std::string dossier = Dossier_Donnees();
  Verrou_Dossier verrou;
  int effaces = 0;
  for (const std::string& nom : Fichiers_Dossier(dossier)) {
    const std::int64_t pid = Pid_Clair(nom);
    if (pid > 0 && !Processus_Vivant(pid) && Fichier_Efface(dossier + nom)) ++effaces;
  }
  return effaces;
}
