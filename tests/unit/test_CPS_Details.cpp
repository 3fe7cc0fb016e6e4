// Holder and address of certificates made by the real tool, the dump's identity markers, and
// the decoding of its escapes.
#include "certtools/CPS_Unit.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct Cas_Texte {
  const char* nom;
  std::string entree, sortie;
};
void PrintTo(const Cas_Texte& cas, std::ostream* flux) { *flux << cas.nom; }

struct Cas_Certificat {
  const char* nom;
  const char* sujet;
  const char* san_email;
  bool latin1;
  std::string identite, email;
};
void PrintTo(const Cas_Certificat& cas, std::ostream* flux) { *flux << cas.nom; }

class Details_Reels : public testing::TestWithParam<Cas_Certificat> {
 protected:
  Dossier_Test dossier;
  Interface_Script ui;
};

TEST_P(Details_Reels, HolderAndAddress) {
  const Cas_Certificat& cas = GetParam();
  const Certificat_Test c =
      Certificat_Fabrique(dossier.Chemin(), "c", cas.sujet, cas.san_email, cas.latin1);
  const Details_Certificat d = Certificat_Details(c.Pem);
  EXPECT_TRUE(d.Lu);
  EXPECT_EQ(d.Identite, cas.identite);
  EXPECT_EQ(d.Email, cas.email);
  EXPECT_FALSE(QFileInfo::exists(Chemin_Systeme(dossier / "Out.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Details_Reels,
    testing::Values(
        Cas_Certificat{"CnFirstAddressInAlternativeName", "/CN=Jean Dupont/O=Test/C=FR",
                       "jean@x.fr", false, "Jean Dupont", "jean@x.fr"},
        Cas_Certificat{"CnFirstAddressInTheSubject", "/CN=Jean Dupont/emailAddress=jd@x.fr", "",
                       false, "Jean Dupont", "jd@x.fr"},
        Cas_Certificat{"CnNotFirstSnGn",
                       "/C=FR/O=Test/SN=Dupont/GN=Jean/CN=Jean Dupont/emailAddress=jd@x.fr", "",
                       false, "Dupont Jean", "jd@x.fr"},
        Cas_Certificat{"GnOnly", "/C=FR/GN=Jean", "jean@x.fr", false, " Jean", "jean@x.fr"},
        Cas_Certificat{"Utf8Accents", "/CN=Jérôme Élise Çà/O=Test", "j@x.fr", false,
                       "Jérôme Élise Çà", "j@x.fr"},
        // Latin-1 names keep the table's own quirks: è has no "\x" step.
        Cas_Certificat{"Latin1Teletex", "/C=FR/SN=Hélène/GN=Zoé", "h@x.fr", true, "Hél\\xE8ne Zoé",
                       "h@x.fr"},
        Cas_Certificat{"NoAddress", "/CN=Jean Dupont/O=Test", "", false, "Jean Dupont", ""},
        // The first of two addresses, without the comma that joins them.
        Cas_Certificat{"TwoAddressesInAlternativeName", "/CN=Jean Dupont", "a@x.fr, email:b@x.fr",
                       false, "Jean Dupont", "a@x.fr"},
        // The dump writes a TAB of the alternative name as it is: the address ends there.
        Cas_Certificat{"TabInTheAddress", "/CN=Jean Dupont", "a@x.fr\tsuite", false, "Jean Dupont",
                       "a@x.fr"},
        // "\#": a bare "#" would begin a comment of the tool's extension text.
        Cas_Certificat{"HashInTheName", "/CN=Labo #2 Dupont", "a\\#b@x.fr", false, "Labo  2 Dupont",
                       "a b@x.fr"},
        // The address is the alternative name's, whatever a name's text says.
        Cas_Certificat{"AlternativeNameNotTheCnText", "/CN=x email:dr.dupont@example.fr",
                       "mallory@evil.test", false, "x email:dr.dupont@example.fr",
                       "mallory@evil.test"},
        Cas_Certificat{"CnTextIsNoAddress", "/CN=x email:dr.dupont@example.fr", "", false,
                       "x email:dr.dupont@example.fr", ""},
        Cas_Certificat{"NoCnTheAddressStandsForTheIdentity", "/O=Test/C=FR", "jean@x.fr", false,
                       "jean@x.fr", "jean@x.fr"},
        // U+009D in a UTF-8 name: a blank, never a raw C1 byte in the index (the dump writes
        // C0 controls as escapes itself).
        Cas_Certificat{"ControlCharactersInTheName", "/CN=Jean\x9D Dupont", "j@x.fr", false,
                       "Jean  Dupont", "j@x.fr"}),
    [](const auto& info) { return std::string(info.param.nom); });

// Only the holder's own fields give the address: the issuer's name says nothing about it.
TEST(Details, TheIssuersNameIsNoAddress) {
  Dossier_Test dossier;
  Interface_Script ui;
  const Certificat_Test emetteur =
      Certificat_Fabrique(dossier.Chemin(), "ac", "/CN=x email:dr.dupont@example.fr", "");
  const Certificat_Test c =
      Certificat_Fabrique(dossier.Chemin(), "c", "/CN=Mallory", "", false, &emetteur);
  const Details_Certificat d = Certificat_Details(c.Pem);
  EXPECT_TRUE(d.Lu);
  EXPECT_EQ(d.Identite, "Mallory");
  EXPECT_EQ(d.Email, "");
}

TEST(Details, WhatTheToolCannotReadComesBackUnread) {
  Dossier_Test dossier;
  Interface_Script ui;
  Fichier_Ecrit(dossier / "faux.cer", "-----BEGIN CERTIFICATE-----\r\nAAAA\r\n");
  for (const std::string& fichier : {dossier / "faux.cer", dossier / "absent.cer"}) {
    const Details_Certificat d = Certificat_Details(fichier);
    EXPECT_FALSE(d.Lu) << fichier;
    EXPECT_EQ(d.Identite + d.Email, "") << fichier;
  }
  EXPECT_FALSE(QFileInfo::exists(Chemin_Systeme(dossier / "Out.txt")));
  EXPECT_TRUE(ui.Messages.empty());
}

// ---- The identity's markers, on dump texts ------------------------------------------------

class Vidage : public testing::TestWithParam<Cas_Texte> {};

TEST_P(Vidage, Identity) { EXPECT_EQ(Identite_Extrait(GetParam().entree), GetParam().sortie); }

INSTANTIATE_TEST_SUITE_P(
    Table, Vidage,
    testing::Values(
        Cas_Texte{"SubjectCn", "Subject: CN=Jean Dupont/emailAddress=jd@x.fr\r\n  Key\r\n",
                  "Jean Dupont"},
        Cas_Texte{"SnAndGn", "Subject: C=FR, SN=Dupont, GN=Jean\r\n", "Dupont Jean"},
        Cas_Texte{"GnOnly", "Subject: C=FR, GN=Jean\r\n", " Jean"},
        Cas_Texte{"CnNotFirst", "Subject: C=FR, CN=Jean/emailAddress=jd@x.fr\r\n", ""},
        Cas_Texte{"EscapeInTheName", "Subject: CN=Fran=E7ois/emailAddress=f@x.fr\r\n", "François"},
        Cas_Texte{"NoMarker", "Certificate:\r\n    Data:\r\n", ""},
        // Fields of the index are TAB-separated, those of the address book "#"-separated.
        Cas_Texte{"TabAndHashReplaced", "Subject: CN=Dr\tA#B/emailAddress=a#b@x.fr\r\n", "Dr A B"},
        Cas_Texte{"ControlsShownAsBlanks", "Subject: CN=A\x07\x7F\x9D\x1BZ\r\n", "A    Z"}),
    [](const auto& info) { return std::string(info.param.nom); });

// ---- Texte_Decode -------------------------------------------------------------------------

class Decodage : public testing::TestWithParam<Cas_Texte> {};

TEST_P(Decodage, Table) { EXPECT_EQ(Texte_Decode(GetParam().entree), GetParam().sortie); }

INSTANTIATE_TEST_SUITE_P(
    Table, Decodage,
    testing::Values(Cas_Texte{"EqualsE7", "Fran=E7ois", "François"},
                    Cas_Texte{"BackslashE7NotInTheTable", "Fran\\xE7ois", "Fran\\xE7ois"},
                    Cas_Texte{"LowercaseHexDigits", "Fran=e7ois", "Fran=e7ois"},
                    Cas_Texte{"EqualsFrom3DThen41", "=3D41", "A"},
                    Cas_Texte{"Backslash3DThen41", "\\x3D41", "=41"},
                    Cas_Texte{"ReplacementForALaterStep", "\\x5Cx7A", "z"},
                    Cas_Texte{"ReplacementForAnEarlierStep", "\\x5Cx41", "\\x41"},
                    Cas_Texte{"EqualsNotInTheTable", "=C9mile", "=C9mile"},
                    Cas_Texte{"Latin1", "Zo\\xE9", "Zoé"},
                    Cas_Texte{"Utf8", "J\\xC3\\xA9r\\xC3\\xB4me", "Jérôme"},
                    Cas_Texte{"Utf8NotInTheTable", "\\xC3\\x89mile", "Émile"},
                    Cas_Texte{"Utf8EuroInTheCodePage", "\\xE2\\x82\\xAC", "€"},
                    Cas_Texte{"Utf8MissingFromTheCodePage", "\\xC5\\x81odz", "?odz"},
                    Cas_Texte{"Utf8Incomplete", "\\xC3x", "\\xC3x"},
                    Cas_Texte{"Utf8SurrogateRefused", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
                    Cas_Texte{"Utf8Overlong", "\\xC0\\xA9", "\\xC0©"}),
    [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
