// The personal certificate index brought up to date with its folder, with the real tool.
#include "certtools/Index_Certificats.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "util/MedOutil.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace {

using Lignes = std::vector<std::string>;

// The certificates that the rows put into the folder, by key; "X" is a file that no tool
// reads as a certificate.
const std::map<std::string, std::string>& Sources() {
  // Both statics are built on the first call and kept until the program ends, so the certificates
  // are made once and their paths hold for later tests. The folder must exist before the lambda
  // writes into it.
  static QTemporaryDir dossier;
  static const std::map<std::string, std::string> sources = [] {
    const std::string d = Texte_Ansi(dossier.path());
    std::map<std::string, std::string> s;
    s["alain"] = Certificat_Fabrique(d, "alain", "/CN=alain Martin/O=Test", "a@x.fr").Pem;
    s["Berthe"] = Certificat_Fabrique(d, "berthe", "/CN=Berthe Durand/O=Test", "b@x.fr").Pem;
    s["Claire"] = Certificat_Fabrique(d, "claire", "/CN=Claire Petit/O=Test", "c@x.fr").Pem;
    // Same name and address as "Claire"; only the organisation differs. Their index lines share
    // the prefix C, so the order between them comes from the file name alone.
    s["Claire2"] = Certificat_Fabrique(d, "claire2", "/CN=Claire Petit/O=Labo", "c@x.fr").Pem;
    s["sans"] = Certificat_Fabrique(d, "sans", "/CN=Sans Adresse/O=Test", "").Pem;
    s["X"] = d + "/illisible.cer";
    Fichier_Ecrit(s["X"], "pas un certificat\r\n");
    return s;
  }();
  return sources;
}

class Index_Test : public testing::Test {
 protected:
  void SetUp() override { Dossiers_Force(dossier / "@Certificats/"); }
  void Place(const std::string& nom, const std::string& source) {
    // at() throws on a key missing from the table, so a misspelt row fails instead of testing an
    // empty file. The copy takes the row's own file name, which is the name the index must record.
    Fichier_Ecrit(dossier / "@Certificats/" + nom, Fichier_Lit(Sources().at(source)));
  }
  Lignes Index() const { return Lignes_Lit(dossier / "TulmCpsCertif.txt"); }
  Lignes Fichiers() const {
    Lignes noms;
    // QDir::Name sorts by file name, so `restants` is listed in that order, which can differ from
    // the index: y.cer stands before z.cer here, though alain's z.cer comes first there.
    for (const QString& nom :
         QDir(Chemin_Systeme(dossier / "@Certificats")).entryList(QDir::Files, QDir::Name))
      noms.push_back(Texte_Ansi(nom));
    return noms;
  }
  Dossier_Test dossier;
  Interface_Script ui;
};

struct Cas_Index {
  const char* nom;
  std::vector<std::pair<std::string, std::string>> fichiers;  // file name, source key
  std::optional<Lignes> index;                                // nullopt: no index file
  Lignes attendu;                                             // index after two calls
  Lignes restants;                                            // files left, by name
};
// Google Test finds this through the argument's namespace and prints the row's name on a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const Cas_Index& cas, std::ostream* flux) { *flux << cas.nom; }

class Index_Table : public Index_Test, public testing::WithParamInterface<Cas_Index> {};

TEST_P(Index_Table, TwoCalls) {
  for (const auto& [nom, source] : GetParam().fichiers) Place(nom, source);
  // An optional holding no lines still writes a file; only nullopt leaves the index to be created
  // by the first call.
  if (GetParam().index) Lignes_Ecrit(dossier / "TulmCpsCertif.txt", *GetParam().index);

  Index_Actualise();
  // Read between the two calls, so that a wrong result of the first call that the second one mends
  // is still seen.
  const Lignes premier = Index();
  Index_Actualise();

  EXPECT_EQ(premier, GetParam().attendu);
  EXPECT_EQ(Index(), GetParam().attendu) << "a second call changes nothing";
  EXPECT_EQ(Fichiers(), GetParam().restants);
  // Asks for the file itself, which counts in the rows that expect no lines, such as
  // UnreadableKeptForLater.
  EXPECT_TRUE(Fichier_Existe(dossier / "TulmCpsCertif.txt"));
  EXPECT_TRUE(ui.Messages.empty());
}

const std::string A = "alain Martin\ta@x.fr\t";
const std::string B = "Berthe Durand\tb@x.fr\t";
const std::string C = "Claire Petit\tc@x.fr\t";

