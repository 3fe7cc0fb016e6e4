/*
 * Hashes bytes held in memory or read from a file through libcrypto and gives each digest as
 * lower-case hex. Fichier_Empreinte feeds a file block by block into an Empreinte_Sha256, while
 * Octets_Sha1 digests its bytes in one call; both digests are spelled out by Octets_Hexa.
 */
#include "certtools/Empreinte.h"

#include "util/MedOutil.h"

#include <QByteArray>
#include <QFile>

#include <openssl/evp.h>

#include <new>

Empreinte_Sha256::Empreinte_Sha256() : contexte_(EVP_MD_CTX_new()) {
  if (!contexte_ || EVP_DigestInit_ex(contexte_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here;
    // EVP_MD_CTX_free accepts null.
    EVP_MD_CTX_free(contexte_);
    throw std::bad_alloc();
  }
}

Empreinte_Sha256::~Empreinte_Sha256() { EVP_MD_CTX_free(contexte_); }

void Empreinte_Sha256::Ajoute(const char* octets, std::size_t taille) {
  EVP_DigestUpdate(contexte_, octets, taille);
}

std::string Empreinte_Sha256::Hexa() {
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (EVP_DigestFinal_ex(contexte_, empreinte, &taille) != 1) return {};
  return Octets_Hexa(empreinte, taille);
}

std::string Fichier_Empreinte(const std::string& chemin) {
  QFile fichier(Chemin_Systeme(chemin));
  if (!fichier.open(QIODevice::ReadOnly)) return {};
  Empreinte_Sha256 empreinte;
  QByteArray bloc(1 << 16, Qt::Uninitialized);
  for (;;) {
    const qint64 lus = fichier.read(bloc.data(), bloc.size());
    // A read error gives an empty text, not the digest of the part read so far; 0 is the end of
    // the file.
    if (lus < 0) return {};
    if (lus == 0) return empreinte.Hexa();
    empreinte.Ajoute(bloc.constData(), static_cast<std::size_t>(lus));
  }
}

std::string Octets_Sha1(const std::string& octets) {
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (EVP_Digest(octets.data(), octets.size(), empreinte, &taille, EVP_sha1(), nullptr) != 1)
    throw std::bad_alloc();
  return Octets_Hexa(empreinte, taille);
}

std::string Octets_Hexa(const unsigned char* octets, std::size_t taille) {
  static const char* const Chiffres = "0123456789abcdef";
  std::string texte;
  texte.reserve(2 * taille);
  for (std::size_t i = 0; i < taille; ++i) {
    // High half first: the byte 0x3f gives '3', then 'f'.
    texte += Chiffres[octets[i] >> 4];
    texte += Chiffres[octets[i] & 15];
  }
  return texte;
}
