// The laboratory's own certificate: its PKCS#12 file ("Certificat Laboratoire", its password in
// the account file), judged before it serves, the signature of the MIME entity with its key, and
// its certificate and key as the TLS handshake takes them.
//
// The key lives in this process's memory only: nothing of it, nor of the password, is written
// to a file or handed to a child process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Certificat_Laboratoire {
 public:
  Certificat_Laboratoire();
  ~Certificat_Laboratoire();
  Certificat_Laboratoire(Certificat_Laboratoire&&) noexcept;
  Certificat_Laboratoire& operator=(Certificat_Laboratoire&&) noexcept;

  // Reads the PKCS#12 file (full path) with its password (program code page; the file's is
  // UTF-8), files of the older RC2 kind included. "" when its key and certificate were read,
  // else why not, in French: the file unreadable, not a PKCS#12, the password wrong, no key or
  // no certificate in it. A failure leaves nothing loaded.
  std::string Charge(const std::string& chemin, const std::string& passe);
  bool Charge() const { return donnees_ != nullptr; }

  // Of the loaded certificate: its subject and issuer as Nom_Texte writes them, its validity in
  // seconds since 1970 (UTC), the SHA-256 of its DER form in lower-case hex, and its addresses
  // (every rfc822Name of the subjectAltName, then the subject's emailAddress).
  std::string Sujet() const;
  std::string Emetteur() const;
  std::int64_t Debut() const;
  std::int64_t Fin() const;
  std::string Empreinte() const;
  std::vector<std::string> Adresses() const;

  // Why it cannot sign the mail of `adresse` (the bare sender address) at `maintenant`, in
  // French; "" when it can: valid then, digitalSignature or nonRepudiation in its keyUsage and
  // emailProtection in its extendedKeyUsage when those extensions are there, `adresse` among
  // its addresses (letter case aside).
  std::string Signature_Refus(const std::string& adresse, std::int64_t maintenant) const;
  // Why it cannot serve as a TLS client certificate at `maintenant`; "" when it can: valid
  // then, clientAuth in its extendedKeyUsage when that extension is there.
  std::string Client_Refus(std::int64_t maintenant) const;

  // The DER forms of the certificate, of the PKCS#12's other certificates (its chain) and of
  // the private key (unenciphered, PKCS#1 for RSA and SEC1 for an elliptic-curve key, as Qt
  // reads them: for the TLS handshake, in memory only); whether that key is elliptic-curve.
  std::string Certificat_Der() const;
  std::vector<std::string> Chaine_Der() const;
  std::string Cle_Der() const;
  bool Cle_Ec() const;

  // Hands `ecrit` the entity that `entite` writes, signed: a multipart/signed entity (its line
  // ends CR LF) holding the entity, its line ends made CR LF, then a detached
  // application/pkcs7-signature part, CMS SignedData with SHA-256 holding the certificate and
  // its chain. The entity passes through in pieces, never whole. Throws what `entite` throws,
  // and std::runtime_error when libcrypto cannot sign.
  void Entite_Signe(const std::function<void(const std::function<void(std::string_view)>&)>& entite,
                    const std::function<void(std::string_view)>& ecrit) const;

 private:
  struct Donnees;
  std::unique_ptr<Donnees> donnees_;
};

// The value of a yes-or-no setting ("Smime Signature", "Smtp Certificat Client"): true for
// "Oui", false for "Non" or empty; false, with `valable` false, for any other text.
bool Oui_Non_Lit(const std::string& valeur, bool& valable);

// Opens the laboratory's certificate that the setting "Certificat Laboratoire" names (absolute,
// or relative to the data folder) with the account's password into `laboratoire`; "" when it
// opened, else the sentence that names the setting, the file and the reason.
std::string Laboratoire_Ouvre(const std::string& reglage, const std::string& passe,
                              Certificat_Laboratoire& laboratoire);

// What "Smime Signature" asks, with "Certificat Laboratoire" opened with the account's password
// and judged for the sender's bare address at `maintenant`: "" when results go unsigned
// (`laboratoire` left as it is) or when the certificate opened into `laboratoire` and can sign;
// else the sentence that names the setting and the reason.
std::string Signature_Reglage(const std::string& passe, const std::string& adresse,
                              std::int64_t maintenant, Certificat_Laboratoire& laboratoire);

// "Le certificat du laboratoire (subject) expire le dd/mm/yyyy." when the loaded certificate
// ends within Preavis_Expiration of `maintenant`; "" otherwise.
std::string Laboratoire_Preavis(const Certificat_Laboratoire& laboratoire, std::int64_t maintenant);
