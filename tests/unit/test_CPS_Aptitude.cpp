// Whether a certificate can encipher now, and which record of an address is the recipient:
// certificates made by the real tool with chosen dates and usages.
#include "certtools/CPS_Aptitude.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "certtools/Index_Certificats.h"
#include "util/MedOutil.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace {

// A fixed end, since the expected reason "expiré le 12/03/2026" spells out its day: change both
// together.
const std::string Expire_Le = "20260312120000Z";

// The kinds of certificate, one holder each, made once per process on first use.
const std::map<std::string, Profil_Test>& Profils() {
  // Offsets from the current date keep each kind in its state whatever day the tests run; only
  // "Expired" has fixed dates. The static map computes them once, so they don't shift between two
  // tests. "NoKeyUsage" passes an empty usage on purpose, while "Fit" leaves the field out and
  // takes the default of Profil_Test.
  static const std::map<std::string, Profil_Test> profils{
      {"Fit", {Date_Test(-10), Date_Test(365)}},
      {"FitLonger", {Date_Test(-10), Date_Test(700)}},
      {"EndsInTenDays", {Date_Test(-300), Date_Test(10)}},
      {"Expired", {"20240312120000Z", Expire_Le}},
      {"NotYetValid", {Date_Test(20), Date_Test(400)}},
      {"SignatureOnly", {Date_Test(-10), Date_Test(365), "digitalSignature, nonRepudiation"}},
      {"NoKeyUsage", {Date_Test(-10), Date_Test(365), ""}},
      {"EmailProtection", {Date_Test(-10), Date_Test(365), "keyEncipherment", "emailProtection"}},
      {"AnyExtendedUsage",
       {Date_Test(-10), Date_Test(365), "keyEncipherment", "anyExtendedKeyUsage"}},
      {"ClientAuthOnly", {Date_Test(-10), Date_Test(365), "keyEncipherment", "clientAuth"}},
  };
  return profils;
}

// The PEM text of a kind; "Garbage" is a file that holds no certificate, "Truncated" a PEM cut
// in its middle.
std::string Pem(const std::string& genre) {
  // Both statics last until the process ends, so a kind made for one test serves the later ones.
  // Two records of the same kind therefore hold identical bytes and end at the same second, which
  // "EqualEndsTakeTheLater" needs.
  static QTemporaryDir dossier;
  static std::map<std::string, std::string> faits;
  if (genre == "Garbage") return "pas un certificat\r\n";
  // Handled before the cache, like "Garbage", because neither name has a profile and
  // Profils().at() would throw.
  if (genre == "Truncated") return Pem("Fit").substr(0, 400);
  // Looking up a new kind inserts an empty text, which marks it as not made yet. If the making
  // throws, the entry stays empty and the next call tries again.
  auto& pem = faits[genre];
  if (pem.empty())
    pem = Fichier_Lit(Certificat_Profil_Fabrique(Texte_Ansi(dossier.path()), genre,
                                                 "/CN=Dr " + genre + "/O=Test", "dr@cabinet.fr",
                                                 Profils().at(genre))
                          .Pem);
  return pem;
}

struct Cas_Aptitude {
  const char* Genre;
  Aptitude Etat;
  // The exact text shown to the user, empty when the certificate is fit.
  std::string Motif;
};
// GoogleTest finds this by argument lookup and names the case in a failure instead of dumping its
// bytes.
void PrintTo(const Cas_Aptitude& cas, std::ostream* os) { *os << cas.Genre; }

class Aptitudes : public testing::TestWithParam<Cas_Aptitude> {};

TEST_P(Aptitudes, AreReadFromTheCertificate) {
  Dossier_Test programme;
  const std::string fichier = programme / "c.cer";
  // "Missing" leaves the path without a file; it has no profile either, so Pem() would throw on
  // it.
  if (std::string(GetParam().Genre) != "Missing") Fichier_Ecrit(fichier, Pem(GetParam().Genre));
  const Aptitude_Certificat a = Aptitude_Lit(fichier, QDateTime::currentSecsSinceEpoch());
  EXPECT_EQ(a.Etat, GetParam().Etat);
  EXPECT_EQ(Aptitude_Motif(a), GetParam().Motif);
}

// "ClientAuthOnly" does allow keyEncipherment: its extended usage alone rules it out, whereas a
// certificate without any key usage stays fit. The names become test names, so they must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cas, Aptitudes,
    testing::Values(
        Cas_Aptitude{"Fit", Aptitude::Apte, ""}, Cas_Aptitude{"EndsInTenDays", Aptitude::Apte, ""},
        Cas_Aptitude{"NoKeyUsage", Aptitude::Apte, ""},
        Cas_Aptitude{"EmailProtection", Aptitude::Apte, ""},
        Cas_Aptitude{"AnyExtendedUsage", Aptitude::Apte, ""},
        Cas_Aptitude{"Expired", Aptitude::Expire, "expiré le 12/03/2026"},
        Cas_Aptitude{"NotYetValid", Aptitude::Pas_Encore_Valide, "pas encore valide"},
        Cas_Aptitude{"SignatureOnly", Aptitude::Signature_Seule, "réservé à la signature"},
        Cas_Aptitude{"ClientAuthOnly", Aptitude::Signature_Seule, "réservé à la signature"},
        Cas_Aptitude{"Garbage", Aptitude::Illisible, "illisible ou n'est pas un certificat"},
        Cas_Aptitude{"Truncated", Aptitude::Illisible, "illisible ou n'est pas un certificat"},
        Cas_Aptitude{"Missing", Aptitude::Illisible, "illisible ou n'est pas un certificat"}),
    [](const testing::TestParamInfo<Cas_Aptitude>& info) { return info.param.Genre; });

