// SHA-256 and SHA-1 digests, taken with libcrypto (several times faster than Qt's own on large
// files).
#pragma once

#include <cstddef>
#include <string>

// A digest taken piece by piece.
class Empreinte_Sha256 {
 public:
  Empreinte_Sha256();
  ~Empreinte_Sha256();
  Empreinte_Sha256(const Empreinte_Sha256&) = delete;
  Empreinte_Sha256& operator=(const Empreinte_Sha256&) = delete;

  void Ajoute(const char* octets, std::size_t taille);
  // The digest of everything added, in lower-case hex; nothing may be added after.
  std::string Hexa();

 private:
  struct evp_md_ctx_st* contexte_;
};

// The SHA-256 of a file in hex, read in blocks; empty when it cannot be read.
std::string Fichier_Empreinte(const std::string& chemin);

// The SHA-1 of the bytes in lower-case hex: what "openssl dgst -sha1" prints for a file of those
// bytes after ")= ", without starting the tool.
std::string Octets_Sha1(const std::string& octets);

// Bytes in lower-case hex, two digits each.
std::string Octets_Hexa(const unsigned char* octets, std::size_t taille);
