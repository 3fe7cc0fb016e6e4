/*
 * Enciphers byte strings and turns bytes into characters, two steps that do not call each other.
 * Both cipher directions run through one loop whose state is local, so calls share nothing. The
 * encoder and the decoder undo each other only with the same alphabet; callers pass it in, as they
 * do the key, and the last two functions read both from the settings.
 */
#include "certtools/Compte_Chiffre.h"

#include "util/Options.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>

namespace {

const char* const Alphabet_Defaut =
    "Kp3xQ7mZt9LcV1bN5gH0fRw2Ys8Dj4Ua6Ek+Wn/oIzMeBvTqPiXrFlChSyGdAuJO";

enum class Sens { Chiffre, Dechiffre };

std::string Cfb8(const std::string& entree, const std::string& cle, Sens sens) {
  std::array<unsigned char, SHA_DIGEST_LENGTH> condense{};
  SHA1(reinterpret_cast<const unsigned char*>(cle.data()), cle.size(), condense.data());
  BF_KEY bf;
  BF_set_key(&bf, static_cast<int>(condense.size()), condense.data());

  unsigned char registre[8];
  std::memset(registre, 0xFF, sizeof registre);
  BF_ecb_encrypt(registre, registre, &bf, BF_ENCRYPT);

  std::string sortie(entree.size(), '\0');
  unsigned char bloc[8];
  for (std::size_t i = 0; i < entree.size(); ++i) {
    // Only the first byte of the block serves as key stream. Deciphering encrypts the register
    // too, since XOR with the same byte undoes itself.
    BF_ecb_encrypt(registre, bloc, &bf, BF_ENCRYPT);
    const auto x = static_cast<unsigned char>(entree[i]);
    const auto y = static_cast<unsigned char>(x ^ bloc[0]);
    sortie[i] = static_cast<char>(y);
    std::memmove(registre, registre + 1, 7);
    // The enciphered byte enters the register in both directions, y when enciphering and x when
    // deciphering; otherwise the two registers would differ after the first byte.
    registre[7] = sens == Sens::Chiffre ? y : x;
  }
  // The key schedule, its digest and the last key stream are the account's key in all but name.
  OPENSSL_cleanse(&bf, sizeof bf);
  OPENSSL_cleanse(condense.data(), condense.size());
  OPENSSL_cleanse(registre, sizeof registre);
  OPENSSL_cleanse(bloc, sizeof bloc);
  return sortie;
}

}  // namespace

std::string Texte_Crypte(const std::string& texte, const std::string& cle) {
  return Cfb8(texte, cle, Sens::Chiffre);
}

std::string Texte_Decrypte(const std::string& texte, const std::string& cle) {
  return Cfb8(texte, cle, Sens::Dechiffre);
}

std::string Base64_Code(const std::string& octets, const std::string& alphabet) {
  std::string texte;
  texte.reserve((octets.size() * 8 + 5) / 6);
  unsigned accumulateur = 0;
  int bits = 0;
  for (char c : octets) {
    accumulateur = (accumulateur << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      texte += alphabet[(accumulateur >> bits) & 0x3F];
    }
  }
  // Fills the last character with 0 bits on the right: the byte 0xFF gives index 63, then its 2
  // remaining bits shifted by 4 give 48.
  if (bits > 0) texte += alphabet[(accumulateur << (6 - bits)) & 0x3F];
  return texte;
}

std::string Base64_Decode(const std::string& texte, const std::string& alphabet) {
  std::string octets;
  unsigned accumulateur = 0;
  int bits = 0;
  for (char c : texte) {
    const auto p = alphabet.find(c);
    if (p == std::string::npos || c == '\0') continue;
    accumulateur = (accumulateur << 6) | static_cast<unsigned>(p);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      octets += static_cast<char>((accumulateur >> bits) & 0xFF);
    }
  }
  return octets;
}

std::string Cle_Compte() { return Reglage_Lit("Cle Compte", "QWTBarno"); }

std::string Alphabet_Compte() {
  const std::string alphabet = Reglage_Lit("Alphabet Compte", Alphabet_Defaut);
  // A 6-bit index goes up to 63, so a shorter alphabet would be read past its end.
  return alphabet.size() == 64 ? alphabet : Alphabet_Defaut;
}
