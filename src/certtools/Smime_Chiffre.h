// The content cipher of the S/MIME envelope, chosen by the "Smime Chiffre" setting.
#pragma once

#include <string>

// The option of "openssl smime -encrypt" for a value of the setting: "-des3" for "3DES",
// "-aes128", "-aes192", "-aes256" for "AES128", "AES192", "AES256" (CBC, enveloped-data);
// empty for any other value, letter case and blanks included, so that a mistyped value never
// falls back on another cipher.
std::string Chiffre_Option(const std::string& reglage);

// The value in force: "Smime Chiffre" of the option file, "3DES" when absent or empty.
std::string Chiffre_Reglage();
