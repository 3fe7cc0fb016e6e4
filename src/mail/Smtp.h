// SMTP delivery of one message to one recipient, a fresh connection per message: plain SMTP
// without authentication, or over TLS (STARTTLS or TLS from the first byte) with the server's
// certificate verified and AUTH when the account has a user name and a password.
#pragma once

#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

class QHostAddress;

enum class Smtp_Securite {
  Aucune,    // plain SMTP; nothing of the user name or password goes out
  Starttls,  // plain greeting, then STARTTLS after EHLO, then EHLO again
  Ssl,       // TLS from the first byte
};

// The server and the client's settings.
struct Smtp_Serveur {
  std::string Hote;           // host name or address; also the name the certificate must hold
  quint16 Port = 25;          // the program reads it from the "Smtp Port" setting
  int Delai_Reponse = 30000;  // milliseconds allowed for each reply, write and TLS handshake
  // Announced in EHLO/HELO; empty: Nom_Machine(), or when the machine has no fully qualified
  // name the address literal of the connection's local end ("[127.0.0.1]").
  std::string Nom_Local;
  Smtp_Securite Securite = Smtp_Securite::Aucune;
  std::string Fichier_AC;   // full path of a PEM file: the only authorities trusted; empty:
                            // the system's
  std::string Utilisateur;  // AUTH over TLS, only when both are filled
  std::string Passe;
  // With a password over TLS, a server that offers no AUTH: false, the sending stops before
  // MAIL; true ("Smtp Authentification" "Si offerte"), it goes on unauthenticated.
  bool Auth_Si_Offerte = false;
  // The client certificate presented in the TLS handshake, its key and its chain, in DER;
  // empty: none. With one, AUTH EXTERNAL when the server offers it, without a password.
  std::string Client_Certificat;
  std::string Client_Cle;  // PKCS#1 for RSA, SEC1 for an elliptic-curve key
  bool Client_Cle_Ec = false;
  std::vector<std::string> Client_Chaine;
};

// Progress of the body transfer; each callback may be empty.
struct Smtp_Progression {
  // Before the first body line: the message's size, or for a message still in the making a
  // bound a little above it.
  std::function<void(qint64 taille_message)> Debut;
  std::function<void(qint64 octets_corps)> Avance;  // body bytes written so far
  std::function<void()> Fin;                        // after the last body line, before "."
};

// What went wrong, in the terms a caller turns into an exit status.
enum class Smtp_Echec {
  Aucun,          // sent
  Temporaire,     // a 4xx reply, a name lookup or connection that failed, a broken
                  // connection, a reply, write or handshake later than the delay
  Permanent,      // a 5xx reply, a reply that is not SMTP, a message larger than announced
  Securite,       // the server's certificate refused, a failed handshake, no STARTTLS, AUTH
                  // refused
  Configuration,  // the settings or the addresses cannot be used: nothing was tried
  Hote_Inconnu,   // the server's host name does not resolve
};

// The outcome of one sending. `Reponse` is what decided it, for the user and the journal: the
// server's reply, every line of it joined by LF (on success, the reply to the final "."), or a
// French sentence naming the network, TLS or setting error. It never holds the password.
struct Smtp_Resultat {
  Smtp_Echec Echec = Smtp_Echec::Aucun;
  int Code = 0;  // the code of that reply; 0 when no reply decided
  std::string Reponse;

  bool Envoye() const { return Echec == Smtp_Echec::Aucun; }
  explicit operator bool() const { return Envoye(); }
};

// The value of the "Smtp Securite" setting: "Aucune" or empty, "STARTTLS", "SSL" (blanks
// around it ignored). False for any other text.
bool Securite_Lit(const std::string& texte, Smtp_Securite& securite);

// The address literal of an address: "[127.0.0.1]", "[IPv6:::1]"; an IPv4 address mapped into
// IPv6 is written as IPv4.
std::string Adresse_Litterale(const QHostAddress& adresse);

