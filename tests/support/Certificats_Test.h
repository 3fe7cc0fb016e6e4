// Certificates for the tests, made with the real openssl tool: a throwaway certificate
// authority, created once per process in a temporary folder, and certificates that it signs,
// each with its own RSA key.
#pragma once

#include "certtools/CPS_Aptitude.h"

#include <cstdint>
#include <string>

struct Certificat_Test {
  std::string Pem;  // full path of the certificate as PEM text (LF line ends on every system)
  std::string Der;  // full path of the same certificate in DER form
  std::string Cle;  // full path of its private key, PEM, not enciphered
};

// Makes dossier + nom + ".pem", ".der" and ".key" (a separator is added after `dossier` when it
// lacks one). `sujet` is an openssl -subj text in the program's code page, for instance
// "/C=FR/O=Test/CN=Jérôme Dupont/emailAddress=j@x.fr"; the names are stored as UTF-8 strings,
// or, when `latin1` is true, as TeletexStrings holding Latin-1 bytes. A non-empty `san_email`
// goes into subjectAltName as "email:" + san_email. The test authority signs it, or
// `emetteur` (its certificate and key) when given.
// Throws std::runtime_error, with the tool's own message, when the tool fails.
Certificat_Test Certificat_Fabrique(const std::string& dossier, const std::string& nom,
                                    const std::string& sujet, const std::string& san_email,
                                    bool latin1 = false, const Certificat_Test* emetteur = nullptr);

// The validity and the usages of a certificate made by Certificat_Profil_Fabrique.
struct Profil_Test {
  std::string Debut;  // notBefore as "YYYYMMDDHHMMSSZ" (Date_Test)
  std::string Fin;    // notAfter, likewise
  std::string Usage = "digitalSignature, keyEncipherment";  // keyUsage; empty: no extension
  std::string Usage_Etendu = "";                            // extendedKeyUsage; empty: none
};

// The instant `jours` days from now (negative: in the past) at noon UTC, as "YYYYMMDDHHMMSSZ".
std::string Date_Test(int jours);

// Like Certificat_Fabrique (UTF-8 names), signed through "openssl ca" with the profile's dates
// and usages.
Certificat_Test Certificat_Profil_Fabrique(const std::string& dossier, const std::string& nom,
                                           const std::string& sujet, const std::string& san_email,
                                           const Profil_Test& profil);

// What makes a server certificate weak for a TLS client.
enum class Faiblesse_Test { Aucune, Cle_1024, Signature_Sha1 };

// A TLS server certificate for `hote` (an IPv4 address goes into subjectAltName as "IP:", a
// name as "DNS:"), valid for `jours` days from now (a negative count: already expired), signed
// by the test authority, or self-signed when `propre_autorite` (an authority nobody trusts);
// with an RSA key of 1024 bits or signed with SHA-1 when `faiblesse` says so.
Certificat_Test Certificat_Serveur(const std::string& dossier, const std::string& nom,
                                   const std::string& hote, int jours = 30,
                                   bool propre_autorite = false,
                                   Faiblesse_Test faiblesse = Faiblesse_Test::Aucune);

// The test authority's certificate, PEM: what a client trusts to accept Certificat_Serveur's.
std::string Autorite_Certificat();

// One recipient shared by the tests of a process: "Docteur Dupont" <dr@cabinet.fr>, made once.
const Certificat_Test& Certificat_Docteur();

// A PKCS#12 of the certificate, its key and the test authority as its chain, under `passe` (a
// text of the program's code page, given to the tool as UTF-8); with `ancien` of the RC2-40 kind
// that OpenSSL 1.x wrote. Gives its full path, the certificate's with ".p12" for ".pem".
std::string Pkcs12_Fabrique(const Certificat_Test& certificat, const std::string& passe,
                            bool ancien = false);

// The receiving side of a signature: "openssl cms -verify" of a multipart/signed entity, the
// test authority trusted and the signer checked for S/MIME signing. Throws std::runtime_error
// with the tool's message when the signature does not verify.
void Signature_Verifie(const std::string& signe);

// Puts the tests' stand-in for the tool (tests/tools/outil_factice.cpp) into a program folder in
// place of the real tool, with the scenario that it plays: directives one a line, such as
// "sortie TEXT", "code N" or "reel" (the real tool's run). Throws std::runtime_error when it
// cannot.
void Outil_Factice(const std::string& dossier, const std::string& scenario);

// The receiving side: the bytes that "openssl smime -decrypt" recovers from an S/MIME text with
// the recipient's certificate and key. Throws std::runtime_error when the tool cannot decipher.
std::string Smime_Dechiffre(const std::string& smime, const Certificat_Test& destinataire);

// Aptitude_Octets of a certificate file (full path, PEM or DER): a missing or unreadable file
// gives Illisible.
Aptitude_Certificat Aptitude_Lit(const std::string& fichier, std::int64_t maintenant);
