// SHA-256 digests taken piece by piece and of files, against known values and Qt's own; SHA-1
// against known values (the tool's own, on certificates, in the import's tests).
#include "certtools/Empreinte.h"

#include "util/MedOutil.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Empreinte, KnownValuesWhateverThePieces) {
  // No Ajoute before Hexa: the digest is that of zero bytes, 64 hex digits, so it differs from the
  // empty text given for an absent file.
  Empreinte_Sha256 vide;
  EXPECT_EQ(vide.Hexa(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // "abc" in three calls: where the cuts fall must not matter, and a piece of length 0 must add
  // nothing.
  Empreinte_Sha256 morceaux;
  morceaux.Ajoute("a", 1);
  morceaux.Ajoute("", 0);
  morceaux.Ajoute("bc", 2);
  EXPECT_EQ(morceaux.Hexa(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Empreinte, Sha1KnownValues) {
  EXPECT_EQ(Octets_Sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(Octets_Sha1(std::string("a\0b", 3)), "4a3dec2d1f8245280855c42db0ee4239f917fdb8");
}

TEST(Empreinte, FileReadInBlocksOrNothingWhenUnreadable) {
  QTemporaryDir dossier;
  const std::string chemin = Texte_Ansi(dossier.path()) + "/res.hpr";
  // 131079 bytes, that is twice 65536 plus 7, so reading ends on a short block.
  std::string octets((1 << 16) * 2 + 7, '\0');
  for (std::size_t i = 0; i < octets.size(); ++i) octets[i] = static_cast<char>(i * 31);
  Fichier_Ecrit(chemin, octets);
  EXPECT_EQ(Fichier_Empreinte(chemin),
            QCryptographicHash::hash(QByteArray::fromStdString(octets), QCryptographicHash::Sha256)
                .toHex()
                .toStdString());
  EXPECT_EQ(Fichier_Empreinte(chemin + ".absent"), "");
}

}  // namespace
