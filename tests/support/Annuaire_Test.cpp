/*
 * Runs a Python script that starts and stops a directory server for a test. The constructor writes
 * the persons as JSON in a temporary folder, launches the script on it, and polls for the file in
 * which the script leaves the port. The destructor calls the same script with the same folder to
 * stop the server. Pointing the program at the server is a separate step, through
 * Reglages_Definit.
 */
#include "Annuaire_Test.h"

#include "Dossier_Test.h"
#include "certtools/CPS_Execution.h"

#include "util/MedOutil.h"
#include "util/Options.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <stdexcept>

namespace {

const int Duree_Serveur = 300;     // seconds the server lives at most
const int Attente_Script = 30000;  // milliseconds the script may take

// The path is fixed at build time, so the tests find the script from whatever working directory
// they run in.
QString Script() { return QStringLiteral(TULM_SOURCE_DIR "/tests/support/slapd_server.py"); }

// Runs the script to its end; its output, or an exception when it fails or hangs.
QByteArray Script_Lance(const QStringList& arguments) {
  QProcess script;
  // Standard error joins the output, so that the exception below carries the script's error
  // messages too.
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.setProgram(QStringLiteral(TULM_PYTHON));
  script.setArguments(QStringList{Script()} + arguments);
  if (!Processus_Demarre(script))
    throw std::runtime_error("slapd_server.py: " + script.errorString().toStdString());
  if (!script.waitForFinished(Attente_Script)) {
    // The second wait lets the killed process end before the QProcess is destroyed.
    script.kill();
    script.waitForFinished();
    throw std::runtime_error("slapd_server.py did not end");
  }
  const QByteArray sortie = script.readAll();
  // The exit code means something only after a normal exit, so a crash is tested for first.
  if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
    throw std::runtime_error("slapd_server.py: " + sortie.toStdString());
  return sortie;
}

}  // namespace

Annuaire_Test::Annuaire_Test(const std::vector<Personne_Test>& personnes) {
  // When this constructor throws, the destructor does not run: a server already started then ends
  // by its lifetime alone.
  if (!dossier_.isValid()) throw std::runtime_error("directory server folder");
  QJsonArray liste;
  for (const Personne_Test& p : personnes) {
    QJsonObject objet{{"cn", Texte_Qt(p.Cn)}};
    if (!p.Titre.empty()) objet["personalTitle"] = Texte_Qt(p.Titre);
    if (!p.Mail.empty()) objet["mail"] = Texte_Qt(p.Mail);
    QJsonArray certificats;
    // The script opens these files, not this process, so the paths are given in the host's form.
    for (const std::string& c : p.Certificats) certificats.append(Chemin_Hote(Chemin_Systeme(c)));
    objet["certificats"] = certificats;
    liste.append(objet);
  }
  const QString entrees = dossier_.filePath(QStringLiteral("entrees.json"));
  const QString fichier_port = dossier_.filePath(QStringLiteral("port"));
  Fichier_Ecrit(Texte_Ansi(entrees), QJsonDocument(liste).toJson().toStdString());
  // The port comes in a file: under Wine the output of a Linux program never reaches the
  // Windows process that started it.
  QProcess script;
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.setProgram(QStringLiteral(TULM_PYTHON));
  script.setArguments({Script(), QStringLiteral("start"), QStringLiteral("--dir"),
                       Chemin_Hote(dossier_.filePath(QStringLiteral("slapd"))),
                       QStringLiteral("--entries"), Chemin_Hote(entrees),
                       QStringLiteral("--port-file"), Chemin_Hote(fichier_port),
                       QStringLiteral("--lifetime"), QString::number(Duree_Serveur)});
  if (!Processus_Demarre(script))
    throw std::runtime_error("slapd_server.py: " + script.errorString().toStdString());
  // One limit for the whole wait, not for each 20 ms pause.
  const QDeadlineTimer limite(Attente_Script);
  while (!QFile::exists(fichier_port)) {
    if (script.state() == QProcess::NotRunning)
      throw std::runtime_error("slapd_server.py: " + script.readAll().toStdString());
    if (limite.hasExpired()) {
      script.kill();
      script.waitForFinished();
      throw std::runtime_error("slapd_server.py gave no port");
    }
    QThread::msleep(20);
  }
  // The trim drops a line end after the number; a text that is no number would give 0.
  port_ = QString::fromStdString(Fichier_Lit(Texte_Ansi(fichier_port))).trimmed().toInt();
  // The script may still be running once the port is written, and destroying its QProcess would
  // kill it.
  script.waitForFinished(Attente_Script);
}

Annuaire_Test::~Annuaire_Test() {
  try {
    // The member dossier_ is removed after this body, so the server stops while its folder still
    // exists. The catch is needed because an exception leaving a destructor ends the program.
    Script_Lance({QStringLiteral("stop"), QStringLiteral("--dir"),
                  Chemin_Hote(dossier_.filePath(QStringLiteral("slapd")))});
  } catch (const std::exception&) {
    // The server ends by itself once its lifetime is over.
  }
}

void Annuaire_Test::Reglages_Definit(int port) {
  // The host is fixed but the port is the caller's, so a test can also pass the result of
  // Port_Ferme to play a server that is down.
  Opt_Sauve(Fichier_Options(), "Ldap Serveur", "127.0.0.1");
  Opt_Sauve(Fichier_Options(), "Ldap Port", std::to_string(port));
}

int Port_Ferme() {
  // Listening without a port number makes the system choose a free one. The server closes on
  // return, so the number is not reserved afterwards.
  QTcpServer serveur;
  if (!serveur.listen(QHostAddress::LocalHost)) throw std::runtime_error("no free port");
  return serveur.serverPort();
}
