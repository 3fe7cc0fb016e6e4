// libcrypto's certificate objects as the certificate units of this folder hold them: owned,
// decoded from the bytes of a file or of the directory. For the .cpp files of certtools only.
#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>

struct Fin_Certificat {
  void operator()(X509* x) const { X509_free(x); }
};
using Certificat = std::unique_ptr<X509, Fin_Certificat>;

struct Fin_Bio {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Flux_Bio = std::unique_ptr<BIO, Fin_Bio>;

// The first PEM certificate of the bytes, else the bytes as one DER certificate; none when
// they hold neither. Leaves libcrypto's error queue empty.
Certificat Certificat_Decode(const std::string& octets);

// A name as "CN=...,O=..." (RFC 2253 order, UTF-8 kept) in the program code page.
std::string Nom_Texte(const X509_NAME* nom);

// The instant of an ASN.1 time in seconds since 1970 (UTC), or false when it cannot be read.
bool Instant_Lit(const ASN1_TIME* temps, std::int64_t& instant);
