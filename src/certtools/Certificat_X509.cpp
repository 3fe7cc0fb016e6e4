/*
 * Reads certificates, names and times out of libcrypto's objects into owned handles and plain
 * values, reporting failure by an empty result or false.
 */
#include "certtools/Certificat_X509.h"

#include "util/MedOutil.h"

#include <QDateTime>
#include <QTimeZone>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <climits>
#include <ctime>

bool Instant_Lit(const ASN1_TIME* temps, std::int64_t& instant) {
  tm t{};
  if (!temps || ASN1_TIME_to_tm(temps, &t) != 1) return false;
  // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
  const QDateTime utc(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                      QTime(t.tm_hour, t.tm_min, t.tm_sec), QTimeZone::utc());
  if (!utc.isValid()) return false;
  instant = utc.toSecsSinceEpoch();
  return true;
}

Certificat Certificat_Decode(const std::string& octets) {
  if (octets.empty() || octets.size() > INT_MAX) return {};
  const Flux_Bio bio(BIO_new_mem_buf(octets.data(), static_cast<int>(octets.size())));
  Certificat x(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!x) {
    const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
    // d2i_X509 moves the pointer it is given, hence the separate `p`.
    x.reset(d2i_X509(nullptr, &p, static_cast<long>(octets.size())));
  }
  // A failed PEM attempt leaves its error behind for whoever asks the queue next.
  ERR_clear_error();
  return x;
}

std::string Nom_Texte(const X509_NAME* nom) {
  const Flux_Bio bio(BIO_new(BIO_s_mem()));
  // Without the ESC_MSB flag, bytes above 127 stay UTF-8 instead of becoming escapes, as the
  // conversion below needs.
  if (!bio || X509_NAME_print_ex(bio.get(), nom, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
    return {};
  char* texte = nullptr;
  const long taille = BIO_get_mem_data(bio.get(), &texte);
  // The BIO owns these bytes and they have no closing NUL, so they are copied by length.
  return Texte_Depuis_Utf8(std::string(texte, static_cast<std::size_t>(taille)));
}
