// The e-mail address a certificate carries, read from the certificate itself with libcrypto.
//
// Only the holder's own fields count: the first rfc822Name of the subjectAltName, or, in a
// certificate without that extension, the subject's emailAddress. Neither the issuer nor the
// text of any name can stand in for them.
#pragma once

#include <string>

// True when the bytes are exactly one X.509 certificate in DER form, nothing before or after.
bool Certificat_Der(const std::string& octets);

// The holder's address of a certificate given as bytes (PEM or DER), in the program's code
// page, cut at its first blank, comma or control character; empty when the bytes hold no
// certificate or the certificate no address. Never throws.
std::string Certificat_Adresse(const std::string& octets);

// True when two addresses are one, letter case aside.
bool Adresses_Egales(const std::string& a, const std::string& b);
