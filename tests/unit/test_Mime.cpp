// The MIME entity that carries the body and the result file.
#include "mail/Mime.h"

#include "util/MedOutil.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The whole entity in one text.
std::string Entite_Mime(const std::string& corps, const std::vector<Piece_Jointe>& pieces) {
  std::string entite;
  // The sink copies each string_view into the string during the call, so the comparisons below do
  // not depend on where the writer cuts its output. The writer's return value, the size and digest
  // of the files read, is dropped here; GivesTheSizeAndDigestOfEachFileRead checks it.
  Entite_Mime_Ecrit(corps, pieces, [&](std::string_view piece) { entite += piece; });
  return entite;
}

// The closing delimiter is the boundary value, which itself begins with "=_", between two pairs of
// hyphens. The tests that compare the end of the entity use it to show that nothing follows.
const std::string Fin = "--=_MoreStuf_2zzz1234sadvnqw3nerasdf--\r\n";

class Entite : public testing::Test {
 protected:
  // The QFile is closed, and so flushed, when the function returns, before the composition opens
  // the path. EXPECT_TRUE is used because the ASSERT macros need a function that returns void. A
  // second call with the same name replaces the file.
  std::string Fichier(const std::string& nom, const std::string& octets) {
    const std::string chemin = Texte_Ansi(dossier_.path()) + "/" + nom;
    QFile f(Chemin_Systeme(chemin));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(octets.data(), static_cast<qint64>(octets.size()));
    return chemin;
  }
  std::string Avec(const std::string& corps, const std::string& octets) {
    const std::string chemin = Fichier("res.hpr", octets);
    return Entite_Mime(corps,
                       {{chemin, Nom_Piece(chemin), {"Content-Type: application/x-hprimnet"}}});
  }
  // The folder is removed with the fixture, so a path from Fichier is good only within its own
  // test.
  QTemporaryDir dossier_;
};

// Gives the bytes 0, 1, 2 up to n - 1. With 57 or 58 they include NUL, LF and CR, which a file
// read in text mode or handled as a C string would damage.
std::string Octets(int n) {
  std::string texte;
  for (int i = 0; i < n; ++i) texte += static_cast<char>(i);
  return texte;
}

TEST_F(Entite, ByteForByte) {
  // 58 bytes are one more than a full base64 line holds: the first 57 fill 76 characters, and the
  // last byte, 57 (hex 39), is left alone and becomes "OQ==".
  const std::string chemin = Fichier("res 0412.hpr", Octets(58));
  // The body mixes line ends: CRLF, a lone LF and lone CRs each end a line, so "\r\r" leaves an
  // empty line. The leading dot is doubled, and the last line gains the CRLF it lacks.
  const std::string e =
      Entite_Mime("Ligne 1\r\n.point\nsuite\r\rFin",
                  {{chemin, Nom_Piece(chemin), {"Content-Type: application/x-hprimnet"}}});
  const std::string attendu =
      "Content-Type: multipart/mixed; boundary=\"=_MoreStuf_2zzz1234sadvnqw3nerasdf\"\n\r"
      "This is a multi-part message in MIME format\r\n"
      "\r\n"
      "--=_MoreStuf_2zzz1234sadvnqw3nerasdf\r\n"
      "Content-Type: text/plain; charset=\"windows-1252\"\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "\r\n"
      "Ligne 1\r\n"
      "..point\r\n"
      "suite\r\n"
      "\r\n"
      "Fin\r\n"
      "\r\n"
      "--=_MoreStuf_2zzz1234sadvnqw3nerasdf\r\n"
      "Content-Type: application/octet-stream;\r\n"
      "        name=\"Tulm999-res 0412.hpr\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment;\r\n"
      "        filename=\"Tulm999-res 0412.hpr\"\r\n"
      "Content-Type: application/x-hprimnet\r\n"
      "\r\n"
      "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
      "OQ==\r\n"
      "\r\n" +
      Fin;
  EXPECT_EQ(e, attendu);
  // The first line has 76 characters, so index 76 is the place right after the closing quote. This
  // pins the LF ahead of the CR there.
  EXPECT_EQ(e.find('\n'), 76u);
}

TEST_F(Entite, EmptyFileHasNoBase64Line) {
  // The three CRLFs are the end of the last header line, the empty line that ends the part's
  // header, and the one before the delimiter. No line comes from the data.
  EXPECT_TRUE(Avec("x", "").ends_with("Content-Type: application/x-hprimnet\r\n\r\n\r\n" + Fin));
}

TEST_F(Entite, FiftySevenBytesMakeOneFullLine) {
  const std::string e = Avec("x", Octets(57));
  // 57 bytes are 19 groups of three, hence 76 characters without "=". The line must not be
  // followed by an empty base64 line. toBase64 does not wrap, so it can serve as the expected
  // line.
  const std::string ligne = QByteArray::fromStdString(Octets(57)).toBase64().toStdString();
  ASSERT_EQ(ligne.size(), 76u);
  EXPECT_TRUE(e.ends_with("x-hprimnet\r\n\r\n" + ligne + "\r\n\r\n" + Fin));
}

TEST_F(Entite, EmptyBodyHasNoBodyLine) {
  EXPECT_NE(Avec("", "a").find("8bit\r\n\r\n\r\n--=_MoreStuf"), std::string::npos);
}

