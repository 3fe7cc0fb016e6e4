#include "certtools/CPS_Aptitude.h"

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

struct Fin_Certificat {
  void operator()(X509* x) const { X509_free(x); }
};
struct Fin_Bio {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Certificat = std::unique_ptr<X509, Fin_Certificat>;

// The first PEM certificate of the bytes, else the bytes as one DER certificate.
Certificat Certificat_Decode(const std::string& octets) {
  if (octets.empty() || octets.size() > INT_MAX) return {};
  const std::unique_ptr<BIO, Fin_Bio> bio(
      BIO_new_mem_buf(octets.data(), static_cast<int>(octets.size())));
  Certificat x(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!x) {
    const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
    x.reset(d2i_X509(nullptr, &p, static_cast<long>(octets.size())));
  }
  // A failed PEM attempt leaves its error behind for whoever asks the queue next.
  ERR_clear_error();
  return x;
}

// The instant of an ASN.1 time, or false when it cannot be read.
bool Instant_Lit(const ASN1_TIME* temps, std::int64_t& instant) {
  tm t{};
  if (!temps || ASN1_TIME_to_tm(temps, &t) != 1) return false;
  const QDateTime utc(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                      QTime(t.tm_hour, t.tm_min, t.tm_sec), QTimeZone::utc());
  if (!utc.isValid()) return false;
  instant = utc.toSecsSinceEpoch();
  return true;
}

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

Aptitude_Certificat Aptitude_Lit(const std::string& fichier, std::int64_t maintenant) {
  try {
    return Aptitude_Octets(Fichier_Lit(fichier), maintenant);
  } catch (const std::exception&) {
    return {};
  }
}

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

std::string Date_Texte(std::int64_t instant) {
  return Texte_Ansi(QDateTime::fromSecsSinceEpoch(instant).toLocalTime().date().toString(
      QStringLiteral("dd/MM/yyyy")));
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
  }
  return {};
}
