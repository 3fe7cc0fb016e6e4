// The directory search against a real slapd holding the tests' own health professionals.

#include "Annuaire_Test.h"
#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "certtools/Index_Certificats.h"
#include "directory/TulmLdap1.h"
#include "util/MedOutil.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const std::string Aucun = "LDAP : Aucun resultat trouvé.";

// The certificates and the directory, made once for the whole program: RSA keys and slapd
// take their time.
class Annuaire_Commun : public ::testing::Environment {
 public:
  static inline std::map<std::string, Certificat_Test> Certificats;
  static inline std::unique_ptr<Annuaire_Test> Annuaire;

  void SetUp() override {
    dossier_ = std::make_unique<QTemporaryDir>();
    const std::string d = Texte_Ansi(dossier_->path());
    // Each carries its holder's address ("un" in other letters); "intrus" another one's.
    for (const auto& [nom, adresse] : std::vector<std::pair<const char*, std::string>>{
             {"un", "Un.Cert@EXEMPLE.fr"},
             {"deux_a", "deux.certs@exemple.fr"},
             {"deux_b", "deux.certs@exemple.fr"},
             {"officine", "officine@exemple.fr"},
             {"cabinet_a", "cabinet@exemple.fr"},
             {"cabinet_b", "cabinet@exemple.fr"},
             // The tool's extension text takes a backslash as an escape.
             {"reserves", "p(1)*\\\\x@exemple.fr"},
             {"martin", "martin@exemple.fr"},
             {"intrus", "dupont@exemple.fr"}})
      Certificats[nom] = Certificat_Fabrique(d, nom, std::string("/CN=") + nom, adresse);
    auto der = [](const char* nom) { return Certificats.at(nom).Der; };
    Annuaire = std::make_unique<Annuaire_Test>(std::vector<Personne_Test>{
        {"Anne Un", "médecin", "un.cert@exemple.fr", {der("un")}},
        {"Bruno Deux", "médecin", "deux.certs@exemple.fr", {der("deux_a"), der("deux_b")}},
        {"Claire Officine", "pharmacien", "officine@exemple.fr", {der("officine")}},
        {"Denis Sans", "médecin", "sans.cert@exemple.fr", {}},
        {"Eve Cabinet", "médecin", "cabinet@exemple.fr", {der("cabinet_a")}},
        {"Fabien Cabinet", "médecin", "cabinet@exemple.fr", {der("cabinet_b")}},
        {"Gil Reserves", "médecin", "p(1)*\\x@exemple.fr", {der("reserves")}},
        // A second entry for Martin's address that publishes a certificate of Dupont's.
        {"Henri Martin", "médecin", "martin@exemple.fr", {der("martin")}},
        {"Ivan Intrus", "médecin", "martin@exemple.fr", {der("intrus")}},
    });
  }
  void TearDown() override {
    Annuaire.reset();
    Certificats.clear();
    dossier_.reset();
  }

 private:
  std::unique_ptr<QTemporaryDir> dossier_;
};
const auto* const environnement = ::testing::AddGlobalTestEnvironment(new Annuaire_Commun);

// The DER bytes of one certificate file of the folder (PEM text), decoded from its base64 body.
std::string Der_De(const std::string& pem) {
  const std::string debut = "-----BEGIN CERTIFICATE-----", fin = "-----END CERTIFICATE-----";
  const auto b = pem.find(debut), e = pem.find(fin);
  if (b == std::string::npos || e == std::string::npos) return {};
  const auto corps = QByteArray::fromStdString(pem.substr(b + debut.size(), e - b - debut.size()));
  return QByteArray::fromBase64(corps.simplified().replace(' ', "")).toStdString();
}

class Recherche_Ldap : public ::testing::Test {
 protected:
  void SetUp() override {
    Dossiers_Force(Dossier_Certificats());
    Annuaire_Test::Reglages_Definit(Annuaire_Commun::Annuaire->Port());
    ldap.Log = [this](const std::string& ligne) {
      lignes.push_back(ligne);
      return journal_actif;
    };
    ldap.Avertit = [this](const std::string& texte) { avis.push_back(texte); };
  }

  // The files of the personal folder: name and bytes.
  std::map<std::string, std::string> Fichiers() const {
    std::map<std::string, std::string> fichiers;
    const QDir certificats(Chemin_Systeme(dossier / "@Certificats"));
    for (const QString& f : certificats.entryList(QDir::Files))
      fichiers[Texte_Ansi(f)] = Fichier_Lit(Texte_Ansi(certificats.filePath(f)));
    return fichiers;
  }

  // The certificates of the personal folder, as DER, in sorted order.
  std::vector<std::string> Stockes() const {
    std::vector<std::string> der;
    for (const auto& [nom, pem] : Fichiers()) der.push_back(Der_De(pem));
    std::sort(der.begin(), der.end());
    return der;
  }

  static std::vector<std::string> Attendus(const std::vector<std::string>& noms) {
    std::vector<std::string> der;
    for (const auto& nom : noms)
      der.push_back(Fichier_Lit(Annuaire_Commun::Certificats.at(nom).Der));
    std::sort(der.begin(), der.end());
    return der;
  }