// In LineWithoutFileRemoved three of the four lines go: one names a file that is not in the
// folder, one is empty and one has no tab. In FileNameInsideALongerNameIsIndexed the index holds
// xb.cer, whose text contains b.cer, yet b.cer gets its record; with equal identities it sorts
// first by file name.
INSTANTIATE_TEST_SUITE_P(
    Table, Index_Table,
    testing::Values(
        // Letter case ignored: "alain" before "Berthe", which a byte order would swap.
        Cas_Index{"CreatedSortedIgnoringLetterCase",
                  {{"z.cer", "alain"}, {"y.cer", "Berthe"}},
                  std::nullopt,
                  {A + "z.cer", B + "y.cer"},
                  {"y.cer", "z.cer"}},
        Cas_Index{"ExistingLinesSortedAgain",
                  {{"z.cer", "alain"}, {"y.cer", "Berthe"}},
                  Lignes{B + "y.cer", A + "z.cer"},
                  {A + "z.cer", B + "y.cer"},
                  {"y.cer", "z.cer"}},
        Cas_Index{"LineWithoutFileRemoved",
                  {{"z.cer", "alain"}},
                  Lignes{"Parti\tp@x.fr\tparti.cer", A + "z.cer", "", "ligne sans champs"},
                  {A + "z.cer"},
                  {"z.cer"}},
        Cas_Index{"CertificateWithoutAddressDeleted",
                  {{"s.cer", "sans"}, {"z.cer", "alain"}},
                  std::nullopt,
                  {A + "z.cer"},
                  {"z.cer"}},
        Cas_Index{"UnreadableKeptForLater", {{"x.cer", "X"}}, std::nullopt, {}, {"x.cer"}},
        // Only the file-name field tells an indexed file: a name written in an identity or
        // inside a longer name keeps nothing out.
        Cas_Index{"FileNameInsideAnIdentityIsIndexed",
                  {{"z.cer", "alain"}, {"c.cer", "Claire"}},
                  Lignes{"Jean c.cer\tj@x.fr\tz.cer"},
                  {C + "c.cer", "Jean c.cer\tj@x.fr\tz.cer"},
                  {"c.cer", "z.cer"}},
        Cas_Index{"FileNameInsideALongerNameIsIndexed",
                  {{"xb.cer", "Berthe"}, {"b.cer", "Berthe"}},
                  Lignes{B + "xb.cer"},
                  {B + "b.cer", B + "xb.cer"},
                  {"b.cer", "xb.cer"}},
        Cas_Index{"ControlCharacterInAFileNameGetsNoRecord",
                  {{"a\x1B.cer", "alain"}},
                  std::nullopt,
                  {},
                  {"a\x1B.cer"}},
        Cas_Index{"TwoCertificatesOneAddress",
                  {{"c2.cer", "Claire2"}, {"c1.cer", "Claire"}},
                  std::nullopt,
                  {C + "c1.cer", C + "c2.cer"},
                  {"c1.cer", "c2.cer"}},
        Cas_Index{"OtherExtensionsIgnored", {{"a.pem", "alain"}}, std::nullopt, {}, {"a.pem"}},
        Cas_Index{"EmptyIndexEmptyFolder", {}, Lignes{}, {}, {}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Index_Test, WithoutFolderAnEmptyIndexIsWritten) {
  QDir(Chemin_Systeme(dossier / "@Certificats")).removeRecursively();
  // The stale record makes sure that the empty file below comes from a rewrite and not from an
  // index that was never there.
  Lignes_Ecrit(dossier / "TulmCpsCertif.txt", {"Parti\tp@x.fr\tparti.cer"});
  Index_Actualise();
  EXPECT_EQ(Fichier_Lit(dossier / "TulmCpsCertif.txt"), "");
}

// An indexed certificate costs no run of the tool; an unreadable one is tried at every call.
TEST_F(Index_Test, TheToolRunsOnlyForNewFiles) {
  Place("z.cer", "alain");
  Place("y.cer", "Berthe");
  Place("x.cer", "X");
  // The scripted tool notes its third argument, the certificate's path, in appels.txt and then
  // hands over to the real tool, so the index is still built from real answers.
  Outil_Factice(dossier.Chemin(), "argument 3 appels.txt\nreel");

  const std::string c = std::string("@Certificats") + Separateur();
  Index_Actualise();
  Lignes premier = Lignes_Lit(dossier / "appels.txt");
  std::sort(premier.begin(), premier.end());
  EXPECT_EQ(premier, (Lignes{c + "x.cer", c + "y.cer", c + "z.cer"}));

  // The calls are appended to one file, so it is cleared to count the second update alone.
  Fichier_Efface(dossier / "appels.txt");
  Index_Actualise();
  EXPECT_EQ(Lignes_Lit(dossier / "appels.txt"), Lignes{c + "x.cer"});
  EXPECT_EQ(Index(), (Lignes{A + "z.cer", B + "y.cer"}));
}

}  // namespace
