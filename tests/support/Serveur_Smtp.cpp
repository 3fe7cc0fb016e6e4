/*
 * Gives the SMTP tests two servers and a reader of messages. One server is a Python child process
 * that talks to the test only through files: its port file says that it is ready, and numbered
 * files hold what it received. The other runs in a thread of the test, takes one connection and
 * answers each command from a scenario, faults included. Its results are read only after that
 * thread has been joined, so asking for them ends the wait for a client. Message_Lu has Python's
 * own email parser describe a message as JSON, apart from the program's code.
 */
#include "Serveur_Smtp.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "certtools/CPS_Execution.h"
#include "util/MedOutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QThread>

#include <cctype>
#include <future>
#include <memory>
#include <stdexcept>

namespace {

// A file that cannot be opened reads as empty, so callers see "nothing received" and not an error.
std::string Lit(const QString& chemin) {
  QFile fichier(chemin);
  if (!fichier.open(QIODevice::ReadOnly)) return {};
  return fichier.readAll().toStdString();
}

// Every connection comes as a QSslSocket, ready for STARTTLS.
class Serveur_Tls : public QTcpServer {
 protected:
  // Making every pending connection a QSslSocket is what allows the static_cast in the
  // Serveur_Smtp thread.
  void incomingConnection(qintptr descripteur) override {
    auto* socket = new QSslSocket;
    if (socket->setSocketDescriptor(descripteur))
      addPendingConnection(socket);
    else
      delete socket;
  }
};

// The JSON is written under a ".part" name and then renamed, so the final name appears only once
// its content is complete; Message_Lu polls for that name. Repeated headers keep one entry in
// "headers", while "names" lists every occurrence in order.
const char* const Lecteur = R"(
import email, email.policy, hashlib, json, os, sys
with open(sys.argv[1], "rb") as f:
    m = email.message_from_bytes(f.read(), policy=email.policy.default)
def partie(p):
    octets = p.get_payload(decode=True) or b""
    d = {"type": p.get_content_type(), "filename": p.get_filename(), "size": len(octets),
         "sha256": hashlib.sha256(octets).hexdigest()}
    if p.get_content_type() == "text/plain":
        d["text"] = octets.decode("cp1252")
    return d
entetes = {}
for nom in m.keys():
    entetes.setdefault(nom, str(m[nom]))
with open(sys.argv[2] + ".part", "w", encoding="utf-8") as f:
    json.dump({"type": m.get_content_type(), "headers": entetes, "names": m.keys(),
               "defects": [type(d).__name__ for d in m.defects],
               "parts": [partie(p) for p in m.iter_parts()] if m.is_multipart() else []}, f)
os.replace(sys.argv[2] + ".part", sys.argv[2])
)";

}  // namespace

QJsonObject Message_Lu(const std::string& octets) {
  QTemporaryDir dossier;
  const QString message = dossier.filePath(QStringLiteral("message.eml"));
  const QString lu = dossier.filePath(QStringLiteral("lu.json"));
  QFile fichier(message);
  if (!dossier.isValid() || !fichier.open(QIODevice::WriteOnly) ||
      fichier.write(octets.data(), static_cast<qint64>(octets.size())) !=
          static_cast<qint64>(octets.size()))
    throw std::runtime_error("lecture du message : fichier");
  // Closing flushes the buffered bytes, which Python must find in full when it opens the file.
  fichier.close();
  // Files, not pipes: under Wine no pipe joins a Windows test to a Linux program.
  QProcess python;
  python.setProcessChannelMode(QProcess::ForwardedChannels);
  python.setProgram(QStringLiteral(TULM_PYTHON));
  python.setArguments(
      {QStringLiteral("-c"), QString::fromUtf8(Lecteur), Chemin_Hote(message), Chemin_Hote(lu)});
  if (!Processus_Demarre(python)) throw std::runtime_error("lecture du message : Python absent");
  const QDeadlineTimer limite(60000);
  while (!QFile::exists(lu)) {
    // The file is looked for again once Python has stopped, since it may have written its result
    // and exited just after the loop's own test.
    if (limite.hasExpired() || (python.state() == QProcess::NotRunning && !QFile::exists(lu)))
      throw std::runtime_error("lecture du message : Python n'a rien lu");
    QThread::msleep(20);
  }
  // The result is already complete here; the wait lets Python exit before its QProcess and the
  // temporary folder are destroyed.
  python.waitForFinished(10000);
  return QJsonDocument::fromJson(QByteArray::fromStdString(Lit(lu))).object();
}