// Fixed dates allow an exact comparison to the second. The first check uses the real clock, which
// must lie between them.
TEST(Aptitude, DerFormIsReadAndDatesAreTheCertificates) {
  QTemporaryDir dossier;
  const Certificat_Test c =
      Certificat_Profil_Fabrique(Texte_Ansi(dossier.path()), "der", "/CN=Dr Der/O=Test",
                                 "der@cabinet.fr", {"20240101120000Z", "20300615120000Z"});
  const Aptitude_Certificat a = Aptitude_Lit(c.Der, QDateTime::currentSecsSinceEpoch());
  EXPECT_EQ(a.Etat, Aptitude::Apte);
  EXPECT_EQ(a.Debut, QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
  EXPECT_EQ(a.Fin, QDateTime(QDate(2030, 6, 15), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
  // Judged at another instant, the same file is out of its validity.
  EXPECT_EQ(Aptitude_Lit(c.Der, a.Fin + 1).Etat, Aptitude::Expire);
  // One second outside either end is enough to change the state; the two end instants themselves
  // are not tested.
  EXPECT_EQ(Aptitude_Lit(c.Der, a.Debut - 1).Etat, Aptitude::Pas_Encore_Valide);
}

// ---- The choice among the records of one address ------------------------------------------

struct Cas_Choix {
  const char* Nom;
  // Each entry is a kind known to Pem(); repeating one gives records that differ only by position.
  std::vector<std::string> Genres;  // the records' certificates, in the order of the index
  int Choisi;                       // the position of the recipient, -1 for none
};
void PrintTo(const Cas_Choix& cas, std::ostream* os) { *os << cas.Nom; }

class Choix : public testing::TestWithParam<Cas_Choix> {};

TEST_P(Choix, TakesTheFitOneThatEndsLast) {
  Dossier_Test programme;
  Dossiers_Force(Dossier_Certificats());
  std::vector<Fiche_Certificat> fiches;
  // The file is named after the position, so the result tells which record was taken even when two
  // certificates are identical: {"Fit", "Fit"} gives "0.cer" and "1.cer", and "1.cer" is expected.
  for (std::size_t i = 0; i < GetParam().Genres.size(); ++i) {
    const std::string nom = std::to_string(i) + ".cer";
    Fichier_Ecrit(Dossier_Certificats() + nom, Pem(GetParam().Genres[i]));
    fiches.push_back({"Dr " + GetParam().Genres[i], "dr@cabinet.fr", nom});
  }
  const auto jugees = Fiches_Juge(fiches, QDateTime::currentSecsSinceEpoch());
  // Unfit records are judged too, not dropped.
  ASSERT_EQ(jugees.size(), fiches.size());
  const Fiche_Jugee* choisie = Fiche_Choisit(jugees);
  if (GetParam().Choisi < 0) {
    EXPECT_EQ(choisie, nullptr);
  } else {
    // Stops the test here on null, before the next line dereferences it.
    ASSERT_NE(choisie, nullptr);
    EXPECT_EQ(choisie->Fiche.Fichier, std::to_string(GetParam().Choisi) + ".cer");
  }
}

// Pairs appear in both orders to tell the end date from the position. In "NearExpiryStillChosen"
// the first record ends at 400 but has not begun, so the one ending at 10 wins. "SignatureOnly"
// ends with "NoKeyUsage", both at 365, and comes later: the tie rule would take it if its usage
// were ignored.
INSTANTIATE_TEST_SUITE_P(
    Cas, Choix,
    testing::Values(
        Cas_Choix{"FitBeforeExpired", {"Fit", "Expired"}, 0},
        Cas_Choix{"FitAfterExpired", {"Expired", "Fit"}, 1},
        Cas_Choix{"LatestEndBeforeShorter", {"FitLonger", "Fit"}, 0},
        Cas_Choix{"LatestEndAfterShorter", {"Fit", "FitLonger"}, 1},
        Cas_Choix{"EqualEndsTakeTheLater", {"Fit", "Fit"}, 1},
        Cas_Choix{"SignatureOnlyAfterAFitOneIsPassedOver", {"NoKeyUsage", "SignatureOnly"}, 0},
        Cas_Choix{"NearExpiryStillChosen", {"NotYetValid", "EndsInTenDays", "Garbage"}, 1},
        Cas_Choix{"NoneFit", {"Expired", "NotYetValid", "SignatureOnly", "Garbage"}, -1},
        Cas_Choix{"NoRecord", {}, -1}),
    [](const testing::TestParamInfo<Cas_Choix>& info) { return info.param.Nom; });

}  // namespace