  Dossier_Test dossier;
  Interface_Script ui;
  TForm_Ldap ldap;
  std::vector<std::string> lignes;
  std::vector<std::string> avis;
  bool journal_actif = true;
};

struct Cas_Recherche {
  const char* nom;
  std::string adresse;
  std::vector<std::string> certificats;  // names of the certificates that must be stored
  std::vector<std::string> lignes;       // response lines expected
  std::vector<std::string> avis = {};    // notices expected
};

void PrintTo(const Cas_Recherche& cas, std::ostream* sortie) { *sortie << cas.nom; }

class Recherche_Cas : public Recherche_Ldap, public ::testing::WithParamInterface<Cas_Recherche> {};

TEST_P(Recherche_Cas, StoresTheCertificatesOfThePhysiciansCarryingTheAddress) {
  const Cas_Recherche& cas = GetParam();
  const int sockets = Sockets_Ouverts();
  ldap.Edit3 = cas.adresse;
  ldap.Edit3Click();
  ldap.Button1Click();

  EXPECT_EQ(ldap.Certificats_Trouves, static_cast<int>(cas.certificats.size()));
  EXPECT_EQ(Stockes(), Attendus(cas.certificats));
  EXPECT_EQ(lignes, cas.lignes);
  EXPECT_EQ(avis, cas.avis);
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_FALSE(Fichier_Existe(dossier / "LdapCert.cer"));
  EXPECT_EQ(Sockets_Ouverts(), sockets) << "connection left open";
}

