/*
 * Opens a PKCS#12 file with a password, tells what its certificate may serve for, and signs a
 * message entity with its key as multipart/signed S/MIME. Certificat_Laboratoire::Charge fills the
 * Donnees that the other methods read; until a load succeeds they give empty values, zero, false
 * or a refusal, and Entite_Signe throws. Signature_Reglage links the steps: it reads the settings,
 * loads the file through Laboratoire_Ouvre, checks dates, usages and address, and hands the object
 * over only when they pass. Refusals are returned as texts, empty meaning accepted, while a
 * failure to sign is thrown.
 */
#include "certtools/Signature_Laboratoire.h"

#include "certtools/CPS_Adresse.h"
#include "certtools/CPS_Aptitude.h"
#include "certtools/Certificat_X509.h"
#include "certtools/Empreinte.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QFile>

#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <climits>
#include <stdexcept>

namespace {

// A PKCS#12 of a certificate, its key and a chain is a few kilobytes.
constexpr qint64 Taille_Pkcs12_Max = 1024 * 1024;
// The entity goes to the digest and on to the writer in pieces of about this size.
constexpr std::size_t Passage = 64 * 1024;

struct Fin_Cle {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct Fin_Pile {
  // Frees the certificates along with the stack; sk_X509_free would release the stack alone.
  void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct Fin_Pkcs12 {
  void operator()(PKCS12* p) const { PKCS12_free(p); }
};
struct Fin_Cms {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
// CMS_dataInit's chain: its digest filters and the sink under them.
struct Fin_Chaine {
  void operator()(BIO* b) const { BIO_free_all(b); }
};

// The password's UTF-8 bytes, wiped when done with.
class Passe_Utf8 {
 public:
  explicit Passe_Utf8(const std::string& passe) : texte_(Texte_Utf8(passe)) {}
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to be
  // released.
  ~Passe_Utf8() { OPENSSL_cleanse(texte_.data(), texte_.size()); }
  const char* c_str() const { return texte_.c_str(); }

