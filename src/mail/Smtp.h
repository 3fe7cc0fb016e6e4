// Plain SMTP delivery of one message to one recipient: no authentication, no encryption of the
// connection, a fresh connection per message.
#pragma once

#include <QtGlobal>

#include <functional>
#include <string>
#include <vector>

class QHostAddress;

// The server and the client's settings.
struct Smtp_Serveur {
  std::string Hote;           // host name or address
  quint16 Port = 25;          // the program reads it from the "Smtp Port" setting
  int Delai_Reponse = 30000;  // milliseconds allowed for each reply and each write
  // Announced in EHLO/HELO; empty: Nom_Machine(), or when the machine has no fully qualified
  // name the address literal of the connection's local end ("[127.0.0.1]").
  std::string Nom_Local;
};

// Progress of the body transfer; each callback may be empty.
struct Smtp_Progression {
  std::function<void(qint64 taille_message)> Debut;  // before the first body line
  std::function<void(qint64 octets_corps)> Avance;   // body bytes written so far
  std::function<void()> Fin;                         // after the last body line, before "."
};

// True for a fully qualified host name: two labels or more of letters, digits and inner
// hyphens (63 characters at most each, 253 in all), the last one not all digits, and not a
// name under "localhost" or "localdomain".
bool Nom_Qualifie(const std::string& nom);

// The machine's fully qualified name: its host name when qualified, else that name joined to
// the resolver's domain, else a name that its addresses resolve back to; empty when none is
// qualified. Looked up once per process.
std::string Nom_Machine();

// The address literal of an address: "[127.0.0.1]", "[IPv6:::1]"; an IPv4 address mapped into
// IPv6 is written as IPv4.
std::string Adresse_Litterale(const QHostAddress& adresse);

// Sends, from and to bare addresses (written with Adresse_Ecrite in MAIL FROM and RCPT TO), the
// header lines, an empty line and the body (cut at CR LF, lone CR or lone LF; a line
// starting with "." gets another in front) through the dialogue EHLO (HELO when the answer is
// not 250), RSET, MAIL FROM, RCPT TO, DATA, ".", and QUIT while the connection is open.
// Debut gets the size of the whole message as written (header lines, empty line, body, ".").
// False on a failed name lookup or connection, a reply code other than the one each step needs,
// a reply or write later than Delai_Reponse, a broken connection; false before connecting when
// an address or a header line holds CR or LF.
bool Smtp_Envoie(const Smtp_Serveur& serveur, const std::string& expediteur,
                 const std::string& destinataire, const std::vector<std::string>& entetes,
                 const std::string& corps, const Smtp_Progression& progression = {});
