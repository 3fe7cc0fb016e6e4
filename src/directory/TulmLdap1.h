// The search of the GIP-CPS directory of health professionals by e-mail address.
//
// The physicians who carry an address are looked up over LDAP version 3, anonymously, and
// every certificate published for them is stored in the personal certificate folder through
// Certificat_Importe. The server is Uri_Annuaire() (Annuaire_Securite.h): plain LDAP to
// annuaire.gip-cps.fr:389 by default, STARTTLS or LDAPS with "Ldap Securite".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The search filter for the physicians carrying `adresse` (program code page), in UTF-8 as
// LDAP version 3 carries it. Every byte of the address that the filter syntax reserves
// (asterisk, parentheses, backslash, NUL) is escaped, so the address only ever matches itself.
std::string Filtre_Medecins(const std::string& adresse);

// True when an attribute name returned by the directory names certificates: it contains
// "userCertificate;binary", letter case included.
bool Attribut_Certificat(const std::string& nom);

// How the last search ended.
enum class Issue_Annuaire {
  Trouve,          // entries were found (with or without certificates)
  Injoignable,     // the server could not be reached
  Reglage_Refuse,  // the connection refused the protocol settings
  Aucun_Resultat   // no entry carries the address
};

// The directory-search window of the program; it is never shown.
class TForm_Ldap {
 public:
  std::string Edit3;  // the address to search for, set by the caller
  Issue_Annuaire Issue = Issue_Annuaire::Trouve;
  // Certificate values retrieved by the last search (each one counted, stored or not).
  int Certificats_Trouves = 0;
  // The main window's Log: appends a response line and says whether it could. Unset counts
  // as a response file that is not active.
  std::function<bool(const std::string&)> Log;

  // Makes the address of Edit3 the criterion of the next search. The address is the only
  // criterion this search knows, so the call changes nothing; it stays for the callers' order.
  void Edit3Click();

  // Runs the search for Edit3 and imports every certificate value of every entry found,
  // through "LdapCert.cer" in the program folder, under the program-folder lock.
  // Reports an unreachable server (also one that leaves the connection, the bind or the search
  // 30 s without an answer, or whose TLS fails: then a message box says why), a refused
  // setting and an empty result (Log first, a message box when Log gives false; the refused
  // setting always as a box). An error while
  // writing or importing a value leaves here as thrown; the certificates imported so far stay
  // stored, and the result and the connection are released on every path.
  void Button1Click();
};

// What a check of the directory found.
struct Annuaire_Etat {
  bool Joint = false;    // the server answered the anonymous bind
  std::string Serveur;   // the URI asked
  std::string Erreur;    // why it did not, else empty
  int Entrees = 0;       // physicians carrying the address
  int Certificats = 0;   // certificate values published for them
  int Aptes = 0;         // of those, the ones fit at the instant given
  std::int64_t Fin = 0;  // the latest end among the fit ones
  // The server's TLS certificate (DER); empty without TLS.
  std::string Certificat_Serveur;
};

// Binds anonymously to the directory and, when `adresse` is not empty, searches it as
// Button1Click does and judges every certificate value found at `maintenant` (seconds since
// 1970, UTC) in memory: nothing is written, nothing shown. The waits are those of Button1Click.
Annuaire_Etat Annuaire_Verifie(const std::string& adresse, std::int64_t maintenant);
