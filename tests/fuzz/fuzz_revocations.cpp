// The revocation lists: the input as an entry of "@Revocations/" (or a list fetched), judged for
// an authority of the harness's own; the same list signed again by that authority, so that its
// dates are read too; and the input as a certificate whose distribution points are read.
#include "Harnais.h"

#include "certtools/Listes_Revocation.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <climits>

namespace {

// 2027-01-03, noon UTC.
constexpr std::int64_t Maintenant = 1798977600;

struct Autorite {
  EVP_PKEY* Cle = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  X509* Certificat = X509_new();
  Autorite() {
    X509_NAME* nom = X509_get_subject_name(Certificat);
    X509_NAME_add_entry_by_txt(nom, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Autorite Essai"), -1, -1, 0);
    X509_set_pubkey(Certificat, Cle);
  }
};

const Autorite& Autorite_Essai() {
  static const Autorite autorite;
  return autorite;
}

// The list of the bytes (DER, else PEM) issued and signed by the harness's authority, in DER;
// empty when the bytes hold no list or it cannot be signed.
std::string Liste_Resignee(const std::string& octets) {
  const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
  X509_CRL* liste = d2i_X509_CRL(nullptr, &p, static_cast<long>(octets.size()));
  if (!liste) {
    BIO* bio = BIO_new_mem_buf(octets.data(), static_cast<int>(octets.size()));
    liste = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
  }
  std::string der;
  const Autorite& autorite = Autorite_Essai();
  if (liste && X509_CRL_set_issuer_name(liste, X509_get_subject_name(autorite.Certificat)) == 1 &&
      X509_CRL_sign(liste, autorite.Cle, EVP_sha256()) > 0) {
    unsigned char* sortie = nullptr;
    const int taille = i2d_X509_CRL(liste, &sortie);
    if (taille > 0)
      der.assign(reinterpret_cast<const char*>(sortie), static_cast<std::size_t>(taille));
    OPENSSL_free(sortie);
  }
  X509_CRL_free(liste);
  return der;
}

void Liste_Controle(const std::string& octets) {
  std::string refus;
  const Liste_Revocation liste = Liste_Juge(octets, Autorite_Essai().Certificat, Maintenant, refus);
  Exige(liste ? refus.empty() : !refus.empty(), "une liste refusée l'est avec sa raison");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  if (taille > INT_MAX) return 0;
  const std::string texte = Entree_Texte(octets, taille);
  Liste_Controle(texte);
  if (const std::string resignee = Liste_Resignee(texte); !resignee.empty())
    Liste_Controle(resignee);

  const unsigned char* p = octets;
  X509* certificat = d2i_X509(nullptr, &p, static_cast<long>(taille));
  if (certificat) {
    for (const std::string& uri : Points_Distribution(certificat)) {
      std::string debut = uri.substr(0, 7);
      for (char& c : debut) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      Exige(debut == "http://" || debut == "ldap://",
            "un point de distribution est une URI http:// ou ldap://");
    }
    X509_free(certificat);
  }
  ERR_clear_error();
  return 0;
}
