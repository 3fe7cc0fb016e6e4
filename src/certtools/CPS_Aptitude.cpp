/*
 * Turns certificate bytes into a verdict in two stages, then into a French reason. Aptitude_Octets
 * starts from Illisible and leaves it only once the extensions and both dates have been read, so
 * an early return is already a refusal. Aptitude_Juge passes on to the chain and revocation
 * control only what came out Apte, and can only downgrade it. Aptitude_Motif relies on the dates
 * and the Raison that these stages stored.
 */
#include "certtools/CPS_Aptitude.h"

#include "certtools/Certificat_X509.h"
#include "certtools/Empreinte.h"
#include "util/MedOutil.h"

#include <openssl/evp.h>
#include <openssl/x509v3.h>

namespace {

bool Chiffrement_Permis(X509* x) {
  const std::uint32_t drapeaux = X509_get_extension_flags(x);
  // The presence flag is tested before the bits, so a certificate without the extension passes;
  // one whose keyUsage holds digitalSignature alone fails here.
  if ((drapeaux & EXFLAG_KUSAGE) && !(X509_get_key_usage(x) & KU_KEY_ENCIPHERMENT)) return false;
  if ((drapeaux & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(x) & (XKU_SMIME | XKU_ANYEKU)))
    return false;
  return true;
}

// The SHA-256 digest of the certificate's DER form in lower-case hex.
std::string Empreinte_Hexa(X509* x) {
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (X509_digest(x, EVP_sha256(), empreinte, &taille) != 1) return {};
  return Octets_Hexa(empreinte, taille);
}

}  // namespace

Aptitude_Certificat Aptitude_Octets(const std::string& octets, std::int64_t maintenant) {
  Aptitude_Certificat aptitude;
  const Certificat x = Certificat_Decode(octets);
  if (!x) return aptitude;
  aptitude.Empreinte = Empreinte_Hexa(x.get());
  // An extension that does not decode makes the usages unknowable.
  if (X509_get_extension_flags(x.get()) & EXFLAG_INVALID) return aptitude;
  // Debut may be filled while Fin is not; Etat is still Illisible then.
  if (!Instant_Lit(X509_get0_notBefore(x.get()), aptitude.Debut) ||
      !Instant_Lit(X509_get0_notAfter(x.get()), aptitude.Fin))
    return aptitude;
  // Both bounds count as valid: at maintenant == Fin the certificate is not yet expired. Dates
  // come before usage, so an expired signature-only certificate reports Expire.
  if (maintenant < aptitude.Debut)
    aptitude.Etat = Aptitude::Pas_Encore_Valide;
  else if (maintenant > aptitude.Fin)
    aptitude.Etat = Aptitude::Expire;
  else if (!Chiffrement_Permis(x.get()))
    aptitude.Etat = Aptitude::Signature_Seule;
  else
    aptitude.Etat = Aptitude::Apte;
  return aptitude;
}

Aptitude_Certificat Aptitude_Juge(const std::string& octets, std::int64_t maintenant,
                                  const Controle_Confiance* controle) {
  Aptitude_Certificat aptitude = Aptitude_Octets(octets, maintenant);
  if (!controle || aptitude.Etat != Aptitude::Apte) return aptitude;
  aptitude.Confiance = controle->Juge(octets, maintenant);
  // Revocation counts only once the chain is Verifiee; a revocation state other than the two
  // tested below leaves Apte.
  if (aptitude.Confiance.Chaine == Etat_Chaine::Usage_Refuse)
    aptitude.Etat = Aptitude::Chaine_Refusee;
  else if (aptitude.Confiance.Chaine != Etat_Chaine::Verifiee)
    aptitude.Etat = Aptitude::Autorite_Inconnue;
  else if (aptitude.Confiance.Revocation == Etat_Revocation::Revoque)
    aptitude.Etat = Aptitude::Revoque;
  else if (aptitude.Confiance.Revocation == Etat_Revocation::Inverifiable)
    aptitude.Etat = Aptitude::Revocation_Inverifiable;
  return aptitude;
}

bool Expire_Bientot(const Aptitude_Certificat& aptitude, std::int64_t maintenant) {
  // Apte implies Fin >= maintenant, so the difference is not negative: 2592000 seconds left gives
  // true, 2592001 false.
  return aptitude.Etat == Aptitude::Apte && aptitude.Fin - maintenant <= Preavis_Expiration;
}

std::string Aptitude_Motif(const Aptitude_Certificat& aptitude) {
  switch (aptitude.Etat) {
    case Aptitude::Apte:
      return {};
    case Aptitude::Illisible:
      return "illisible ou n'est pas un certificat";
    case Aptitude::Pas_Encore_Valide:
      return "pas encore valide";
    case Aptitude::Expire:
      return "expiré le " + Date_Texte(aptitude.Fin);
    case Aptitude::Signature_Seule:
      return "réservé à la signature";
    case Aptitude::Autorite_Inconnue:
      return "n'émane pas d'une autorité reconnue";
    case Aptitude::Chaine_Refusee:
      return "chaîne refusée : " + aptitude.Confiance.Raison;
    case Aptitude::Revoque:
      return "révoqué le " + Date_Texte(aptitude.Confiance.Revoque_Le);
    case Aptitude::Revocation_Inverifiable:
      return "révocation invérifiable (" + aptitude.Confiance.Raison + ")";
  }
  return {};
}