QStringList Options_Tls(const Certificat_Test& certificat) {
  return {"--cert", Chemin_Hote(Chemin_Systeme(certificat.Pem)), "--key",
          Chemin_Hote(Chemin_Systeme(certificat.Cle))};
}

// Returns only once the server has written its port file, within 10 seconds, so a test can connect
// straight away. `options` come after the fixed arguments, for instance those of Options_Tls.
Serveur_Aiosmtpd::Serveur_Aiosmtpd(const QStringList& options) {
  if (!dossier_.isValid()) throw std::runtime_error("dossier du serveur SMTP");
  const QString fichier_port = dossier_.filePath(QStringLiteral("port"));
  processus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QStringList arguments{QStringLiteral(TULM_SOURCE_DIR "/tests/support/smtp_server.py"),
                              QStringLiteral("--port-file"),
                              Chemin_Hote(fichier_port),
                              QStringLiteral("--out-dir"),
                              Chemin_Hote(dossier_.filePath(QStringLiteral("recus"))),
                              QStringLiteral("--lifetime"),
                              QStringLiteral("300")};
  processus_.setProgram(QStringLiteral(TULM_PYTHON));
  processus_.setArguments(arguments + options);
  if (!Processus_Demarre(processus_)) throw std::runtime_error("le serveur SMTP ne démarre pas");
  const QDeadlineTimer limite(10000);
  while (!QFile::exists(fichier_port)) {
    if (limite.hasExpired() || processus_.state() == QProcess::NotRunning)
      throw std::runtime_error("le serveur SMTP ne démarre pas");
    QThread::msleep(20);
  }
  port_ = static_cast<quint16>(QString::fromStdString(Lit(fichier_port)).trimmed().toUInt());
}

Serveur_Aiosmtpd::~Serveur_Aiosmtpd() {
  // Under Wine the signal does not reach the Linux server; the port file's removal does.
  QFile::remove(dossier_.filePath(QStringLiteral("port")));
  // A polite stop first, with 5 seconds to obey, then a kill, so that the process is gone before
  // its folder is removed.
  processus_.terminate();
  if (!processus_.waitForFinished(5000)) {
    processus_.kill();
    processus_.waitForFinished(5000);
  }
}

std::vector<Serveur_Aiosmtpd::Recu> Serveur_Aiosmtpd::Messages() const {
  std::vector<Recu> recus;
  const QDir dossier(dossier_.filePath(QStringLiteral("recus")));
  // Messages are numbered from 1 and the first missing .json ends the list: with 1.json and 2.json
  // present, two messages are returned.
  for (int n = 1;; ++n) {
    const QString base = dossier.filePath(QString::number(n));
    if (!QFile::exists(base + ".json")) break;
    const QJsonObject json =
        QJsonDocument::fromJson(QByteArray::fromStdString(Lit(base + ".json"))).object();
    Recu recu;
    recu.Fichier = (base + ".eml").toStdString();
    recu.Contenu = Lit(base + ".eml");
    recu.Mail_From = json.value(QStringLiteral("mail_from")).toString().toStdString();
    for (const auto& v : json.value(QStringLiteral("rcpt_tos")).toArray())
      recu.Rcpt_Tos.push_back(v.toString().toStdString());
    for (const auto& v : json.value(QStringLiteral("commands")).toArray())
      recu.Commandes.push_back(v.toString().toStdString());
    recus.push_back(std::move(recu));
  }
  return recus;
}

std::vector<QJsonObject> Serveur_Aiosmtpd::Authentifications() const {
  std::vector<QJsonObject> essais;
  const QString fichier = dossier_.filePath(QStringLiteral("recus/auth.jsonl"));
  // The file holds one JSON object a line; the empty piece after the last line end is skipped.
  for (const QByteArray& ligne : QByteArray::fromStdString(Lit(fichier)).split('\n'))
    if (!ligne.isEmpty()) essais.push_back(QJsonDocument::fromJson(ligne).object());
  return essais;
}

