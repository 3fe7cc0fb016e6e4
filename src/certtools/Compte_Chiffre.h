// The account file's cipher and text encoding.
//
// The cipher is Blowfish in 8-bit cipher feedback: the key is the SHA-1 digest of the key
// string (160 bits, used whole), the register starts as the encryption of eight 0xFF bytes, and
// each call starts again from it. The output has the input's length.
// The text encoding writes 6 bits a character of a 64-character alphabet of the program's own
// order, with no fill and no line breaks.
#pragma once

#include <string>

// Texts are byte strings of any content.
std::string Texte_Crypte(const std::string& texte, const std::string& cle);
std::string Texte_Decrypte(const std::string& texte, const std::string& cle);

// Bytes to characters of the alphabet: the bits in order, 0 bits appended to a multiple of 6.
std::string Base64_Code(const std::string& octets, const std::string& alphabet);
// Characters to bytes: characters outside the alphabet are skipped; the last bits that do not
// fill a byte are dropped.
std::string Base64_Decode(const std::string& texte, const std::string& alphabet);

// The settings "Cle Compte" and "Alphabet Compte" of the option file, with their defaults
// "QWTBarno" and the program's own order. An alphabet that is not 64 characters long gives
// the default.
std::string Cle_Compte();
std::string Alphabet_Compte();
