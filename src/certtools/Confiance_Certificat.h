// Whether a recipient certificate comes from an authority the user trusts, and whether that
// authority revoked it.
//
// The authorities are the PEM file of the "Smime Autorites" setting (roots, and intermediates
// the directory does not give). The chain is built with libcrypto at the instant of the sending,
// for the S/MIME encipherment purpose (as `openssl verify -purpose smimeencrypt`), and must end
// at a root of that file; unless "Smime Revocation" is "Non", the revocation list named by the
// certificate (Listes_Revocation) is checked against that chain too.
#pragma once

#include "certtools/Liste_Telecharge.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class Etat_Chaine {
  Non_Verifiee,  // no authorities are set
  Verifiee,      // it chains to a root of the authorities' file
  Non_Reconnue,  // it does not
  Usage_Refuse   // it does, but a certificate of the chain does not allow e-mail encipherment
};

enum class Etat_Revocation {
  Non_Verifiee,  // no authorities, revocation checks off, or the chain failed
  Non_Revoque,   // a current list of its issuer does not name it
  Revoque,       // that list names it
  Inverifiable   // no current list could be had
};

struct Confiance_Certificat {
  Etat_Chaine Chaine = Etat_Chaine::Non_Verifiee;
  Etat_Revocation Revocation = Etat_Revocation::Non_Verifiee;
  std::string Racine;               // the root reached, as "CN=...,O=..."
  std::string Raison;               // why the chain or the revocation check failed; for
                                    // Usage_Refuse, names the certificate that refuses
  std::int64_t Revoque_Le = 0;      // the revocation date, seconds since 1970 (UTC)
  std::string Liste_Emetteur;       // the issuer of the list read, as "CN=...,O=..."
  std::int64_t Liste_Date = 0;      // its last update
  std::int64_t Liste_Suivante = 0;  // its next update
};

// What the authorities' file holds.
struct Autorites_Etat {
  int Racines = 0;         // self-signed certificates
  int Intermediaires = 0;  // the others
  std::int64_t Fin = 0;    // the soonest end among them, seconds since 1970 (UTC)
};

class Controle_Confiance {
 public:
  // Reads the authorities from the PEM file (full path). `revocation` turns the list check on;
  // `telecharge` fetches a list; `garde` keeps the fetched lists in the data folder. Throws
  // std::runtime_error when the file cannot be read or holds no root.
  Controle_Confiance(const std::string& fichier, bool revocation, Liste_Telecharge telecharge,
                     bool garde);
  ~Controle_Confiance();
  Controle_Confiance(const Controle_Confiance&) = delete;
  Controle_Confiance& operator=(const Controle_Confiance&) = delete;

  const Autorites_Etat& Autorites() const { return etat_; }

  // Judges the certificate (PEM or DER bytes) at `maintenant` (seconds since 1970, UTC): its
  // chain, then its revocation. Never throws.
  Confiance_Certificat Juge(const std::string& octets, std::int64_t maintenant) const;

 private:
  struct Magasin;
  std::unique_ptr<Magasin> magasin_;
  Autorites_Etat etat_;
  bool revocation_;
  Liste_Telecharge telecharge_;
  bool garde_;
};

// The "Smime Autorites" file as a full path (a relative one is taken in the data folder);
// empty when the setting is.
std::string Autorites_Fichier();

// "" when "Smime Autorites" and "Smime Revocation" are valid; else the sentence that names the
// first wrong one (a file that cannot be read or holds no root, a value other than Oui or Non).
std::string Confiance_Refus();

// The check the settings ask for; none when "Smime Autorites" is empty. Throws as the
// constructor does.
std::unique_ptr<Controle_Confiance> Confiance_Reglee(Liste_Telecharge telecharge, bool garde);

// The subject (as "CN=...,O=...") and the end of a certificate's bytes (PEM or DER); false when
// they hold none.
bool Certificat_Resume(const std::string& octets, std::string& sujet, std::int64_t& fin);