// A message whose header lines and body may still be in the making while it is sent.
class Smtp_Flux {
 public:
  virtual ~Smtp_Flux() = default;
  // Its header lines, waiting for them; false when it fails before giving them.
  virtual bool Entetes(std::vector<std::string>& entetes) = 0;
  // Appends the next bytes of the body (a line may be cut anywhere) to `bloc`, waiting for
  // them; false at the end of the body, whether it came whole or not.
  virtual bool Suite(std::string& bloc) = 0;
  // True once the message has failed (no header lines, a body cut short): it must not go out.
  virtual bool Echoue() const = 0;
  // Once the header lines are given: the body's size as written (line ends CR LF, a dot in
  // front of a line starting with one), or a bound above it.
  virtual qint64 Corps_Maximal() const = 0;
};

// A message given whole: its header lines and its body (cut at CR LF, lone CR or lone LF, a
// NUL byte ending it), both held by the caller while it is sent.
class Smtp_Texte : public Smtp_Flux {
 public:
  Smtp_Texte(const std::vector<std::string>& entetes, const std::string& corps)
      : entetes_(entetes), corps_(corps) {}
  bool Entetes(std::vector<std::string>& entetes) override;
  bool Suite(std::string& bloc) override;
  bool Echoue() const override { return false; }
  qint64 Corps_Maximal() const override;

 private:
  const std::vector<std::string>& entetes_;
  const std::string& corps_;
  std::size_t lu_ = 0;
};

// Sends, from and to bare addresses (written with Adresse_Ecrite in MAIL FROM and RCPT TO), the
// header lines, an empty line and the body (cut at CR LF, lone CR or lone LF; a line
// starting with "." gets another in front) through the dialogue EHLO (HELO when the answer is
// not 250), RSET, MAIL FROM, RCPT TO, DATA, ".", and QUIT while the connection is open.
// MAIL FROM carries SIZE= when the server announces SIZE, in every mode (a larger message is
// refused before MAIL). Over TLS the server must offer STARTTLS (in that mode); with a client
// certificate and EXTERNAL offered, AUTH EXTERNAL follows; else when the account has both a user
// name and a password AUTH PLAIN or else LOGIN follows, and a server that offers no AUTH stops
// the sending before MAIL unless Auth_Si_Offerte. A connection cut at the first reply after the
// handshake is a refusal of kind Securite (the server judging the client's certificate). Without
// TLS nothing else of the server's offer is used.
// Debut gets the size of the whole message as written (header lines, empty line, body, ".").
// Fails, without connecting, when an address or a header line holds CR or LF or when the
// authorities' file cannot be read or holds no certificate.
Smtp_Resultat Smtp_Envoie(const Smtp_Serveur& serveur, const std::string& expediteur,
                          const std::string& destinataire, const std::vector<std::string>& entetes,
                          const std::string& corps, const Smtp_Progression& progression = {});

// The same for a message in the making: the dialogue runs up to RSET before the message's
// header lines are asked for, and its body goes out as it comes. SIZE= and Debut get the size
// from Corps_Maximal. A message that fails before DATA is not offered (QUIT follows); one that
// fails after DATA began is given up by closing the connection without the final ".", so that
// the server drops what it received; either way the result is a failure of kind
// Configuration. A header line holding CR or LF fails before MAIL FROM.
Smtp_Resultat Smtp_Envoie(const Smtp_Serveur& serveur, const std::string& expediteur,
                          const std::string& destinataire, Smtp_Flux& message,
                          const Smtp_Progression& progression = {});

// One step of a check of the server: Aucun when it went through, else how it failed; and what
// was checked and found, on one line, never the password.
struct Smtp_Etape {
  Smtp_Echec Echec = Smtp_Echec::Aucun;
  std::string Texte;
};

// Checks the server the way Smtp_Envoie talks to it, without sending anything: the connection,
// the greeting, EHLO, the TLS upgrade (the server certificate's subject and end date),
// AUTH, the SIZE limit when announced (a failure of kind Permanent when `taille_message`, a
// message's size bound or -1 for none, exceeds it), MAIL FROM, RCPT TO when `destinataire` is
// not empty, then RSET and QUIT; never DATA. One step for each stage that went through, and,
// when one failed, a last step for it: the check stops there.
std::vector<Smtp_Etape> Smtp_Sonde(const Smtp_Serveur& serveur, const std::string& expediteur,
                                   const std::string& destinataire, qint64 taille_message = -1);