 private:
  std::string texte_;
};

// RC2-40 certificate bags (OpenSSL 1.x exports, older Windows) need the legacy provider; loading
// it means loading the default one too, which then no longer comes by itself. Both stay for the
// process's life and are unloaded at its end, before libcrypto's own cleanup.
void Anciens_Algorithmes_Charge() {
  struct Fournisseurs {
    OSSL_PROVIDER* ancien = OSSL_PROVIDER_load(nullptr, "legacy");
    OSSL_PROVIDER* courant = OSSL_PROVIDER_load(nullptr, "default");
    ~Fournisseurs() {
      if (courant) OSSL_PROVIDER_unload(courant);
      if (ancien) OSSL_PROVIDER_unload(ancien);
    }
  };
  // A static local: the first call loads the providers and later calls do nothing, even when
  // several threads come at once.
  static const Fournisseurs fournisseurs;
}

std::string Der(X509* x) {
  // Given a null pointer, i2d_X509 allocates the buffer itself, and the caller must release it
  // with OPENSSL_free.
  unsigned char* octets = nullptr;
  const int taille = i2d_X509(x, &octets);
  if (taille <= 0) return {};
  std::string der(reinterpret_cast<char*>(octets), static_cast<std::size_t>(taille));
  OPENSSL_free(octets);
  return der;
}

std::string Texte_Asn1(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// The validity at `maintenant`: "" or why not.
std::string Dates_Refus(std::int64_t debut, std::int64_t fin, std::int64_t maintenant) {
  // Both ends count as valid: with 1000 and 2000, the instants 1000 and 2000 pass, 999 and 2001 do
  // not.
  if (maintenant < debut)
    return "pas encore valide (valable à partir du " + Date_Texte(debut) + ")";
  if (maintenant > fin) return "expiré le " + Date_Texte(fin);
  return {};
}

// Base64 of the bytes, 64 characters a line, each line followed by CR LF.
std::string Base64_Lignes(const std::string& octets) {
  std::string texte;
  // 64 characters and the null that EVP_EncodeBlock writes after them.
  unsigned char ligne[65];
  // 48 bytes fill 64 characters exactly, so padding can appear on the last line only: 100 bytes go
  // as 48, 48 and 4, giving lines of 64, 64 and 8 characters. No bytes give no line.
  for (std::size_t i = 0; i < octets.size(); i += 48) {
    const int n = EVP_EncodeBlock(ligne, reinterpret_cast<const unsigned char*>(octets.data() + i),
                                  static_cast<int>(std::min<std::size_t>(48, octets.size() - i)));
    texte.append(reinterpret_cast<char*>(ligne), static_cast<std::size_t>(n));
    texte += "\r\n";
  }
  return texte;
}

[[noreturn]] void Signature_Impossible(const char* etape) {
  ERR_clear_error();
  throw std::runtime_error(std::string("Signature impossible avec le certificat du laboratoire (") +
                           etape + ").");
}

}  // namespace

// What one load yields, stored as a whole. Charge keeps it only once the key and the certificate
// are present and match and the dates are read, so the methods test `donnees_` alone; the chain
// may still be null.
struct Certificat_Laboratoire::Donnees {
  Certificat certificat;
  std::unique_ptr<EVP_PKEY, Fin_Cle> cle;
  std::unique_ptr<STACK_OF(X509), Fin_Pile> chaine;
  std::int64_t debut = 0;
  std::int64_t fin = 0;
};

Certificat_Laboratoire::Certificat_Laboratoire() = default;
Certificat_Laboratoire::~Certificat_Laboratoire() = default;
Certificat_Laboratoire::Certificat_Laboratoire(Certificat_Laboratoire&&) noexcept = default;
Certificat_Laboratoire& Certificat_Laboratoire::operator=(Certificat_Laboratoire&&) noexcept =
    default;

std::string Certificat_Laboratoire::Charge(const std::string& chemin, const std::string& passe) {
  // The former content goes first: a load that fails leaves the object empty, not with the
  // previous certificate.
  donnees_.reset();
  QFile fichier(Chemin_Systeme(chemin));
  if (!fichier.open(QIODevice::ReadOnly)) return "fichier illisible";
  // Tested before readAll, so that a large file chosen by mistake is not brought into memory.
  if (fichier.size() > Taille_Pkcs12_Max) return "fichier trop grand pour un PKCS#12";
  const QByteArray octets = fichier.readAll();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(octets.constData());
  const std::unique_ptr<PKCS12, Fin_Pkcs12> p12(
      d2i_PKCS12(nullptr, &p, static_cast<long>(octets.size())));
  ERR_clear_error();
  if (!p12) return "n'est pas un fichier PKCS#12 (.p12, .pfx) lisible";
  const Passe_Utf8 mot(passe);
  // The MAC is checked apart from the parse so that a wrong password gets its own message; a file
  // without a MAC goes straight to the parse. The -1 makes libcrypto measure the password up to
  // its null.
  if (PKCS12_mac_present(p12.get()) && !PKCS12_verify_mac(p12.get(), mot.c_str(), -1)) {
    ERR_clear_error();
    return "mot de passe erroné (celui du compte de messagerie) ou fichier endommagé";
  }
  auto d = std::make_unique<Donnees>();
  EVP_PKEY* cle = nullptr;
  X509* certificat = nullptr;
  STACK_OF(X509)* chaine = nullptr;
  bool lu = PKCS12_parse(p12.get(), mot.c_str(), &cle, &certificat, &chaine) == 1;
  if (!lu) {
    ERR_clear_error();
    // The legacy provider is loaded only after a first parse has failed, and the same parse is
    // then tried once more; files in current algorithms never cause the load.
    Anciens_Algorithmes_Charge();
    lu = PKCS12_parse(p12.get(), mot.c_str(), &cle, &certificat, &chaine) == 1;
  }
  ERR_clear_error();
  // Ownership passes to `d` before the first return that follows, so each refusal below frees
  // whatever the parse gave.
  d->cle.reset(cle);
  d->certificat.reset(certificat);
  d->chaine.reset(chaine);
  if (!lu) return "fichier PKCS#12 endommagé ou chiffré d'un algorithme inconnu";
  if (!d->cle) return "aucune clé privée dans le fichier";
  if (!d->certificat) return "aucun certificat dans le fichier";
  // A signature made with the key of another pair would not verify against this certificate, so
  // the mismatch is caught at loading and not at the recipient's.
  if (X509_check_private_key(d->certificat.get(), d->cle.get()) != 1) {
    ERR_clear_error();
    return "la clé privée n'est pas celle du certificat";
  }
  if (!Instant_Lit(X509_get0_notBefore(d->certificat.get()), d->debut) ||
      !Instant_Lit(X509_get0_notAfter(d->certificat.get()), d->fin))
    return "dates de validité illisibles";
  // From here on the object counts as loaded; every earlier return leaves `donnees_` null.
  donnees_ = std::move(d);
  return {};
}

std::string Certificat_Laboratoire::Sujet() const {
  return donnees_ ? Nom_Texte(X509_get_subject_name(donnees_->certificat.get())) : std::string();
}

std::string Certificat_Laboratoire::Emetteur() const {
  return donnees_ ? Nom_Texte(X509_get_issuer_name(donnees_->certificat.get())) : std::string();
}

std::int64_t Certificat_Laboratoire::Debut() const { return donnees_ ? donnees_->debut : 0; }
std::int64_t Certificat_Laboratoire::Fin() const { return donnees_ ? donnees_->fin : 0; }

std::string Certificat_Laboratoire::Empreinte() const {
  if (!donnees_) return {};
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (X509_digest(donnees_->certificat.get(), EVP_sha256(), empreinte, &taille) != 1) return {};
  return Octets_Hexa(empreinte, taille);
}

std::vector<std::string> Certificat_Laboratoire::Adresses() const {
  std::vector<std::string> adresses;
  if (!donnees_) return adresses;
  X509* x = donnees_->certificat.get();
  // X509_get_ext_d2i decodes the extension into a new object, which must be freed here; it is null
  // when the certificate has no such extension.
  if (auto* noms = static_cast<GENERAL_NAMES*>(
          X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr))) {
    for (int i = 0; i < sk_GENERAL_NAME_num(noms); ++i) {
      const GENERAL_NAME* nom = sk_GENERAL_NAME_value(noms, i);
      if (nom->type == GEN_EMAIL) adresses.push_back(Texte_Asn1(nom->d.rfc822Name));
    }
    GENERAL_NAMES_free(noms);
  }
  const X509_NAME* sujet = X509_get_subject_name(x);
  // Each search resumes after the index it is given, -1 standing for the start, and a negative
  // result ends the loop. A subject can hold several addresses, and one that is also among the
  // alternative names is listed twice.
  for (int i = X509_NAME_get_index_by_NID(sujet, NID_pkcs9_emailAddress, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(sujet, NID_pkcs9_emailAddress, i))
    adresses.push_back(Texte_Asn1(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(sujet, i))));
  ERR_clear_error();
  return adresses;
}

std::string Certificat_Laboratoire::Signature_Refus(const std::string& adresse,
                                                    std::int64_t maintenant) const {
  if (!donnees_) return "aucun certificat chargé";
  if (std::string refus = Dates_Refus(donnees_->debut, donnees_->fin, maintenant); !refus.empty())
    return refus;
  X509* x = donnees_->certificat.get();
  const std::uint32_t drapeaux = X509_get_extension_flags(x);
  // A certificate without keyUsage is not restricted, hence the flag test first. When the
  // extension is there, either of the two bits is enough.
  if ((drapeaux & EXFLAG_KUSAGE) &&
      !(X509_get_key_usage(x) & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)))
    return "impropre à la signature (ni digitalSignature ni nonRepudiation dans keyUsage)";
  // Likewise, a missing extendedKeyUsage refuses nothing, and anyExtendedKeyUsage counts as e-mail
  // protection.
  if ((drapeaux & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(x) & (XKU_SMIME | XKU_ANYEKU)))
    return "impropre au courrier (pas d'emailProtection dans extendedKeyUsage)";
  const std::vector<std::string> adresses = Adresses();
  for (const std::string& a : adresses)
    if (Adresses_Egales(a, adresse)) return {};
  // Reached only when no address matches. The text then lists those the certificate carries,
  // separated by commas, or says that it has none, so that the user can see which setting or file
  // to change.
  std::string portees;
  for (const std::string& a : adresses) portees += (portees.empty() ? "" : ", ") + a;
  return "ne porte pas l'adresse du compte (\"EMail :\") " + adresse +
         (portees.empty() ? " : aucune adresse" : " mais " + portees);
}

std::string Certificat_Laboratoire::Client_Refus(std::int64_t maintenant) const {
  if (!donnees_) return "aucun certificat chargé";
  if (std::string refus = Dates_Refus(donnees_->debut, donnees_->fin, maintenant); !refus.empty())
    return refus;
  X509* x = donnees_->certificat.get();
  // Only the dates and extendedKeyUsage decide here; the e-mail address plays no part in the
  // authentication of a TLS client.
  if ((X509_get_extension_flags(x) & EXFLAG_XKUSAGE) &&
      !(X509_get_extended_key_usage(x) & (XKU_SSL_CLIENT | XKU_ANYEKU)))
    return "impropre à l'authentification d'un client TLS (pas de clientAuth dans "
           "extendedKeyUsage)";
  return {};
}

std::string Certificat_Laboratoire::Certificat_Der() const {
  return donnees_ ? Der(donnees_->certificat.get()) : std::string();
}

std::vector<std::string> Certificat_Laboratoire::Chaine_Der() const {
  std::vector<std::string> chaine;
  // The stack is null when the parse gave no further certificates, which is no error: the chain is
  // then empty.
  if (!donnees_ || !donnees_->chaine) return chaine;
  for (int i = 0; i < sk_X509_num(donnees_->chaine.get()); ++i)
    chaine.push_back(Der(sk_X509_value(donnees_->chaine.get(), i)));
  return chaine;
}

std::string Certificat_Laboratoire::Cle_Der() const {
  if (!donnees_) return {};
  unsigned char* octets = nullptr;
  const int taille = i2d_PrivateKey(donnees_->cle.get(), &octets);
  if (taille <= 0) return {};
  std::string der(reinterpret_cast<char*>(octets), static_cast<std::size_t>(taille));
  // This buffer holds the private key, so it is wiped before it is freed, unlike the public
  // certificate in Der.
  OPENSSL_clear_free(octets, static_cast<std::size_t>(taille));
  return der;
}

bool Certificat_Laboratoire::Cle_Ec() const {
  // A key of another type gives false, as does an object with nothing loaded.
  return donnees_ && EVP_PKEY_get_base_id(donnees_->cle.get()) == EVP_PKEY_EC;
}

// `entite` is called once with a sink and pushes the entity into it piece by piece; `ecrit`
// receives the finished message in order. Writing starts before the signature exists, so after an
// exception the caller may hold the beginning of a message and must discard it.
void Certificat_Laboratoire::Entite_Signe(
    const std::function<void(const std::function<void(std::string_view)>&)>& entite,
    const std::function<void(std::string_view)>& ecrit) const {
  if (!donnees_) Signature_Impossible("aucun certificat chargé");
  // Detached: the entity is written once, in the clear part of multipart/signed, and only its
  // digest enters the SignedData. The entity is already canonical (CR LF), hence binary.
  constexpr unsigned int drapeaux = CMS_PARTIAL | CMS_DETACHED | CMS_BINARY;
  // CMS_PARTIAL leaves the structure open, so that the signer can be added with a chosen digest
  // and the content streamed before CMS_dataFinal. No signer is given here because CMS_add1_signer
  // sets SHA-256 explicitly, which the "micalg" header below must match.
  const std::unique_ptr<CMS_ContentInfo, Fin_Cms> cms(
      CMS_sign(nullptr, nullptr, donnees_->chaine.get(), nullptr, drapeaux));
  if (!cms || !CMS_add1_signer(cms.get(), donnees_->certificat.get(), donnees_->cle.get(),
                               EVP_sha256(), drapeaux))
    Signature_Impossible("signataire");
  const std::unique_ptr<BIO, Fin_Chaine> contenu(CMS_dataInit(cms.get(), nullptr));
  if (!contenu) Signature_Impossible("empreinte");

  unsigned char hasard[16];
  // 16 random bytes make 32 hex digits, so a line of the entity has practically no chance of
  // equalling the boundary and cutting the message short.
  if (RAND_bytes(hasard, sizeof hasard) != 1) Signature_Impossible("frontière");
  const std::string frontiere = "----=_Signe_" + Octets_Hexa(hasard, sizeof hasard);
  ecrit(
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
      "micalg=\"sha-256\"; boundary=\"" +
      frontiere +
      "\"\r\n\r\n"
      "Message signe (S/MIME).\r\n\r\n--" +
      frontiere + "\r\n");

  Lignes_Normaliseur normaliseur;
  std::string tampon;
  // 98304 bytes: the buffer may pass 65536 by up to half as much before it is emptied, without a
  // new allocation.
  tampon.reserve(Passage + Passage / 2);
  // The digest and the writer get the same buffer, after its line ends are normalised, so what is
  // signed is byte for byte what is sent. Normalising on one side only would break the signature.
  const auto passe = [&] {
    if (tampon.empty()) return;
    if (BIO_write(contenu.get(), tampon.data(), static_cast<int>(tampon.size())) !=
        static_cast<int>(tampon.size()))
      Signature_Impossible("empreinte");
    ecrit(tampon);
    tampon.clear();
  };
  entite([&](std::string_view piece) {
    normaliseur.Ajoute(piece.data(), piece.size(), tampon);
    if (tampon.size() >= Passage) passe();
  });
  // The order matters: Fin can still add to the buffer, passe sends that rest to the digest and
  // the writer, and only then may CMS_dataFinal close the digest and sign.
  normaliseur.Fin(tampon);
  passe();
  if (CMS_dataFinal(cms.get(), contenu.get()) != 1) Signature_Impossible("signature");

  const Flux_Bio der(BIO_new(BIO_s_mem()));
  if (!der || i2d_CMS_bio(der.get(), cms.get()) != 1) Signature_Impossible("encodage");
  char* octets = nullptr;
  // The bytes still belong to `der` and last as long as it does; nothing is to be freed here.
  const long taille = BIO_get_mem_data(der.get(), &octets);
  // The CR LF that ends the entity belongs to it; the one before the boundary to the boundary.
  ecrit("\r\n--" + frontiere +
        "\r\n"
        "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n\r\n" +
        Base64_Lignes(std::string(octets, static_cast<std::size_t>(taille))) + "\r\n--" +
        frontiere + "--\r\n");
}

// Gives two answers: the result is true for "Oui" alone, and `valable` tells a proper "no" from a
// wrong value. Empty and "Non" give false and valid; "oui" gives false and not valid, as case
// counts.
bool Oui_Non_Lit(const std::string& valeur, bool& valable) {
  valable = valeur.empty() || valeur == "Non" || valeur == "Oui";
  return valeur == "Oui";
}

std::string Laboratoire_Ouvre(const std::string& reglage, const std::string& passe,
                              Certificat_Laboratoire& laboratoire) {
  const std::string chemin = Chemin_Reglage(reglage);
  if (chemin.empty())
    return "Réglage \"Certificat Laboratoire\" vide : le certificat du laboratoire est requis.";
  // Charge empties `laboratoire` before it reads, so after a refusal the caller's object holds no
  // certificate, not even an earlier one.
  const std::string raison = laboratoire.Charge(chemin, passe);
  if (raison.empty()) return {};
  return "Réglage \"Certificat Laboratoire\" \"" + chemin + "\" : " + raison + ".";
}

std::string Signature_Reglage(const std::string& passe, const std::string& adresse,
                              std::int64_t maintenant, Certificat_Laboratoire& laboratoire) {
  const std::string valeur = Reglage_Lit("Smime Signature", "Non");
  bool valable = false;
  if (!Oui_Non_Lit(valeur, valable)) {
    // Signing is off: the empty text is the same as on success, but `laboratoire` is left
    // untouched. The caller cannot tell the two cases apart by the text.
    if (valable) return {};
    return "Réglage \"Smime Signature\" inconnu : \"" + valeur + "\" (Oui ou Non).";
  }
  const std::string reglage = Reglage_Lit("Certificat Laboratoire", "");
  if (reglage.empty())
    return "Réglage \"Smime Signature\" Oui sans \"Certificat Laboratoire\" : le fichier "
           "PKCS#12 du laboratoire est requis pour signer.";
  // Loaded into a local object, so that the caller's one changes only when the file and the
  // certificate have both been accepted.
  Certificat_Laboratoire ouvert;
  if (std::string refus = Laboratoire_Ouvre(reglage, passe, ouvert); !refus.empty()) return refus;
  if (std::string refus = ouvert.Signature_Refus(adresse, maintenant); !refus.empty())
    return "Réglage \"Certificat Laboratoire\" \"" + Chemin_Reglage(reglage) +
           "\" (\"Smime Signature\" Oui) : certificat " + refus + ".";
  laboratoire = std::move(ouvert);
  return {};
}

std::string Laboratoire_Preavis(const Certificat_Laboratoire& laboratoire,
                                std::int64_t maintenant) {
  // Exactly Preavis_Expiration left already gives the notice. An end already past makes the
  // difference negative and gives it too.
  if (!laboratoire.Charge() || laboratoire.Fin() - maintenant > Preavis_Expiration) return {};
  return "Le certificat du laboratoire (" + laboratoire.Sujet() + ") expire le " +
         Date_Texte(laboratoire.Fin()) + ".";
}
