/*
 * Decides whether a certificate can be used to encrypt at a given time, and words the reason when
 * it cannot. Aptitude_Octets decodes the bytes and checks extensions, dates and key usage in turn.
 * Confiance_Applique may then lower an Apte result according to the chain and revocation verdict,
 * so it must run after it. Expire_Bientot and Aptitude_Motif read the finished result.
 */
#include "certtools/CPS_Aptitude.h"

#include "certtools/Certificat_X509.h"
#include "certtools/Empreinte.h"
#include "util/MedOutil.h"

#include <QDateTime>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <exception>
#include <memory>

namespace {

struct Fin_Bio {
  void operator()(BIO* b) const { BIO_free(b); }
};

// An absent usage extension sets no limit, so each test applies only when its flag says the
// extension is there. When both are present, both must allow encryption.
bool Chiffrement_Permis(X509* x) {
  const std::uint32_t drapeaux = X509_get_extension_flags(x);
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

// Leaves `instant` untouched when it returns false.
bool Instant_Lit(const ASN1_TIME* temps, std::int64_t& instant) {
  tm t{};
  if (!temps || ASN1_TIME_to_tm(temps, &t) != 1) return false;
  // A tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 means January
  // 2025. The time is read as UTC, independent of the machine's time zone.
  const QDateTime utc(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                      QTime(t.tm_hour, t.tm_min, t.tm_sec), QTimeZone::utc());
  if (!utc.isValid()) return false;
  instant = utc.toSecsSinceEpoch();
  return true;
}

Certificat Certificat_Decode(const std::string& octets) {
  // BIO_new_mem_buf takes an int length, hence the limit. It reads the caller's bytes in place,
  // which outlive the BIO here.
  if (octets.empty() || octets.size() > INT_MAX) return {};
  const std::unique_ptr<BIO, Fin_Bio> bio(
      BIO_new_mem_buf(octets.data(), static_cast<int>(octets.size())));
  Certificat x(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!x) {
    // Not PEM, so the same bytes are tried as DER. Bytes after the certificate are tolerated,
    // unlike in Certificat_Der.
    const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
    x.reset(d2i_X509(nullptr, &p, static_cast<long>(octets.size())));
  }
  // A failed PEM attempt leaves its error behind for whoever asks the queue next.
  ERR_clear_error();
  return x;
}

std::string Nom_Texte(const X509_NAME* nom) {
  const std::unique_ptr<BIO, Fin_Bio> bio(BIO_new(BIO_s_mem()));
  // Dropping ASN1_STRFLGS_ESC_MSB keeps accented letters as UTF-8 instead of backslash escapes, so
  // they can be converted to the code page below.
  if (!bio || X509_NAME_print_ex(bio.get(), nom, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
    return {};
  char* texte = nullptr;
  const long taille = BIO_get_mem_data(bio.get(), &texte);
  // The text belongs to the BIO, so it is copied before the BIO is freed on return.
  return Texte_Depuis_Utf8(std::string(texte, static_cast<std::size_t>(taille)));
}

Aptitude_Certificat Aptitude_Lit(const std::string& fichier, std::int64_t maintenant) {
  try {
    return Aptitude_Octets(Fichier_Lit(fichier), maintenant);
  } catch (const std::exception&) {
    // A file that cannot be read gives the same default result as bytes that hold no certificate.
    return {};
  }
}

// The order of the tests sets which reason wins: an expired certificate limited to signing is
// reported as Expire. Both date limits are inclusive, so a certificate is still valid at the very
// second of Fin. The digest is filled in before the checks and is present even when they stop
// early.
Aptitude_Certificat Aptitude_Octets(const std::string& octets, std::int64_t maintenant) {
  Aptitude_Certificat aptitude;
  const Certificat x = Certificat_Decode(octets);
  if (!x) return aptitude;
  aptitude.Empreinte = Empreinte_Hexa(x.get());
  // An extension that does not decode makes the usages unknowable.
  if (X509_get_extension_flags(x.get()) & EXFLAG_INVALID) return aptitude;
  if (!Instant_Lit(X509_get0_notBefore(x.get()), aptitude.Debut) ||
      !Instant_Lit(X509_get0_notAfter(x.get()), aptitude.Fin))
    return aptitude;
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

void Confiance_Applique(Aptitude_Certificat& aptitude, const std::string& octets,
                        const Controle_Confiance& controle, std::int64_t maintenant) {
  // A certificate already ruled out keeps its first reason, and Juge is not called for it.
  if (aptitude.Etat != Aptitude::Apte) return;
  aptitude.Confiance = controle.Juge(octets, maintenant);
  // The chain is judged before revocation, so an unverified chain yields Autorite_Inconnue
  // whatever the revocation state says. A revocation state not named here leaves the certificate
  // Apte.
  if (aptitude.Confiance.Chaine != Etat_Chaine::Verifiee)
    aptitude.Etat = Aptitude::Autorite_Inconnue;
  else if (aptitude.Confiance.Revocation == Etat_Revocation::Revoque)
    aptitude.Etat = Aptitude::Revoque;
  else if (aptitude.Confiance.Revocation == Etat_Revocation::Inverifiable)
    aptitude.Etat = Aptitude::Revocation_Inverifiable;
}

bool Expire_Bientot(const Aptitude_Certificat& aptitude, std::int64_t maintenant) {
  // Only an Apte certificate is announced; one already expired has its own state. A remaining time
  // exactly equal to Preavis_Expiration counts as soon.
  return aptitude.Etat == Aptitude::Apte && aptitude.Fin - maintenant <= Preavis_Expiration;
}

std::string Date_Texte(std::int64_t instant) {
  // Shown as a local date, so an instant late in the UTC evening can appear as the next day east
  // of Greenwich.
  return Texte_Ansi(QDateTime::fromSecsSinceEpoch(instant).toLocalTime().date().toString(
      QStringLiteral("dd/MM/yyyy")));
}

// The texts are fragments meant to complete a sentence about the certificate. An empty text stands
// for Apte, so a state added to the enum needs its own case here or it reads as no reason at all.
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
    case Aptitude::Revoque:
      return "révoqué le " + Date_Texte(aptitude.Confiance.Revoque_Le);
    case Aptitude::Revocation_Inverifiable:
      return "révocation invérifiable (" + aptitude.Confiance.Raison + ")";
  }
  return {};
}
