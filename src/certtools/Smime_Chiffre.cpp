/*
 * Maps one setting's text to an openssl cipher option by exact comparison, "AES256" giving
 * "-aes256".
 */
#include "certtools/Smime_Chiffre.h"

#include "util/Options.h"

std::string Chiffre_Option(const std::string& reglage) {
  if (reglage == "3DES") return "-des3";
  for (const char* taille : {"128", "192", "256"})
    if (reglage == std::string("AES") + taille) return std::string("-aes") + taille;
  return {};
}

std::string Chiffre_Reglage() { return Reglage_Lit("Smime Chiffre", "3DES"); }
