#include "certtools/CPS_Adresse.h"

#include "certtools/Certificat_X509.h"

#include "util/MedOutil.h"

#include <QString>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

namespace {

struct Fin_Noms {
  void operator()(GENERAL_NAMES* n) const { GENERAL_NAMES_free(n); }
};

// The DER certificate of the bytes, when they are one and nothing more.
Certificat Der_Decode(const std::string& octets) {
  // The length is passed to OpenSSL as a long, hence the upper bound.
  if (octets.empty() || octets.size() > LONG_MAX) return {};
  const auto* debut = reinterpret_cast<const unsigned char*>(octets.data());
  const unsigned char* p = debut;
  Certificat x(d2i_X509(nullptr, &p, static_cast<long>(octets.size())));
  ERR_clear_error();
  // d2i_X509 moves p past what it consumed, so p short of the end means trailing bytes, and the
  // certificate is refused.
  if (x && p != debut + octets.size()) x.reset();
  return x;
}

// An ASN.1 string's text in the program's code page.
std::string Texte_Asn1(const ASN1_STRING* chaine) {
  unsigned char* utf8 = nullptr;
  const int taille = ASN1_STRING_to_UTF8(&utf8, chaine);
  if (taille < 0) {
    ERR_clear_error();
    return {};
  }
  const std::string texte(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(taille));
  // OpenSSL allocated this buffer, so it is released with its own function once the text is
  // copied.
  OPENSSL_free(utf8);
  return Texte_Depuis_Utf8(texte);
}

// The address as far as its first blank, comma or control character.
std::string Adresse_Coupe(const std::string& texte) {
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // Without the unsigned cast, accented characters could be negative where char is signed and
    // would cut the address as if they were control characters.
    const auto c = static_cast<unsigned char>(texte[i]);
    if (c <= ' ' || c == ',' || c == 0x7F) return texte.substr(0, i);
  }
  return texte;
}

// A subjectAltName without an e-mail entry gives an empty result and does not fall back to the
// subject. The subject's emailAddress is read only when the extension is absent.
std::string Adresse_Lit(X509* x) {
  int critique = 0;
  const std::unique_ptr<GENERAL_NAMES, Fin_Noms> noms(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, &critique, nullptr)));
  // -1: no such extension; anything else means one is there, read or not.
  if (noms || critique != -1) {
    for (int i = 0; noms && i < sk_GENERAL_NAME_num(noms.get()); ++i) {
      const GENERAL_NAME* nom = sk_GENERAL_NAME_value(noms.get(), i);
      if (nom->type == GEN_EMAIL) return Texte_Asn1(nom->d.rfc822Name);
    }
    return {};
  }
  const X509_NAME* sujet = X509_get_subject_name(x);
  const int position = X509_NAME_get_index_by_NID(sujet, NID_pkcs9_emailAddress, -1);
  if (position < 0) return {};
  return Texte_Asn1(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(sujet, position)));
}

}  // namespace

bool Certificat_Der(const std::string& octets) { return Der_Decode(octets) != nullptr; }

std::string Certificat_Adresse(const std::string& octets) {
  const Certificat x = Certificat_Decode(octets);
  return x ? Adresse_Coupe(Adresse_Lit(x.get())) : std::string();
}

bool Adresses_Egales(const std::string& a, const std::string& b) {
  // One byte is one character of the code page, and folding keeps the count: a quick refusal.
  return a.size() == b.size() && Texte_Qt(a).compare(Texte_Qt(b), Qt::CaseInsensitive) == 0;
}
