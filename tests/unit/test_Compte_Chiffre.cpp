#include "Dossier_Test.h"
#include "certtools/Compte_Chiffre.h"
#include "util/Options.h"

#include <gtest/gtest.h>

namespace {

std::string Hex(const std::string& octets) {
  static const char* chiffres = "0123456789abcdef";
  std::string h;
  for (unsigned char c : octets) {
    h += chiffres[c >> 4];
    h += chiffres[c & 15];
  }
  return h;
}

// Computed with Perl's Crypt::Blowfish (an independent implementation): key SHA-1("QWTBarno"),
// register = encryption of eight 0xFF bytes, 8-bit feedback of the cipher text.
TEST(Chiffre, KnownVector) {
  const std::string clair = "smtp.example.fr\r\n";
  const std::string chiffre = Texte_Crypte(clair, "QWTBarno");
  EXPECT_EQ(Hex(chiffre), "8a42c83611240092ff6f301d3a38b744c8");
  EXPECT_EQ(Texte_Decrypte(chiffre, "QWTBarno"), clair);
  // Each call starts again from the initial register.
  EXPECT_EQ(Texte_Crypte(clair, "QWTBarno"), chiffre);
  EXPECT_NE(Texte_Crypte(clair, "autre"), chiffre);
  EXPECT_EQ(Texte_Crypte("", "QWTBarno"), "");
}

TEST(Chiffre, EveryByteRoundTrips) {
  std::string tous;
  for (int i = 0; i < 512; ++i) tous += static_cast<char>(i * 7);
  EXPECT_EQ(Texte_Decrypte(Texte_Crypte(tous, "k"), "k"), tous);
}

TEST(Encodage, KnownEncodings) {
  Dossier_Test dossier;
  const std::string alphabet = Alphabet_Compte();
  ASSERT_EQ(alphabet.size(), 64u);
  // One byte 0x41: 010000 01(0000), two characters of index 16.
  EXPECT_EQ(Base64_Code("A", alphabet), std::string(2, alphabet[16]));
  EXPECT_EQ(Base64_Decode(std::string(2, alphabet[16]), alphabet), "A");
  // Fourteen bytes are 112 bits: 19 characters, the last with two 0 bits appended.
  EXPECT_EQ(Base64_Code(std::string(14, '\x5A'), alphabet).size(), 19u);
  // Characters outside the alphabet are skipped.
  const std::string code = Base64_Code("Bonjour", alphabet);
  EXPECT_EQ(Base64_Decode(code.substr(0, 3) + "\r\n= " + code.substr(3), alphabet), "Bonjour");
  EXPECT_EQ(Base64_Decode(code.substr(0, 1), alphabet), "");
}

TEST(Reglages, KeyAndAlphabetComeFromTheOptionsFile) {
  Dossier_Test dossier;
  EXPECT_EQ(Cle_Compte(), "QWTBarno");
  const std::string defaut = Alphabet_Compte();
  const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  EXPECT_NE(defaut, standard);
  Opt_Sauve(Fichier_Options(), "Cle Compte", "AutreCle");
  Opt_Sauve(Fichier_Options(), "Alphabet Compte", standard);
  EXPECT_EQ(Cle_Compte(), "AutreCle");
  EXPECT_EQ(Alphabet_Compte(), standard);
  Opt_Sauve(Fichier_Options(), "Alphabet Compte", "trop court");
  EXPECT_EQ(Alphabet_Compte(), defaut);
}

}  // namespace