// The listening socket is created inside the thread that uses it, as Qt's sockets require. The
// promise carries its port back, so the constructor blocks until the server listens; port 0 stands
// for a failed listen and becomes an exception, after the thread has been joined.
Serveur_Smtp::Serveur_Smtp(Scenario scenario) : scenario_(std::move(scenario)) {
  std::promise<quint16> port;
  auto pret = port.get_future();
  fil_.reset(QThread::create([this, port = std::move(port)]() mutable {
    Serveur_Tls serveur;
    if (!serveur.listen(QHostAddress::LocalHost, 0)) {
      port.set_value(0);
      return;
    }
    port.set_value(serveur.serverPort());
    // The client may come late: under Wine on a loaded machine the stand-in tools it runs
    // first take seconds each. The session itself lasts 20 s at most.
    const QDeadlineTimer attente(120000);
    bool connecte = false;
    while (!connecte && !fin_ && !attente.hasExpired()) connecte = serveur.waitForNewConnection(50);
    // The client may have come and gone before we were told to stop looking.
    if (!connecte) connecte = serveur.waitForNewConnection(0);
    if (!connecte) return;
    std::unique_ptr<QSslSocket> client(static_cast<QSslSocket*>(serveur.nextPendingConnection()));
    // Without a parent the socket belongs to the unique_ptr alone; declared after the server, it
    // is also destroyed before it.
    client->setParent(nullptr);
    ++connexions_;
    Sert_Connexion(*client, QDeadlineTimer(20000));
  }));
  fil_->start();
  port_ = pret.get();
  if (port_ == 0) {
    fil_->wait();
    throw std::runtime_error("le serveur SMTP scripté n'écoute pas");
  }
}

Serveur_Smtp::~Serveur_Smtp() { Termine(); }

// fin_ only stops the wait for a client: a session under way runs until its own end or its 20
// second limit. After the join the thread writes nothing more, so the accessors read its results
// without a lock. Calling this again is harmless, as waiting on a finished thread returns at once.
void Serveur_Smtp::Termine() {
  fin_ = true;
  fil_->wait();
}

int Serveur_Smtp::Connexions() {
  Termine();
  return connexions_;
}

std::vector<std::string> Serveur_Smtp::Commandes() {
  Termine();
  return commandes_;
}

std::string Serveur_Smtp::Donnees() {
  Termine();
  return donnees_;
}

// Serves both TLS from the first byte and STARTTLS. False when the key file does not open or the
// handshake is not done within 5 seconds; the session then ends.
bool Serveur_Smtp::Chiffre(QSslSocket& client) {
  QFile cle(QString::fromStdString(scenario_.Cle));
  if (!cle.open(QIODevice::ReadOnly)) return false;
  QSslConfiguration reglage = QSslConfiguration::defaultConfiguration();
  reglage.setPeerVerifyMode(QSslSocket::VerifyNone);
  reglage.setLocalCertificateChain(
      QSslCertificate::fromPath(QString::fromStdString(scenario_.Certificat)));
  reglage.setPrivateKey(QSslKey(cle.readAll(), QSsl::Rsa));
  client.setSslConfiguration(reglage);
  client.startServerEncryption();
  return client.waitForEncrypted(5000);
}