INSTANTIATE_TEST_SUITE_P(
    Annuaire, Recherche_Cas,
    ::testing::Values(
        // The certificate's address in other letters is still the one searched.
        Cas_Recherche{"OneCertificate", "un.cert@exemple.fr", {"un"}, {}},
        Cas_Recherche{"AnotherAddressIsNeverStored",
                      "martin@exemple.fr",
                      {"martin"},
                      {},
                      {"LDAP : certificats écartés de la réponse : 1 pour une autre adresse."}},
        Cas_Recherche{"TwoValues", "deux.certs@exemple.fr", {"deux_a", "deux_b"}, {}},
        Cas_Recherche{"SharedAddress", "cabinet@exemple.fr", {"cabinet_a", "cabinet_b"}, {}},
        Cas_Recherche{"EntryWithoutCertificate", "sans.cert@exemple.fr", {}, {}},
        Cas_Recherche{"OtherProfession", "officine@exemple.fr", {}, {Aucun}},
        Cas_Recherche{"UnknownAddress", "personne@exemple.fr", {}, {Aucun}},
        Cas_Recherche{"ReservedCharactersTakenLiterally", "p(1)*\\x@exemple.fr", {"reserves"}, {}},
        Cas_Recherche{"StarIsNoWildcard", "*", {}, {Aucun}},
        Cas_Recherche{"FilterCannotBeInjected", "*)(mail=*", {}, {Aucun}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST_F(Recherche_Ldap, ACertificateAlreadyStoredIsStoredAgainUnderTheSameName) {
  ldap.Edit3 = "un.cert@exemple.fr";
  ldap.Button1Click();
  const auto avant = Fichiers();
  ldap.Button1Click();

  EXPECT_EQ(ldap.Certificats_Trouves, 1);
  EXPECT_EQ(Fichiers(), avant);
  EXPECT_EQ(Stockes(), Attendus({"un"}));
}

// slapd hands every certificate back as "userCertificate;binary" whatever spelling stored it,
// so the letter-case rule for other directories is pinned here.
struct Cas_Attribut {
  const char* nom;
  std::string attribut;
  bool certificat;
};
void PrintTo(const Cas_Attribut& cas, std::ostream* sortie) { *sortie << cas.nom; }

class Attribut_Cas : public ::testing::TestWithParam<Cas_Attribut> {};

TEST_P(Attribut_Cas, NamesCertificatesByTheExactBinaryName) {
  EXPECT_EQ(Attribut_Certificat(GetParam().attribut), GetParam().certificat);
}

INSTANTIATE_TEST_SUITE_P(
    Noms, Attribut_Cas,
    ::testing::Values(Cas_Attribut{"Binary", "userCertificate;binary", true},
                      Cas_Attribut{"OtherLetterCase", "usercertificate;binary", false},
                      Cas_Attribut{"NoOption", "userCertificate", false},
                      Cas_Attribut{"ExtraOption", "userCertificate;binary;x-test", true},
                      Cas_Attribut{"OtherAttribute", "mail", false}),
    [](const auto& info) { return std::string(info.param.nom); });

// An interface that makes "LdapCert.cer" unwritable (a folder of that name) once the first
// certificate is stored: the next value fails mid-walk.
class Interface_Coupure : public Interface_Script {
 public:
  explicit Interface_Coupure(const Dossier_Test& dossier) : dossier_(dossier) {}
  void Messages_Traite() override {
    if (!Fichier_Existe(dossier_ / "LdapCert.cer") &&
        QDir(Chemin_Systeme(dossier_ / "@Certificats")).entryList(QDir::Files).size() == 1)
      QDir().mkdir(Chemin_Systeme(dossier_ / "LdapCert.cer"));
    Interface_Script::Messages_Traite();
  }

 private:
  const Dossier_Test& dossier_;
};

TEST_F(Recherche_Ldap, AFailedWriteLeavesWithTheErrorAndReleasesTheConnection) {
  Interface_Coupure coupure(dossier);
  const int sockets = Sockets_Ouverts();
  ldap.Edit3 = "deux.certs@exemple.fr";

  EXPECT_THROW(ldap.Button1Click(), std::runtime_error);
  EXPECT_EQ(ldap.Certificats_Trouves, 1);
  EXPECT_EQ(Stockes().size(), 1u) << "the certificate imported before the error stays";
  EXPECT_TRUE(lignes.empty());
  EXPECT_EQ(Sockets_Ouverts(), sockets) << "connection left open";
}

// A server that takes every connection and hangs up at once, from a thread of its own and for
// ten seconds at most: the connection opens, then the bind and the search find it lost.
class Serveur_Raccrocheur {
 public:
  Serveur_Raccrocheur() {
    std::promise<int> port;
    auto pret = port.get_future();
    fil_.reset(QThread::create([this, port = std::move(port)]() mutable {
      QTcpServer ecoute;
      if (!ecoute.listen(QHostAddress::LocalHost, 0)) {
        port.set_value(0);
        return;
      }
      port.set_value(ecoute.serverPort());
      const QDeadlineTimer limite(10000);
      while (!fin_ && !limite.hasExpired())
        if (ecoute.waitForNewConnection(100))
          while (QTcpSocket* client = ecoute.nextPendingConnection()) delete client;
    }));
    fil_->start();
    port_ = pret.get();
    if (port_ == 0) {
      fil_->wait();
      throw std::runtime_error("hang-up server");
    }
  }
  ~Serveur_Raccrocheur() {
    fin_ = true;
    fil_->wait();
  }
  int Port() const { return port_; }

 private:
  int port_ = 0;
  std::atomic<bool> fin_{false};
  std::unique_ptr<QThread> fil_;  // as in Serveur_Smtp
};

enum class Serveur { Annuaire, Arrete, Raccrocheur };

struct Cas_Rapport {
  const char* nom;
  Serveur serveur;
  std::string ligne;
  std::string boite;
  std::string raison;  // why, as the ending's line says it
};
void PrintTo(const Cas_Rapport& cas, std::ostream* sortie) { *sortie << cas.nom; }

class Rapport_Cas : public Recherche_Ldap, public ::testing::WithParamInterface<Cas_Rapport> {};

// With a response file the line goes there alone; without one, the line is offered to Log
// first and the box follows.
TEST_P(Rapport_Cas, GoesToTheResponseFileElseToABox) {
  const Cas_Rapport& cas = GetParam();
  std::unique_ptr<Serveur_Raccrocheur> raccrocheur;
  if (cas.serveur == Serveur::Arrete) Annuaire_Test::Reglages_Definit(Port_Ferme());
  if (cas.serveur == Serveur::Raccrocheur) {
    raccrocheur = std::make_unique<Serveur_Raccrocheur>();
    Annuaire_Test::Reglages_Definit(raccrocheur->Port());
  }
  ldap.Edit3 = "personne@exemple.fr";
  ldap.Certificats_Trouves = 3;  // left by an earlier search

  ldap.Button1Click();
  EXPECT_EQ(ldap.Certificats_Trouves, 0);
  EXPECT_EQ(lignes, std::vector<std::string>{cas.ligne});
  EXPECT_EQ(ldap.Raison, cas.raison);
  EXPECT_TRUE(ui.Messages.empty());

  journal_actif = false;
  lignes.clear();
  ldap.Button1Click();
  EXPECT_EQ(lignes, std::vector<std::string>{cas.ligne});
  EXPECT_EQ(ui.Messages, std::vector<std::string>{cas.boite});
  EXPECT_EQ(ldap.Certificats_Trouves, 0);
  EXPECT_TRUE(Stockes().empty());
}

const std::string Boite_Aucun = "      Aucun resultat trouvé ...      ";

INSTANTIATE_TEST_SUITE_P(
    Annuaire, Rapport_Cas,
    ::testing::Values(Cas_Rapport{"NoResult", Serveur::Annuaire, Aucun, Boite_Aucun,
                                  "aucun médecin ne porte l'adresse personne@exemple.fr"},
                      Cas_Rapport{"ServerStopped", Serveur::Arrete, "LDAP : Connection impossible.",
                                  "      Connection impossible      ", "connexion impossible"},
                      Cas_Rapport{"ConnectionLost", Serveur::Raccrocheur,
                                  "LDAP : Connection impossible.",
                                  "      Connection impossible      ", "connexion impossible"}),
    [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
