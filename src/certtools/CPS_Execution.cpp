/*
 * Starts a child program, follows it to its end and hands back its exit code with the start of its
 * output. Each public run function leads to the local Execute; argument texts pass through
 * Arguments_Coupe on the way, word lists go straight in. Output reaches the result through
 * Sortie_Recueille, called by the ready-read signal during the waits and once more after the end.
 */
#include "certtools/CPS_Execution.h"

#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace {

constexpr std::size_t Sortie_Maximum = 5000;
constexpr int Tranche_Attente_Ms = 100;
constexpr int Demarrages = 3;
constexpr int Pause_Demarrage_Ms = 100;

// Keeps the first bytes and drops the rest, so the pipe never fills up.
void Sortie_Recueille(QProcess& processus, std::string& sortie) {
  const QByteArray lu = processus.readAllStandardOutput();
  // Cannot wrap below zero, because no call appends more than the room left: with 4990 bytes held
  // and 100 read, 10 go in and 90 are dropped.
  const std::size_t place = Sortie_Maximum - sortie.size();
  sortie.append(lu.constData(), std::min(place, static_cast<std::size_t>(lu.size())));
}

Resultat_Execution Execute(const std::string& programme, const std::vector<std::string>& mots) {
  QStringList arguments;
  for (const auto& mot : mots) arguments << Chemin_Systeme(mot);
  QProcess processus;
  processus.setProgram(Chemin_Systeme(programme));
  processus.setArguments(arguments);
  processus.setWorkingDirectory(Chemin_Systeme(Dossier_Donnees()));
  processus.setStandardInputFile(QProcess::nullDevice());
  processus.setStandardErrorFile(QProcess::nullDevice());
  std::string sortie;
  QObject::connect(&processus, &QProcess::readyReadStandardOutput,
                   [&] { Sortie_Recueille(processus, sortie); });
  if (!Processus_Demarre(processus)) return {};
  try {
    // waitForFinished() answers false for a child that already ended during the messages.
    while (processus.state() != QProcess::NotRunning) {
      // Waiting in short slices gives the interface a turn between two of them.
      if (processus.waitForFinished(Tranche_Attente_Ms)) break;
      Interface().Messages_Traite();
    }
    Interface().Messages_Traite();
  } catch (...) {
    // Left running, it could still write the scratch files once the lock is released.
    processus.kill();
    // kill() only asks for the end; this wait holds the exception back until the child is gone.
    processus.waitForFinished();
    throw;
  }
  // Picks up bytes still buffered after the last signal; appends nothing if there are none.
  Sortie_Recueille(processus, sortie);
  if (processus.exitStatus() != QProcess::NormalExit) return {};
  // Without a NUL, find() gives npos and the size stays as it is; "ab", NUL, "cd" is cut to 2
  // bytes.
  sortie.resize(std::min(sortie.size(), sortie.find('\0')));
  return {processus.exitCode(), Texte_Depuis_Utf8(sortie)};
}

}  // namespace

bool Processus_Demarre(QProcess& processus) {
  for (int essai = 1;; ++essai) {
    processus.start(QIODevice::ReadOnly);
    if (processus.waitForStarted()) return true;
    // A program that is not there fails at once; only an existing file is worth another start.
    if (essai == Demarrages || !QFileInfo(processus.program()).isFile()) return false;
    QThread::msleep(Pause_Demarrage_Ms);
  }
}

std::vector<std::string> Arguments_Coupe(const std::string& arguments) {
  std::vector<std::string> mots;
  std::string mot;
  // Tells an empty quoted word from no word at all: two blanks in a row add nothing, while ""
  // between blanks adds an empty word.
  bool commence = false;
  bool entre_guillemets = false;
  for (const char c : arguments) {
    if (c == '"') {
      entre_guillemets = !entre_guillemets;
      commence = true;
    } else if (c == ' ' && !entre_guillemets) {
      if (commence) mots.push_back(std::move(mot));
      // A moved-from string has unspecified content, so it is emptied before the next word.
      mot.clear();
      commence = false;
    } else {
      mot += c;
      commence = true;
    }
  }
  if (commence) mots.push_back(std::move(mot));
  return mots;
}

Resultat_Execution Programme_Execute(const std::string& programme,
                                     const std::vector<std::string>& mots) {
  try {
    return Execute(programme, mots);
  } catch (...) {
    Interface().Message("Erreur aléatoire ... recommencer ...");
    return {};
  }
}

Resultat_Execution Programme_Execute(const std::string& programme, const std::string& arguments) {
  return Programme_Execute(programme, Arguments_Coupe(arguments));
}

Resultat_Execution OpenSSL_Execute(const std::vector<std::string>& mots) {
  const std::string dossier = Dossier_Donnees();
  // Checked outside the try block of Programme_Execute, so this exception reaches the caller
  // instead of becoming code -1.
  if (!Dossier_Existe(dossier))
    throw std::runtime_error("Impossible d'entrer dans le dossier des données " + dossier);
  return Programme_Execute(OpenSSL_Chemin(), mots);
}

std::string OpenSSL_Chemin() { return Dossier_Programme() + Executable_Nom("openssl"); }

Resultat_Execution OpenSSL_Execute(const std::string& arguments) {
  return OpenSSL_Execute(Arguments_Coupe(arguments));
}
