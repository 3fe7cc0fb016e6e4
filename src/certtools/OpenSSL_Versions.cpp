/*
 * Gives the version text of the libcrypto used by this process and, by running the tool with its
 * "version" command, that of the openssl executable.
 */
#include "certtools/OpenSSL_Versions.h"

#include "certtools/CPS_Execution.h"
#include "util/MedOutil.h"

#include <QProcess>

#include <openssl/crypto.h>

std::string Bibliotheque_OpenSSL_Version() { return OpenSSL_version(OPENSSL_VERSION); }

std::string Outil_OpenSSL_Version() {
  QProcess outil;
  outil.setWorkingDirectory(Chemin_Systeme(Dossier_Programme()));
  outil.setStandardInputFile(QProcess::nullDevice());
  outil.setStandardErrorFile(QProcess::nullDevice());
  outil.start(Chemin_Systeme(OpenSSL_Chemin()), {QStringLiteral("version")});
  if (!outil.waitForFinished(10000) || outil.exitStatus() != QProcess::NormalExit ||
      outil.exitCode() != 0) {
    // After a timeout the tool may still be running, so it is killed and waited for; otherwise
    // nothing is left to stop.
    outil.kill();
    outil.waitForFinished();
    return "";
  }
  const std::string sortie = Texte_Depuis_Utf8(outil.readAllStandardOutput().toStdString());
  return sortie.substr(0, sortie.find_first_of("\r\n"));
}
