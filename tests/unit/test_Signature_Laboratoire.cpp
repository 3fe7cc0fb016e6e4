// The laboratory's certificate: its PKCS#12 opened or refused with the reason, its fitness to
// sign and to serve a TLS client, and the signed entity verified by the real openssl tool.
#include "certtools/Signature_Laboratoire.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "util/MedOutil.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const std::string Passe = "clé du labo €";  // the program's code page: the file's is UTF-8

const Certificat_Test& Laboratoire() {
  static QTemporaryDir dossier;
  static const Certificat_Test certificat = Certificat_Profil_Fabrique(
      Texte_Ansi(dossier.path()), "labo", "/C=FR/O=Labo/CN=Laboratoire", "labo@exemple.fr",
      {Date_Test(-1), Date_Test(365), "digitalSignature", "emailProtection, clientAuth"});
  return certificat;
}

struct Ouverture {
  const char* Nom;
  bool Ancien;          // an RC2-40 file
  const char* Passe;    // nullptr: the right one
  const char* Fichier;  // nullptr: the PKCS#12; "pem": the certificate itself; else a missing one
  const char* Motif;    // "" when it opens
};

class Ouverture_Test : public testing::TestWithParam<Ouverture> {};

TEST_P(Ouverture_Test, OpensOrSaysWhy) {
  const Ouverture& cas = GetParam();
  const std::string p12 = Pkcs12_Fabrique(Laboratoire(), Passe, cas.Ancien);
  std::string chemin = p12;
  if (cas.Fichier) chemin = std::string(cas.Fichier) == "pem" ? Laboratoire().Pem : p12 + ".absent";
  Certificat_Laboratoire laboratoire;
  const std::string motif = laboratoire.Charge(chemin, cas.Passe ? cas.Passe : Passe);
  if (*cas.Motif == '\0') {
    EXPECT_EQ(motif, "");
    EXPECT_TRUE(laboratoire.Charge());
    EXPECT_EQ(laboratoire.Adresses(), std::vector<std::string>{"labo@exemple.fr"});
    EXPECT_EQ(laboratoire.Chaine_Der().size(), 1u);
  } else {
    EXPECT_NE(motif.find(cas.Motif), std::string::npos) << motif;
    EXPECT_FALSE(laboratoire.Charge());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Ouverture_Test,
    testing::Values(Ouverture{"Actuel", false, nullptr, nullptr, ""},
                    Ouverture{"Rc2", true, nullptr, nullptr, ""},
                    // The same letters in Latin-1/Windows-1252 bytes do not open it.
                    Ouverture{"PasseErrone", false, "clé du labo", nullptr, "mot de passe erroné"},
                    Ouverture{"PasUnPkcs12", false, nullptr, "pem", "PKCS#12"},
                    Ouverture{"Absent", false, nullptr, "absent", "fichier illisible"}),
    [](const testing::TestParamInfo<Ouverture>& info) { return std::string(info.param.Nom); });

struct Aptitude_Cas {
  const char* Nom;
  int Debut, Fin;  // days from now
  const char* Usage;
  const char* Usage_Etendu;
  const char* Adresse;
  const char* Signature;  // "" fit to sign, else a part of the reason
  const char* Client;     // "" fit for TLS, else a part of the reason
};

class Aptitude_Test : public testing::TestWithParam<Aptitude_Cas> {};

TEST_P(Aptitude_Test, JudgesSignatureAndClientApart) {
  const Aptitude_Cas& cas = GetParam();
  Dossier_Test dossier;
  const Certificat_Test certificat = Certificat_Profil_Fabrique(
      dossier.Chemin(), "apte", "/CN=Laboratoire", cas.Adresse,
      {Date_Test(cas.Debut), Date_Test(cas.Fin), cas.Usage, cas.Usage_Etendu});
  Certificat_Laboratoire laboratoire;
  ASSERT_EQ(laboratoire.Charge(Pkcs12_Fabrique(certificat, Passe), Passe), "");
  const std::int64_t maintenant = QDateTime::currentSecsSinceEpoch();
  const auto contient = [](const std::string& texte, const char* partie) {
    return *partie ? texte.find(partie) != std::string::npos : texte.empty();
  };
  const std::string signature = laboratoire.Signature_Refus("Labo@Exemple.fr", maintenant);
  const std::string client = laboratoire.Client_Refus(maintenant);
  EXPECT_TRUE(contient(signature, cas.Signature)) << signature;
  EXPECT_TRUE(contient(client, cas.Client)) << client;
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Aptitude_Test,
    testing::Values(Aptitude_Cas{"Apte", -1, 365, "digitalSignature", "emailProtection, clientAuth",
                                 "labo@exemple.fr", "", ""},
                    Aptitude_Cas{"NonRepudiationSeule", -1, 365, "nonRepudiation", "",
                                 "labo@exemple.fr", "", ""},
                    Aptitude_Cas{"Expire", -30, -1, "digitalSignature", "", "labo@exemple.fr",
                                 "expiré le", "expiré le"},
                    Aptitude_Cas{"PasEncoreValide", 2, 30, "digitalSignature", "",
                                 "labo@exemple.fr", "pas encore valide", "pas encore valide"},
                    Aptitude_Cas{"ChiffrementSeul", -1, 365, "keyEncipherment", "",
                                 "labo@exemple.fr", "digitalSignature", ""},
                    Aptitude_Cas{"ClientSeul", -1, 365, "digitalSignature", "clientAuth",
                                 "labo@exemple.fr", "emailProtection", ""},
                    Aptitude_Cas{"CourrierSeul", -1, 365, "digitalSignature", "emailProtection",
                                 "labo@exemple.fr", "", "clientAuth"},
                    Aptitude_Cas{"AutreAdresse", -1, 365, "digitalSignature", "",
                                 "autre@exemple.fr", "autre@exemple.fr", ""}),
    [](const testing::TestParamInfo<Aptitude_Cas>& info) { return std::string(info.param.Nom); });

TEST(Signature, AnEntityInPiecesWithLfEndsVerifiesAsItsCrLfForm) {
  Certificat_Laboratoire laboratoire;
  ASSERT_EQ(laboratoire.Charge(Pkcs12_Fabrique(Laboratoire(), Passe), Passe), "");
  std::string entite = "Content-Type: text/plain; charset=\"windows-1252\"\n\nRésultat\r";
  for (int i = 0; i < 20000; ++i) entite += "\nligne " + std::to_string(i) + "\r\n";
  entite += "sans fin de ligne";
  std::string signe;
  laboratoire.Entite_Signe(
      [&](const std::function<void(std::string_view)>& ecrit) {
        // A CR LF cut between two pieces stays one line end.
        ecrit(std::string_view(entite).substr(0, 70));
        for (std::size_t i = 70; i < entite.size(); i += 70001)
          ecrit(std::string_view(entite).substr(i, 70001));
      },
      [&](std::string_view piece) { signe.append(piece); });
  EXPECT_NO_THROW(Signature_Verifie(signe));
  // The signed part, as RFC 1847 cuts it: up to the CR LF before the next boundary.
  const std::size_t debut = signe.find("boundary=\"") + 10;
  const std::string frontiere = "--" + signe.substr(debut, signe.find('"', debut) - debut);
  const std::size_t contenu = signe.find(frontiere + "\r\n") + frontiere.size() + 2;
  EXPECT_EQ(signe.substr(contenu, signe.find("\r\n" + frontiere, contenu) - contenu),
            Lignes_Normalise(entite));
  EXPECT_EQ(signe.find("\n"), signe.find("\r\n") + 1) << "every line ends in CR LF";
  EXPECT_EQ(signe.find("\n\n"), std::string::npos);

  // One byte changed in the signed part.
  std::string altere = signe;
  altere[altere.find("ligne 1234")] = 'L';
  EXPECT_THROW(Signature_Verifie(altere), std::runtime_error);
}

}  // namespace
