// The search of the GIP-CPS directory of health professionals by e-mail address.
//
// The physicians who carry an address are looked up over LDAP version 3, anonymously, and
// the certificates published for them that carry that address are stored in the personal
// certificate folder through Certificat_Importe. The server is Uri_Annuaire()
// (Annuaire_Securite.h): plain LDAP to annuaire.gip-cps.fr:389 by default, STARTTLS or LDAPS
// with "Ldap Securite".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Controle_Confiance;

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
  Injoignable,     // the server could not be reached, or dropped, refused or left unanswered
                   // the connection, the bind or the search
  Hote_Inconnu,    // the server's host name does not resolve
  Tls_Echoue,      // the TLS negotiation failed
  Reglage_Refuse,  // the connection refused the protocol settings
  Aucun_Resultat   // no entry carries the address
};

// The sorting of the certificate values of one answer: the first 50 values alone are judged,
// in memory, before anything is written; a value is kept when it holds at most 64 KB, is one
// DER certificate and carries the address searched (letter case aside, Certificat_Adresse).
class Tri_Valeurs {
 public:
  explicit Tri_Valeurs(std::string adresse);
  // Judges the next value of the answer; true when it is to be stored.
  bool Garde(const std::string& valeur);
  // What was set aside, as the notice says it; empty when nothing was.
  std::string Motif() const;

  int Au_Dela = 0;        // values after the 50th
  int Trop_Grandes = 0;   // over 64 KB
  int Illisibles = 0;     // not one DER certificate
  int Autre_Adresse = 0;  // certificates of another address, or of none

 private:
  std::string adresse_;
  int vues_ = 0;
};

// The directory-search window of the program; it is never shown.
class TForm_Ldap {
 public:
  std::string Edit3;  // the address to search for, set by the caller
  Issue_Annuaire Issue = Issue_Annuaire::Trouve;
  // Certificate values stored by the last search.
  int Certificats_Trouves = 0;
  // Why the last search stored no certificate, as a sentence without its final stop ("connexion
  // impossible", "aucun médecin ne porte l'adresse ..."); empty when it stored some.
  std::string Raison;
  // The main window's Log: appends a response line and says whether it could. Unset counts
  // as a response file that is not active.
  std::function<bool(const std::string&)> Log;
  // A notice that does not stop the run (values set aside); unset: none.
  std::function<void(const std::string&)> Avertit;

  // Makes the address of Edit3 the criterion of the next search. The address is the only
  // criterion this search knows, so the call changes nothing; it stays for the callers' order.
  void Edit3Click();

  // Runs the search for Edit3, referrals not followed, asking the server for 50 entries at
  // most and reading them one message (4 MB at most) at a time, and imports the values that
  // Tri_Valeurs keeps, each through "LdapCert.cer" in the data folder under the
  // data-folder lock; what it set aside goes to Avertit. Reports "LDAP : Connection
  // impossible." for a server that cannot be reached or whose name is unknown, that drops the
  // connection, refuses the bind or the search, or leaves one of them 30 s without an answer,
  // or whose TLS fails, unless certificates were stored before; a refused setting; and "LDAP :
  // Aucun resultat trouvé." for a search that ran and found no entry (Log first, a message box
  // when Log gives false; the refused setting always as a box). Issue and Raison say which
  // and why; a failed TLS is said by the caller. An error while writing or
  // importing a value leaves here as thrown; the certificates imported so far stay stored, and
  // the messages and the connection are released on every path.
  void Button1Click();
};

// What a check of the directory found.
struct Annuaire_Etat {
  bool Joint = false;         // the server answered the anonymous bind
  std::string Serveur;        // the URI asked
  std::string Erreur;         // why it did not, else empty
  bool Hote_Inconnu = false;  // the server's host name does not resolve
  int Entrees = 0;            // physicians carrying the address
  int Certificats = 0;        // certificate values a search would store (Tri_Valeurs)
  int Aptes = 0;              // of those, the ones a sending would find fit
  std::string Ecartes;        // what Tri_Valeurs set aside, as Tri_Valeurs::Motif says it
  std::int64_t Fin = 0;       // the latest end among the fit ones
  // The unfit ones, each as its subject ("CN=...,O=...") and why (Aptitude_Motif).
  std::vector<std::string> Refus;
  // The server's TLS certificate (DER); empty without TLS.
  std::string Certificat_Serveur;
};

// Binds anonymously to the directory and, when `adresse` is not empty, searches it as
// Button1Click does and judges every certificate value it would store at `maintenant` (seconds
// since 1970, UTC) in memory as a sending judges it (Aptitude_Juge, with `controle` when the
// settings ask for one): nothing is written, nothing shown. The waits and bounds are those of
// Button1Click.
Annuaire_Etat Annuaire_Verifie(const std::string& adresse, std::int64_t maintenant,
                               const Controle_Confiance* controle);