// Past the first block read from the file, the lines go on without a seam or early "=" fill.
TEST_F(Entite, LargeFileEncodesAsOneWhole) {
  // The size is 3072 full lines of 57 bytes plus 100 bytes, that is 175204 bytes. The remainder
  // makes one more full line and a last one of 43 bytes, 3074 lines in all.
  std::string octets(57 * 1024 * 3 + 100, '\0');
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  QRandomGenerator aleatoire(7);
  for (char& c : octets) c = static_cast<char>(aleatoire.bounded(256));
  const std::string e = Avec("x", octets);

  // 14 is the length of the searched text, which puts debut on the first base64 character. fin is
  // the CRLF that ends the last base64 line, so fin + 2 is where the data stops.
  const std::size_t debut = e.find("x-hprimnet\r\n\r\n") + 14;
  const std::size_t fin = e.rfind("\r\n\r\n--=_MoreStuf");
  std::string base64;
  std::size_t lignes = 0;
  for (std::size_t p = debut; p < fin + 2; ++lignes) {
    const std::size_t q = e.find("\r\n", p);
    // The last line alone may be shorter: here its 43 bytes give 60 characters.
    if (q + 2 < fin + 2) {
      ASSERT_EQ(q - p, 76u) << "line " << lignes;
    }
    base64 += e.substr(p, q - p);
    p = q + 2;
  }
  EXPECT_EQ(lignes, (octets.size() + 56) / 57);
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(base64)).toStdString(), octets);
}

// What the composition read of each file (the journal's proof of what went out), across the
// block seams and for an empty file.
TEST_F(Entite, GivesTheSizeAndDigestOfEachFileRead) {
  std::string grand(57 * 1024 * 2 + 5, 'r');
  const std::vector<Piece_Jointe> pieces = {{Fichier("a.hpr", grand), "a", {}},
                                            {Fichier("vide.hpr", ""), "vide", {}}};
  const auto lues = Entite_Mime_Ecrit("x", pieces, [](std::string_view) {});
  ASSERT_EQ(lues.size(), 2u);
  EXPECT_EQ(lues[0].Taille, static_cast<std::int64_t>(grand.size()));
  EXPECT_EQ(lues[0].Empreinte,
            QCryptographicHash::hash(QByteArray::fromStdString(grand), QCryptographicHash::Sha256)
                .toHex()
                .toStdString());
  EXPECT_EQ(lues[1].Taille, 0);
  // This is the SHA-256 of no bytes at all, so an empty file still gets a digest rather than an
  // empty text.
  EXPECT_EQ(lues[1].Empreinte, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A name that a quoted string cannot carry as it is goes as RFC 2231 extended parameters, in
// the program's code page; the lines around them stay as they are.
struct Cas_Nom {
  // gtest takes this as the end of the test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* Nom;
  std::string Fichier;
  std::string Parametre;  // the value after "name" and after "filename"
};
void PrintTo(const Cas_Nom& cas, std::ostream* os) { *os << cas.Nom; }

// Entite is already a testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class Nom_Parametre : public Entite, public testing::WithParamInterface<Cas_Nom> {};

TEST_P(Nom_Parametre, NameAndFilenameLines) {
  const std::string chemin = Fichier(GetParam().Fichier, "x");
  const std::string e = Entite_Mime("", {{chemin, Nom_Piece(chemin), {}}});
  const std::string attendu = "Content-Type: application/octet-stream;\r\n        name" +
                              GetParam().Parametre +
                              "\r\nContent-Transfer-Encoding: base64\r\n"
                              "Content-Disposition: attachment;\r\n        filename" +
                              GetParam().Parametre + "\r\n\r\neA==\r\n";
  EXPECT_NE(e.find(attendu), std::string::npos) << e;
}

// A space alone does not call for the extended form: the first row has one and stays quoted. Once
// another character forces it, the space becomes %20 and é the single windows-1252 byte %E9. The
// last row needs its é to show which punctuation stays as it is. The backslash row also shows that
// Nom_Piece does not cut a name there.
INSTANTIATE_TEST_SUITE_P(
    Noms, Nom_Parametre,
    testing::Values(Cas_Nom{"PlainAsciiQuoted", "res 0412.hpr", "=\"Tulm999-res 0412.hpr\""},
                    Cas_Nom{"AccentPercentEncoded", "résultat 04.hpr",
                            "*=windows-1252''Tulm999-r%E9sultat%2004.hpr"},
                    Cas_Nom{"QuoteAndSpecialsPercentEncoded", "a\";b=c.hpr",
                            "*=windows-1252''Tulm999-a%22%3Bb%3Dc.hpr"},
                    Cas_Nom{"BackslashPercentEncoded", "a\\b'%*.hpr",
                            "*=windows-1252''Tulm999-a%5Cb%27%25%2A.hpr"},
                    Cas_Nom{"AttributeCharsKept", "r~!#$&+^_`{|}é.hpr",
                            "*=windows-1252''Tulm999-r~!#$&+^_`{|}%E9.hpr"}),
    [](const testing::TestParamInfo<Cas_Nom>& info) { return info.param.Nom; });

TEST(Nom_Piece, NameAfterLastSeparatorOrColon) {
  EXPECT_EQ(Nom_Piece("/srv/résultats/res 0412.hpr"), "Tulm999-res 0412.hpr");
  EXPECT_EQ(Nom_Piece("C:res.hpr"), "Tulm999-res.hpr");
  EXPECT_EQ(Nom_Piece("res.hpr"), "Tulm999-res.hpr");
}

}  // namespace
