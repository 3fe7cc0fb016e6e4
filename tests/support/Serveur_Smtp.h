// SMTP peers for the tests, both on 127.0.0.1 and a free port, both bounded in time, and the
// receiving side's reader.
//
// Serveur_Aiosmtpd is a real server (Debian's aiosmtpd, through smtp_server.py beside this
// file) for the paths where the program meets the world. Serveur_Smtp is a small scripted
// server of the tests' own for the faults that a real server does not make: odd reply codes,
// silence, a connection cut in the middle of the data, a reply that never ends, TLS with a
// certificate that should not pass. Message_Lu reads a message the way a
// mail program would, with Python's email package.
#pragma once

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSslSocket;
struct Certificat_Test;

// The options of smtp_server.py that give it `certificat` and its key for TLS, by their host
// paths: the server is a Linux program.
QStringList Options_Tls(const Certificat_Test& certificat);

class Serveur_Aiosmtpd {
 public:
  struct Recu {
    std::string Contenu;                 // the DATA bytes, transparency dots removed
    std::string Mail_From;               // as aiosmtpd parsed it
    std::vector<std::string> Rcpt_Tos;   // as aiosmtpd parsed them
    std::vector<std::string> Commandes;  // raw command lines of the session, up to DATA
    std::string Fichier;                 // full path of the stored .eml
  };

  // Starts the server with these options of smtp_server.py ("--cert", PEM, "--key", PEM,
  // "--starttls", "--user", ...) and waits until it listens; throws std::runtime_error when it
  // does not come up within 10 s. It ends by itself after 5 minutes at the latest.
  explicit Serveur_Aiosmtpd(const QStringList& options = {});
  // Stops the server (its port file removed, SIGTERM) and removes its folder.
  ~Serveur_Aiosmtpd();

  quint16 Port() const { return port_; }
  // The messages stored so far, oldest first.
  std::vector<Recu> Messages() const;
  // The AUTH attempts so far: {"mechanism", "login", "password", "tls", "accepted"} each.
  std::vector<QJsonObject> Authentifications() const;

 private:
  QTemporaryDir dossier_;
  QProcess processus_;
  quint16 port_ = 0;
};

class Serveur_Smtp {
 public:
  // A reply that never comes: the server keeps the connection open and says nothing more.
  static constexpr const char* Silence = "<silence>";
  // The server closes the connection instead of replying.
  static constexpr const char* Coupe = "<coupe>";
  // A reply line that never ends, and a multi-line reply that never ends: sent until the client
  // goes.
  static constexpr const char* Ligne_Sans_Fin = "<ligne sans fin>";
  static constexpr const char* Reponse_Sans_Fin = "<reponse sans fin>";
  // A reply line that grows by one byte every 50 ms and never ends.
  static constexpr const char* Ligne_Lente = "<ligne lente>";

  struct Scenario {
    std::string Accueil = "220 scripte ESMTP";  // or Silence
    // Reply to a command by its verb ("EHLO", "HELO", "RSET", "MAIL", "RCPT", "DATA", "QUIT")
    // or "." for the end of the data; several lines are joined by CR LF. Unlisted verbs get
    // "250 ok", DATA "354 go", QUIT "221 bye".
    std::map<std::string, std::string> Reponses = {};
    // Closes the connection as soon as the first bytes of the data arrive.
    bool Coupe_Pendant_Donnees = false;
    // TLS with this certificate and key (PEM files): after a 220 reply to STARTTLS, or from the
    // first byte with Ssl. Without a certificate, a 220 reply to STARTTLS is followed by
    // silence: a handshake that never completes.
    std::string Certificat = {}, Cle = {};
    bool Ssl = false;
  };

  // Listens at once and serves one connection on a thread of its own: it waits 120 s at most
  // for it (or until told to stop), then serves it for 20 s at most.
  explicit Serveur_Smtp(Scenario scenario);
  ~Serveur_Smtp();

  quint16 Port() const { return port_; }
  // What the client sent, read once the server has finished with its connection (or, with no
  // connection, once it stops listening).
  int Connexions();
  std::vector<std::string> Commandes();  // command lines, without CR LF
  std::string Donnees();                 // the bytes between the reply to DATA and "." CR LF

 private:
  void Sert_Connexion(QSslSocket& client, const QDeadlineTimer& limite);
  bool Chiffre(QSslSocket& client);
  void Termine();

  Scenario scenario_;
  quint16 port_ = 0;
  std::atomic<bool> fin_{false};
  // A QThread, not a std::thread: under MinGW, Qt's data of a thread it did not start is freed
  // wrongly when that thread ends.
  std::unique_ptr<QThread> fil_;
  int connexions_ = 0;
  std::vector<std::string> commandes_;
  std::string donnees_;
};

// A message or MIME entity as Python's email package (default policy) reads it: {"type",
// "headers": {name: decoded value of the first such line}, "names": [every header name in
// order], "defects": [...], "parts": [{"type", "filename", "size", "sha256", "text" (cp1252
// text parts only)}]}. Throws std::runtime_error when Python fails.
QJsonObject Message_Lu(const std::string& octets);
