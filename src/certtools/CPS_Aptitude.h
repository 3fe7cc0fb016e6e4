// Whether a recipient certificate can be used to encipher a message for its holder now.
//
// The certificate is decoded with libcrypto (no run of the tool): its validity dates, its key
// usage and its extended key usage. Its authority and revocation are judged apart
// (Confiance_Certificat) and set aside what they refuse (Aptitude_Juge).
#pragma once

#include "certtools/Confiance_Certificat.h"

#include <cstdint>
#include <string>

enum class Aptitude {
  Apte,               // valid now and usable for encipherment
  Illisible,          // the file is missing, unreadable, or holds no certificate
  Pas_Encore_Valide,  // its validity begins after now
  Expire,             // its validity ended before now
  Signature_Seule,    // keyUsage without keyEncipherment, or extendedKeyUsage without
                      // emailProtection and anyExtendedKeyUsage
  Autorite_Inconnue,  // it does not chain to a trusted root
  Chaine_Refusee,     // it does, but a certificate of the chain does not allow encipherment
  Revoque,            // its issuer's current list names it
  // No current list of its issuer could be had.
  Revocation_Inverifiable
};

struct Aptitude_Certificat {
  Aptitude Etat = Aptitude::Illisible;
  std::int64_t Debut = 0;  // notBefore, seconds since 1970 (UTC); 0 when unreadable
  std::int64_t Fin = 0;    // notAfter, likewise
  std::string Empreinte;   // SHA-256 of the DER form, lower-case hex; empty when unreadable
  // Its chain and revocation, when they were judged.
  Confiance_Certificat Confiance;
};

// Judges the bytes of a certificate (PEM or DER), as a file or the directory gives them, at
// the instant `maintenant` (seconds since 1970, UTC). A missing extension restricts nothing.
// Never throws: whatever cannot be read gives Illisible.
Aptitude_Certificat Aptitude_Octets(const std::string& octets, std::int64_t maintenant);

// The certificate's bytes judged as a sending judges them: Aptitude_Octets, then, with
// `controle`, the chain and revocation of a certificate fit so far, which set it aside when they
// refuse it. The one judgement of the sending, --certificats and --verifier. Never throws.
Aptitude_Certificat Aptitude_Juge(const std::string& octets, std::int64_t maintenant,
                                  const Controle_Confiance* controle);

// How long before its end a certificate fit for use is announced: 30 days, in seconds.
constexpr std::int64_t Preavis_Expiration = 30 * 24 * 3600;

// True when the certificate is fit and ends within Preavis_Expiration of `maintenant`.
bool Expire_Bientot(const Aptitude_Certificat& aptitude, std::int64_t maintenant);

// Why a certificate was set aside, as the messages say it: "expiré le dd/mm/yyyy", "pas encore
// valide", "réservé à la signature", "illisible ou n'est pas un certificat", "n'émane pas d'une
// autorité reconnue", "chaîne refusée : <the certificate> n'autorise pas le chiffrement du
// courrier", "révoqué le dd/mm/yyyy", "révocation invérifiable (why)"; empty when fit.
std::string Aptitude_Motif(const Aptitude_Certificat& aptitude);