void Serveur_Smtp::Sert_Connexion(QSslSocket& client, const QDeadlineTimer& limite) {
  const auto repond = [&](const std::string& texte) {
    client.write(QByteArray::fromStdString(texte + "\r\n"));
    while (client.bytesToWrite() > 0 && client.waitForBytesWritten(1000)) {
    }
  };
  // The next line the client sends, CR LF included; empty once it has gone.
  const auto ligne = [&]() -> std::string {
    while (!client.canReadLine()) {
      if (limite.hasExpired()) return {};
      // The last line may arrive together with the disconnection, so the buffer is checked once
      // more before the client is taken as gone.
      if (!client.waitForReadyRead(100) && client.state() != QAbstractSocket::ConnectedState &&
          !client.canReadLine())
        return {};
    }
    return client.readLine().toStdString();
  };

  // Sends the endless reply until the client stops reading.
  const auto sans_fin = [&](const std::string& reponse) {
    // Either one line that never ends, or 1024 continuation lines of 12 bytes (12288 bytes a
    // block) whose "250-" always announces another.
    const QByteArray bloc = reponse == Ligne_Sans_Fin ? QByteArray(16384, 'x')
                                                      : QByteArray("250-encore\r\n").repeated(1024);
    client.write(reponse == Ligne_Sans_Fin ? "250 " : "");
    while (!limite.hasExpired() && client.state() == QAbstractSocket::ConnectedState) {
      // A new block waits until less than one is pending, which keeps the buffer under two blocks
      // however slowly the client reads.
      if (client.bytesToWrite() < bloc.size()) client.write(bloc);
      client.waitForBytesWritten(100);
    }
  };

  // One byte every 50 ms: bytes keep coming, the line never ends.
  const auto goutte = [&] {
    client.write("250 ");
    while (!limite.hasExpired() && client.state() == QAbstractSocket::ConnectedState) {
      client.write("x");
      client.waitForBytesWritten(50);
      QThread::msleep(50);
    }
  };

  if (scenario_.Ssl && !Chiffre(client)) return;
  bool donnees = false;
  // Once silent, the server still reads and records commands but sends no reply, so the client
  // meets its own timeout.
  bool muet = scenario_.Accueil == Silence;
  if (!muet) repond(scenario_.Accueil);
  for (;;) {
    // Waits up to 2 seconds for the first bytes of the content, so that the cut falls during the
    // transfer, then drops the connection without a reply.
    if (donnees && scenario_.Coupe_Pendant_Donnees) {
      if (client.bytesAvailable() == 0) client.waitForReadyRead(2000);
      client.abort();
      return;
    }
    const std::string recu = ligne();
    if (recu.empty()) return;
    if (donnees) {
      // A lone dot ends the content, and its reply is looked up under the key ".". Other lines are
      // kept as received, line ends and doubled leading dots included.
      if (recu == ".\r\n") {
        donnees = false;
        const auto r = scenario_.Reponses.find(".");
        const std::string reponse = r == scenario_.Reponses.end() ? "250 ok" : r->second;
        if (reponse == Coupe) return;
        if (reponse == Silence) muet = true;
        if (!muet) repond(reponse);
      } else {
        donnees_ += recu;
      }
      continue;
    }
    // "QUIT\r\n" has its last other character at index 3, so 4 characters are kept; a bare line
    // end gives npos + 1, which is 0, and an empty command.
    const std::string commande = recu.substr(0, recu.find_last_not_of("\r\n") + 1);
    commandes_.push_back(commande);
    if (muet) continue;
    std::string verbe = commande.substr(0, commande.find_first_of(" :"));
    for (char& c : verbe) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto r = scenario_.Reponses.find(verbe);
    std::string reponse = r != scenario_.Reponses.end() ? r->second
                          : verbe == "DATA"             ? "354 go"
                          : verbe == "QUIT"             ? "221 bye"
                                                        : "250 ok";
    // The command is already recorded when the connection is cut, so a test still finds it in
    // Commandes().
    if (reponse == Coupe) return;
    if (reponse == Silence) {
      muet = true;
      continue;
    }
    if (reponse == Ligne_Sans_Fin || reponse == Reponse_Sans_Fin) {
      sans_fin(reponse);
      return;
    }
    if (reponse == Ligne_Lente) {
      goutte();
      return;
    }
    repond(reponse);
    // The default reply is "250 ok", so TLS starts only when the scenario gives STARTTLS a reply
    // beginning with 220. Without a certificate the client's handshake is left unanswered.
    if (verbe == "STARTTLS" && reponse.compare(0, 3, "220") == 0) {
      if (scenario_.Certificat.empty())
        muet = true;
      else if (!Chiffre(client))
        return;
    }
    // A scripted refusal of DATA, such as "554 no", leaves the session reading commands.
    if (verbe == "DATA" && reponse.compare(0, 3, "354") == 0) donnees = true;
    if (verbe == "QUIT") return;
  }
}
