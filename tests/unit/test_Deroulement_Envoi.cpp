// The send workflow driven through its plain object, without a window: a scripted interface,
// real files in a temporary program folder, the real openssl tool, slapd and aiosmtpd.
#include "shell/Deroulement_Envoi.h"

#include "Annuaire_Test.h"
#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "addressbook/Carnet_Lignes.h"
#include "certtools/Index_Certificats.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace {

// What the workflow asks of the windows, answered from the test and recorded.
class Ecrans : public Deroulement_Interface {
 public:
  std::string Adresse;                             // the answer to the question
  // Unset unless a test fills it, so turning "HPrim Entete" on without giving lines here is
  // answered as an abandoned header.
  std::optional<std::vector<std::string>> Entete;  // the header's lines, none: abandoned
  // Nothing links this flag to the arguments given to the workflow: a test that starts without a
  // command file has to set it to false itself, or the lines would be recorded as if a calling
  // program were waiting for them.
  bool Reponse_Active = true;                      // a command file named a correspondent
  // Kept in the order of the calls and compared as whole vectors, so an extra, missing or swapped
  // line fails a test.
  std::vector<std::string> Questions, Legendes, Reponses, Entetes_Pour, Avertissements, Fins;
  // Not owned. It has to be set before the workflow reaches Envoi_Lance, which follows it without
  // a check; the fixture's constructor does so.
  Deroulement_Envoi* Deroulement = nullptr;

  std::string Adresse_Demande(const std::string& question) override {
    Questions.push_back(question);
    return Adresse;
  }
  std::optional<std::vector<std::string>> Entete_Demande(const std::string& identite) override {
    Entetes_Pour.push_back(identite);
    return Entete;
  }
  // Sends at once, on the caller's stack, with the account as it stands at that moment. A test may
  // therefore load the account after Commande_Prend, provided it does so before Lance.
  bool Envoi_Lance() override {
    return Deroulement->Destinataire().Courrier_Envoi(Deroulement->Compte, {});
  }
  void Legende(const std::string& texte) override { Legendes.push_back(texte); }
  bool Reponse_Ecrit(const std::string& ligne) override {
    // A refused line is dropped and the false result tells the workflow that nobody reads it; this
    // is why rows without a command file expect an empty Reponses.
    if (Reponse_Active) Reponses.push_back(ligne);
    return Reponse_Active;
  }
  void Avertit(const std::string& texte) override { Avertissements.push_back(texte); }
  // The console's line recorded, the windows' box shown.
  void Fin_Explique(const std::string& ligne, const std::string& boite) override {
    Fins.push_back(ligne);
    // The box goes through the common interface and so lands in the fixture's ui.Messages, beside
    // the boxes that other units show, and not in a list of this class.
    if (!boite.empty()) Interface().Message(boite);
  }
};

// Makes a certificate on the first call for a name and gives the same one back afterwards. The
// name alone is the key: a second call with another subject or address still returns the first
// certificate. Asking again by name is how a test gets the private key to decrypt what the server
// received.
const Certificat_Test& Certificat(const std::string& nom, const std::string& sujet,
                                  const std::string& adresse) {
  static std::map<std::string, std::unique_ptr<Certificat_Test>> faits;
  // Lives until the program ends, because the cached objects hold paths of files in this folder.
  static QTemporaryDir cles;
  auto& c = faits[nom];
  // The entry exists with a null pointer before the certificate is made. If making it throws, the
  // pointer stays null and the next call tries again. References handed out stay valid as the map
  // grows, since each object is held through its own pointer.
  if (!c)
    c = std::make_unique<Certificat_Test>(
        Certificat_Fabrique(Texte_Ansi(cles.path()), nom, sujet, adresse));
  return *c;
}

// Like Certificat, with chosen dates and usages.
const Certificat_Test& Certificat(const std::string& nom, const std::string& sujet,
                                  const std::string& adresse, const Profil_Test& profil) {
  // Separate from the cache of the other overload, so one name can stand for two certificates, one
  // on each side. The profile is no part of the key either: the dates and usages of the first call
  // stay.
  static std::map<std::string, std::unique_ptr<Certificat_Test>> faits;
  static QTemporaryDir cles;
  auto& c = faits[nom];
  if (!c)
    c = std::make_unique<Certificat_Test>(
        Certificat_Profil_Fabrique(Texte_Ansi(cles.path()), nom, sujet, adresse, profil));
  return *c;
}

// Fixed dates, so that the expected texts can spell out "expiré le 12/03/2026". The end is at noon
// UTC, which keeps the same calendar day in the time zones from UTC-12 to just short of UTC+12.
const Profil_Test Expire{"20240312120000Z", "20260312120000Z"};
// Its dates are good today, so the usage is the one reason to refuse it for encryption.
const Profil_Test Signature{Date_Test(-10), Date_Test(365), "digitalSignature, nonRepudiation"};
const Profil_Test Renouvele{Date_Test(-1), Date_Test(1000)};

// The date the workflow gives for an end `jours` days from now at noon UTC.
std::string Date_Dans(int jours) {
  // The conversion to local time matters far east: at UTC+13, noon UTC is 01:00 on the following
  // day, and the date shown moves with it.
  return QDateTime(QDate::currentDate().addDays(jours), QTime(12, 0), Qt::UTC)
      .toLocalTime()
      .toString(QStringLiteral("dd/MM/yyyy"))
      .toStdString();
}

// One row of the table. Prepare runs inside the test, once the fixture's folder is set up and the
// mail server has a port; the other fields are what EndsAsExpected then compares.
struct Cas {
  // Becomes the end of the test's name, where gtest accepts letters, digits and underscores.
  const char* Nom;
  // Sets the program folder up; gives the command line's parameters.
  std::function<std::vector<std::string>(Dossier_Test&, Ecrans&, quint16 smtp)> Prepare;
  Issue_Envoi Issue;
  std::vector<std::string> Reponses;
  std::vector<std::string> Messages;
  // The pauses asked of the interface, in order. The scripted interface records them, so the test
  // can check how long each would be.
  std::vector<int> Attentes;
  std::string Recu_Par;  // the RCPT TO of the message the server got, "" for none
  // Last and with a default, so that rows expecting no warning can leave it out.
  std::vector<std::string> Avertissements = {};
};
void PrintTo(const Cas& cas, std::ostream* os) { *os << cas.Nom; }

class Deroulement : public testing::TestWithParam<Cas> {
 protected:
  Deroulement() {
    // Done in the body because the two objects refer to each other: deroulement takes ecrans when
    // it is built, and ecrans can get its pointer only once both exist.
    ecrans.Deroulement = &deroulement;
    // The folder has to be there before the Indexe helpers write certificates into it.
    Dossiers_Force(Dossier_Certificats());
    Fichier_Ecrit(programme / "TulmCpsCp.ini",
                  Compte_Code({"", "", "", "labo@labo.fr", "127.0.0.1", "labo", ""}));
    // As the main window does at intake.
    Compte_Charge(deroulement.Compte);
    Opt_Sauve(Fichier_Options(), "HPrim NomExp", "Labo");
    Fichier_Ecrit(programme / "res.hpr", "H|resultat\r\n");
  }

  // The order of these members counts. The temporary program folder comes first, since the rest
  // works on files in it, and deroulement comes last because it is built on ecrans. Destruction
  // runs the other way round, so the workflow goes before what it refers to.
  Dossier_Test programme;
  Interface_Script ui;
  Ecrans ecrans;
  Deroulement_Envoi deroulement{ecrans};
};

// The command file of the calling program, naming `adresse` and the result file.
std::vector<std::string> Commande(Dossier_Test& p, const std::string& adresse,
                                  const std::string& fichier = "res.hpr") {
  // Two lines: the correspondent's address, then the full path of the file to send. The path of
  // this command file is the single argument returned; a row that returns the path of "res.hpr"
  // itself starts the workflow without a command file.
  Lignes_Ecrit(p / "TulmCommande.txt", {adresse, p / fichier});
  return {p / "TulmCommande.txt"};
}

// The shared recipient, indexed and stored.
void Indexe(Dossier_Test& p) {
  Fichier_Ecrit(Dossier_Certificats() + "dr.cer", Fichier_Lit(Certificat_Docteur().Pem));
  // An index record is identity, address and file name, separated by tabs, with the file name
  // relative to the certificates folder. The identity given here is the one that ends the success
  // line.
  Lignes_Ecrit(Fichier_Index(), {"Docteur Dupont\tdr@cabinet.fr\tdr.cer"});
  (void)p;
}

// Records of the shared recipient's address, each with its certificate text: (file, PEM).
void Indexe(const std::vector<std::pair<std::string, std::string>>& fichiers) {
  std::vector<std::string> lignes;
  for (const auto& [nom, pem] : fichiers) {
    Fichier_Ecrit(Dossier_Certificats() + nom, pem);
    // The records keep the order of the argument, which is also the order in which the box about
    // unusable certificates lists them.
    lignes.push_back("Docteur Dupont\tdr@cabinet.fr\t" + nom);
  }
  Lignes_Ecrit(Fichier_Index(), lignes);
}

TEST_P(Deroulement, EndsAsExpected) {
  Serveur_Aiosmtpd serveur;
  const auto arguments = GetParam().Prepare(programme, ecrans, serveur.Port());
  // Loaded a second time because Prepare may have rewritten "TulmCpsCp.ini" after the constructor
  // read it, as AccountWithoutSender does.
  Compte_Charge(deroulement.Compte);
  // When Commande_Prend refuses, Lance is not called. The ending is therefore read from Issue()
  // and not from what Lance returns, so that both paths are checked alike.
  if (deroulement.Commande_Prend(arguments)) deroulement.Lance();
  EXPECT_EQ(deroulement.Issue(), GetParam().Issue);
  EXPECT_EQ(ecrans.Reponses, GetParam().Reponses);
  // Of a failed sending's box, the first line: what follows (the server's words, a port picked
  // at random) is the SMTP unit's to check.
  std::vector<std::string> messages;
  // A message that starts with the failure text is cut before its first line end. Without a line
  // end, find gives npos and substr keeps the whole text.
  for (const std::string& message : ui.Messages)
    messages.push_back(message.starts_with("Impossible d'envoyer")
                           ? message.substr(0, message.find('\n'))
                           : message);
  EXPECT_EQ(messages, GetParam().Messages);
  EXPECT_EQ(ui.Attentes, GetParam().Attentes);
  const auto recus = serveur.Messages();
  // An empty Recu_Par demands that nothing at all reached the server, which is what proves that a
  // refused setting stopped the run before the sending.
  if (GetParam().Recu_Par.empty()) {
    EXPECT_TRUE(recus.empty());
  } else {
    // An assertion that ends the test, so that recus[0] is not read from an empty list.
    ASSERT_EQ(recus.size(), 1u);
    EXPECT_EQ(recus[0].Rcpt_Tos, std::vector<std::string>{GetParam().Recu_Par});
  }
  EXPECT_EQ(ecrans.Avertissements, GetParam().Avertissements);
}

const std::string Succes = "Le Fichier a été envoyé avec succès à Docteur Dupont";
// The line for the calling program. The caption shown in the window ends with " ..." instead, and
// the directory tests compare both.
const std::string Introuvable = "Le certificat n'a pas été trouvé.";

INSTANTIATE_TEST_SUITE_P(
    Cas, Deroulement,
    testing::Values(
        Cas{"IndexedRecipient",
            [](Dossier_Test& p, Ecrans&, quint16 smtp) {
              Indexe(p);
              Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(smtp));
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Envoye,
            {Succes},
            {},
            {},
            "dr@cabinet.fr"},
        Cas{"FileMissing",
            [](Dossier_Test& p, Ecrans&, quint16) { return Commande(p, "dr@cabinet.fr", "x.hpr"); },
            Issue_Envoi::Fichier_Absent,
            {"Fichier à envoyer non trouvé."},
            {},
            {},
            ""},
        Cas{"NoCorrespondentAsked",
            [](Dossier_Test& p, Ecrans& e, quint16) {
              // The argument is the result file itself, so the workflow has to ask for the
              // address. Adresse is left unset, which counts as no correspondent and ends the run
              // with a box.
              e.Reponse_Active = false;
              return std::vector<std::string>{p / "res.hpr"};
            },
            Issue_Envoi::Sans_Correspondant,
            {},
            {"   Aucun correspondant n'a été indiqué ...    "},
            {},
            ""},
        Cas{"DirectoryUnreachable",
            [](Dossier_Test& p, Ecrans&, quint16) {
              // The address is not in the index, so the directory is asked, on a port where
              // nothing listens. Two lines follow: the directory's own error, then the missing
              // certificate.
              Annuaire_Test::Reglages_Definit(Port_Ferme());
              return Commande(p, "inconnu@cabinet.fr");
            },
            Issue_Envoi::Annuaire_Injoignable,
            {"LDAP : Connection impossible.", Introuvable},
            {},
            {},
            ""},
        Cas{"NearExpirySentWithNotice",
            [](Dossier_Test& p, Ecrans&, quint16 smtp) {
              // Valid for 300 days already and for 10 more: still fit, so the file goes out and
              // the near end gives a warning, not a box.
              const Profil_Test dix_jours{Date_Test(-300), Date_Test(10)};
              Indexe({{"proche.cer", Fichier_Lit(Certificat("proche", "/CN=Docteur Dupont/O=Test",
                                                            "dr@cabinet.fr", dix_jours)
                                                     .Pem)}});
              Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(smtp));
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Envoye,
            {Succes},
            {},
            {},
            "dr@cabinet.fr",
            {"Le certificat de Docteur Dupont expire le " + Date_Dans(10) + "."}},
        // The directory is asked for a renewed card; down, it leaves nothing fit.
        Cas{"NoneFitAndDirectoryUnreachable",
            [](Dossier_Test& p, Ecrans&, quint16) {
              // Starts in 20 days. With the three other records this gives four different reasons
              // for refusal under one address, and the box must name each with its file.
              const Profil_Test futur{Date_Test(20), Date_Test(400)};
              Indexe({{"expire.cer", Fichier_Lit(Certificat("expire", "/CN=Docteur Dupont/O=Test",
                                                            "dr@cabinet.fr", Expire)
                                                     .Pem)},
                      {"futur.cer", Fichier_Lit(Certificat("futur", "/CN=Docteur Dupont/O=Test",
                                                           "dr@cabinet.fr", futur)
                                                    .Pem)},
                      {"signature.cer",
                       Fichier_Lit(Certificat("signature", "/CN=Docteur Dupont/O=Test",
                                              "dr@cabinet.fr", Signature)
                                       .Pem)},
                      {"faux.cer", "pas un certificat\r\n"}});
              // The address is in the index here, yet the directory is still asked because none of
              // its records is fit. The ending is then the unreachable directory, and the box
              // still explains the local records.
              Annuaire_Test::Reglages_Definit(Port_Ferme());
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Annuaire_Injoignable,
            {"LDAP : Connection impossible.", Introuvable},
            {"Aucun certificat utilisable pour dr@cabinet.fr :\n"
             "Docteur Dupont (expire.cer) : expiré le 12/03/2026\n"
             "Docteur Dupont (futur.cer) : pas encore valide\n"
             "Docteur Dupont (signature.cer) : réservé à la signature\n"
             "Docteur Dupont (faux.cer) : illisible ou n'est pas un certificat"},
            {},
            ""},
        Cas{"UnknownCipherSendsNothing",
            [](Dossier_Test& p, Ecrans&, quint16 smtp) {
              Indexe(p);
              // Points at the live server on purpose: if the setting were let through, the message
              // would arrive and the check for an empty server would fail.
              Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(smtp));
              // Refused although AES256 is among the accepted values: the comparison takes case
              // into account.
              Opt_Sauve(Fichier_Options(), "Smime Chiffre", "aes256");
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Reglage_Errone,
            {"Erreur dans l'envoi du fichier."},
            {"Valeur inconnue du réglage Smime Chiffre : \"aes256\" (3DES, AES128, "
             "AES192 ou AES256)."},
            {},
            ""},
        Cas{"HeaderAbandoned",
            [](Dossier_Test& p, Ecrans& e, quint16) {
              Indexe(p);
              Opt_Sauve(Fichier_Options(), "HPrim Entete", "Oui");
              // The option makes the workflow ask for the header, and the absent answer abandons
              // the sending. The calling program still gets the error line, but no box is shown
              // since the user made the choice.
              e.Entete.reset();
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Abandonne,
            {"Erreur dans l'envoi du fichier."},
            {},
            {},
            ""},
        // The settings and the account are checked before anything is looked up or sent.
        Cas{"SmtpPortNotANumber",
            [](Dossier_Test& p, Ecrans&, quint16) {
              Indexe(p);
              // Starts with a usable number, so it shows that the whole text has to be one: 25 is
              // not taken from it.
              Opt_Sauve(Fichier_Options(), "Smtp Port", "25x");
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Reglage_Errone,
            {"Erreur dans l'envoi du fichier."},
            {"Réglage \"Smtp Port\" invalide : \"25x\" (un nombre de 1 à 65535)."},
            {},
            ""},
        Cas{"LdapPortOutOfRange",
            [](Dossier_Test& p, Ecrans&, quint16) {
              // Above 65535, the highest port. The address is unknown to the index, so this run
              // would need the directory; the single error line, without the one about a missing
              // certificate, shows that it stopped before the search.
              Opt_Sauve(Fichier_Options(), "Ldap Port", "70000");
              return Commande(p, "inconnu@cabinet.fr");
            },
            Issue_Envoi::Reglage_Errone,
            {"Erreur dans l'envoi du fichier."},
            {"Réglage \"Ldap Port\" invalide : \"70000\" (un nombre de 1 à 65535)."},
            {},
            ""},
        Cas{"UnknownSecurityMode",
            [](Dossier_Test& p, Ecrans&, quint16) {
              Indexe(p);
              Opt_Sauve(Fichier_Options(), "Smtp Securite", "TLS");
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Reglage_Errone,
            {"Erreur dans l'envoi du fichier."},
            {"Réglage \"Smtp Securite\" inconnu : \"TLS\" (Aucune, STARTTLS ou SSL)."},
            {},
            ""},
        Cas{"AccountWithoutSender",
            [](Dossier_Test& p, Ecrans&, quint16) {
              Indexe(p);
              // Two blanks count as no sender, and the box quotes them as they are.
              Fichier_Ecrit(p / "TulmCpsCp.ini",
                            Compte_Code({"", "", "", "  ", "127.0.0.1", "labo", ""}));
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Reglage_Errone,
            {"Erreur dans l'envoi du fichier."},
            {"Compte de messagerie sans adresse d'expéditeur (\"EMail :\") : \"  \"."},
            {},
            ""},
        // Without a command file the workflow waits after its first caption, and after
        // a failure, so that a person can read them.
        Cas{"SendingFailedWithoutCommandFile",
            [](Dossier_Test& p, Ecrans& e, quint16) {
              Indexe(p);
              // A closed port makes the connection fail after the recipient has been found, so the
              // run gets as far as the sending. The two pauses expected below, 1000 then 2000,
              // follow the first caption and the failure.
              Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(Port_Ferme()));
              e.Adresse = "dr@cabinet.fr";
              e.Reponse_Active = false;
              return std::vector<std::string>{p / "res.hpr"};
            },
            Issue_Envoi::Non_Envoye,
            {},
            {"Impossible d'envoyer ce courrier ..."},
            {1000, 2000},
            ""},
        Cas{"SendingFailed",
            [](Dossier_Test& p, Ecrans&, quint16) {
              Indexe(p);
              // The same failure as in the row above, now with a command file: the error line is
              // written for the calling program and no pause is made.
              Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(Port_Ferme()));
              return Commande(p, "dr@cabinet.fr");
            },
            Issue_Envoi::Non_Envoye,
            {"Erreur dans l'envoi du fichier."},
            {"Impossible d'envoyer ce courrier ..."},
            {},
            ""}),
    [](const testing::TestParamInfo<Cas>& info) { return info.param.Nom; });

// ---- The directory: a hit, and nobody ----------------------------------------------------------

class Deroulement_Annuaire : public Deroulement {
 protected:
  static void SetUpTestSuite() {
    // One directory serves the whole suite, on its own port. A person is given as name,
    // profession, address and the DER files published for them. The tests leave its content alone:
    // what they change is the program folder, which is new for each of them.
    annuaire = std::make_unique<Annuaire_Test>(std::vector<Personne_Test>{
        {"Dr Annuaire",
         "médecin",
         "annu@cabinet.fr",
         {Certificat("annu", "/CN=Dr Annuaire/O=Test", "annu@cabinet.fr").Der}},
        // A renewed card: the directory publishes a signature certificate beside the new one.
        {"Dr Renouvelé",
         "médecin",
         "renouvele@cabinet.fr",
         {Certificat("renouvele", "/CN=Dr Renouvelé/O=Test", "renouvele@cabinet.fr", Renouvele).Der,
          Certificat("renouvele-sig", "/CN=Dr Renouvelé/O=Test", "renouvele@cabinet.fr", Signature)
              .Der}},
        // Found by its entry's address; its certificate carries another one.
        {"Dr Guichet",
         "médecin",
         "guichet@cabinet.fr",
         {Certificat("guichet", "/CN=Dr Guichet/O=Test", "personnel@cabinet.fr").Der}},
        {"Dr Signataire",
         "médecin",
         "signataire@cabinet.fr",
         {Certificat("signataire-sig", "/CN=Dr Signataire/O=Test", "signataire@cabinet.fr",
                     Signature)
              .Der}}});
  }
  // The index holding only an expired certificate for the address.
  static void Expire_Indexe(const std::string& identite, const std::string& adresse) {
    // The name contains the address, so a test can call Certificat again with "ancien-" and that
    // address and get the same key pair back.
    const auto& ancien =
        Certificat("ancien-" + adresse, "/CN=" + identite + "/O=Test", adresse, Expire);
    // The file name is the same for whichever person is indexed, which lets a test tell the old
    // record from the imported ones.
    Fichier_Ecrit(Dossier_Certificats() + "ancien.cer", Fichier_Lit(ancien.Pem));
    Lignes_Ecrit(Fichier_Index(), {identite + "\t" + adresse + "\tancien.cer"});
  }
  // Ends the directory with the suite; left to the static pointer, it would last until the program
  // exits.
  static void TearDownTestSuite() { annuaire.reset(); }
  static std::unique_ptr<Annuaire_Test> annuaire;
};
std::unique_ptr<Annuaire_Test> Deroulement_Annuaire::annuaire;

TEST_F(Deroulement_Annuaire, HitIsImportedIndexedRecordedAndSentTo) {
  Serveur_Aiosmtpd serveur;
  Annuaire_Test::Reglages_Definit(annuaire->Port());
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(serveur.Port()));
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "annu@cabinet.fr")));
  Compte_Charge(deroulement.Compte);
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Envoye);
  // The order shows that the local index is searched first and the directory after it has given
  // nothing.
  EXPECT_EQ(ecrans.Legendes, (std::vector<std::string>{"Recherche dans votre annuaire perso ...",
                                                       "Recherche dans l'annuaire du GIP-CPS ...",
                                                       "Le certificat a été trouvé ..."}));
  EXPECT_EQ(ecrans.Reponses,
            std::vector<std::string>{"Le Fichier a été envoyé avec succès à Dr Annuaire"});
  // The index was empty at the start, so this record comes from the import made during the run.
  ASSERT_EQ(Index_Cherche("annu@cabinet.fr").size(), 1u);
  Carnet_Lignes carnet;
  ASSERT_TRUE(Carnet_Lit(carnet));
  ASSERT_EQ(carnet.Taille(), 1u);
  // A line of the address book is the identity and the address joined by "#".
  EXPECT_EQ(carnet.Lignes()[0], "Dr Annuaire#annu@cabinet.fr");
  ASSERT_EQ(serveur.Messages().size(), 1u);
  // Same name as in SetUpTestSuite, so the cache returns the certificate that the directory
  // published, with the key that opens the message.
  const std::string clair =
      Smime_Dechiffre(serveur.Messages()[0].Contenu,
                      Certificat("annu", "/CN=Dr Annuaire/O=Test", "annu@cabinet.fr"));
  // The attachment does not keep the plain name "res.hpr": the prefix is added when the message is
  // made.
  EXPECT_NE(clair.find("filename=\"Tulm999-res.hpr\""), std::string::npos);
}

TEST_F(Deroulement_Annuaire, NobodyFound) {
  Annuaire_Test::Reglages_Definit(annuaire->Port());
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "personne@cabinet.fr")));
  // The directory answered but has no such entry. That is a different ending from a directory that
  // cannot be reached, and it has a different exit status in the table of Statut.
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Aucun_Medecin);
  EXPECT_EQ(ecrans.Reponses,
            (std::vector<std::string>{"LDAP : Aucun resultat trouvé.", Introuvable}));
  EXPECT_EQ(ecrans.Legendes.back(), "Le certificat n'a pas été trouvé ...");
}

TEST_F(Deroulement_Annuaire, RenewedCardIsFetchedFromTheDirectoryAndSentTo) {
  Serveur_Aiosmtpd serveur;
  Annuaire_Test::Reglages_Definit(annuaire->Port());
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(serveur.Port()));
  Expire_Indexe("Dr Renouvelé", "renouvele@cabinet.fr");
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "renouvele@cabinet.fr")));
  Compte_Charge(deroulement.Compte);
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Envoye);
  // The second caption is already the directory's, although the index has a record for the
  // address: an expired certificate does not end the search.
  EXPECT_EQ(ecrans.Legendes[1], "Recherche dans l'annuaire du GIP-CPS ...");
  EXPECT_EQ(ecrans.Reponses,
            std::vector<std::string>{"Le Fichier a été envoyé avec succès à Dr Renouvelé"});
  EXPECT_TRUE(ui.Messages.empty());
  ASSERT_EQ(serveur.Messages().size(), 1u);
  const std::string recu = serveur.Messages()[0].Contenu;
  const auto& nouveau =
      Certificat("renouvele", "/CN=Dr Renouvelé/O=Test", "renouvele@cabinet.fr", Renouvele);
  EXPECT_NE(Smime_Dechiffre(recu, nouveau).find("Tulm999-res.hpr"), std::string::npos);
  // The other half of the proof: the message is for the new certificate and the old key cannot
  // open it.
  EXPECT_THROW(
      Smime_Dechiffre(recu, Certificat("ancien-renouvele@cabinet.fr", "/CN=Dr Renouvelé/O=Test",
                                       "renouvele@cabinet.fr", Expire)),
      std::runtime_error);
  // The old record stays beside the two the directory gave.
  std::vector<std::string> fichiers;
  for (const auto& fiche : Index_Cherche("renouvele@cabinet.fr")) fichiers.push_back(fiche.Fichier);
  // The old record plus the two certificates published. The signature certificate is imported as
  // well; it is set aside when the recipient's certificate is chosen, not when it is stored.
  ASSERT_EQ(fichiers.size(), 3u);
  EXPECT_NE(std::find(fichiers.begin(), fichiers.end(), "ancien.cer"), fichiers.end());
  ASSERT_NE(deroulement.Certificat_Choisi(), nullptr);
  // The import stores the PEM text with CR LF line ends, so the source is read as text here; its
  // raw bytes would differ from the stored file.
  EXPECT_EQ(Fichier_Lit(Dossier_Certificats() + deroulement.Certificat_Choisi()->Fiche.Fichier),
            Texte_Lit(nouveau.Pem));
}

TEST_F(Deroulement_Annuaire, NothingFitAfterTheDirectorySendsNothing) {
  Serveur_Aiosmtpd serveur;
  Annuaire_Test::Reglages_Definit(annuaire->Port());
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(serveur.Port()));
  // The old certificate has expired and the directory publishes just a signature certificate, so
  // asking it does not help.
  Expire_Indexe("Dr Signataire", "signataire@cabinet.fr");
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "signataire@cabinet.fr")));
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Sans_Certificat);
  EXPECT_FALSE(deroulement.Fenetre_Gardee());
  EXPECT_EQ(ecrans.Reponses, std::vector<std::string>{Introuvable});
  EXPECT_EQ(ecrans.Legendes.back(), "Le certificat n'a pas été trouvé ...");
  // Each record in the order of the index: the expired one, and the signature one imported.
  std::string attendu = "Aucun certificat utilisable pour signataire@cabinet.fr :";
  // Read back from the index because the imported file's name is not known beforehand. The loop
  // then builds the expected text in the index's own order.
  const auto fiches = Index_Cherche("signataire@cabinet.fr");
  ASSERT_EQ(fiches.size(), 2u);
  for (const auto& fiche : fiches)
    attendu += "\nDr Signataire (" + fiche.Fichier + ") : " +
               (fiche.Fichier == "ancien.cer" ? "expiré le 12/03/2026" : "réservé à la signature");
  EXPECT_EQ(ui.Messages, std::vector<std::string>{attendu});
  EXPECT_TRUE(serveur.Messages().empty());
  // Null when nothing fits, so a caller has to test the pointer before using it.
  EXPECT_EQ(deroulement.Certificat_Choisi(), nullptr);
}

// The entry's certificate carries another address: set aside before anything is written.
TEST_F(Deroulement_Annuaire, ACertificateOfAnotherAddressIsNeverStored) {
  Annuaire_Test::Reglages_Definit(annuaire->Port());
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "guichet@cabinet.fr")));
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Sans_Certificat);
  EXPECT_FALSE(deroulement.Fenetre_Gardee());
  EXPECT_EQ(ecrans.Reponses, std::vector<std::string>{Introuvable});
  EXPECT_EQ(ecrans.Avertissements,
            std::vector<std::string>{
                "LDAP : certificats écartés de la réponse : 1 pour une autre adresse."});
  // Checked in both places: no file in the certificates folder, and no record under the address
  // that the certificate itself carries.
  EXPECT_TRUE(Fichiers_Dossier(Dossier_Certificats()).empty());
  EXPECT_TRUE(Index_Cherche("personnel@cabinet.fr").empty());
}

// An error of a file of the program folder ends the run with its line, and goes on up.
TEST_F(Deroulement, ErrorOfAProgramFileWritesTheErrorLine) {
  Indexe(programme);
  // A folder takes the address book's name, so the program cannot use it as a file. The separator
  // at the end makes the last part of the path a folder too.
  Dossiers_Force(programme / "TulmCarnet.txt" + Separateur());
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "dr@cabinet.fr")));
  // The exception reaches the caller, but the ending is set and the error line written before it
  // leaves Lance, so the calling program is not left without an answer. This test borrows the
  // table's fixture without a row and must not call GetParam().
  EXPECT_THROW(deroulement.Lance(), std::runtime_error);
  EXPECT_EQ(deroulement.Issue(), Issue_Envoi::Erreur);
  EXPECT_EQ(ecrans.Reponses, std::vector<std::string>{"Erreur dans l'envoi du fichier."});
}

// ---- The exit status of each ending ------------------------------------------------------------

struct Sortie {
  const char* Nom;
  Issue_Envoi Issue;
  // Counts when the ending is Non_Envoye, where the kind of SMTP failure picks the status; the
  // other rows leave it at its default.
  Smtp_Resultat Envoi;
  int Code;
};
void PrintTo(const Sortie& cas, std::ostream* os) { *os << cas.Nom; }

class Statut : public testing::TestWithParam<Sortie> {};

TEST_P(Statut, FollowsSysexits) {
  EXPECT_EQ(Sortie_Code(GetParam().Issue, GetParam().Envoi, false), GetParam().Code);
  // With the last argument true the status is 0 for every row, failures included.
  EXPECT_EQ(Sortie_Code(GetParam().Issue, GetParam().Envoi, true), 0);
}

// The statuses from 66 to 78 are those of sysexits.h, so a calling script can tell 75, worth
// another try later, from 76, a lasting refusal. Endings without a fitting code there give 1,
// among them a run that has not ended.
INSTANTIATE_TEST_SUITE_P(
    Issues, Statut,
    testing::Values(
        Sortie{"Sent", Issue_Envoi::Envoye, {}, 0},
        Sortie{"FileMissing", Issue_Envoi::Fichier_Absent, {}, 66},
        Sortie{"NoCorrespondent", Issue_Envoi::Sans_Correspondant, {}, 67},
        Sortie{"NobodyFound", Issue_Envoi::Aucun_Medecin, {}, 67},
        Sortie{"NoFitCertificate", Issue_Envoi::Sans_Certificat, {}, 67},
        Sortie{"DirectoryUnreachable", Issue_Envoi::Annuaire_Injoignable, {}, 69},
        Sortie{"DirectoryHostUnknown", Issue_Envoi::Annuaire_Inconnu, {}, 68},
        Sortie{"Temporary", Issue_Envoi::Non_Envoye, {Smtp_Echec::Temporaire, 451, "451"}, 75},
        Sortie{"Permanent", Issue_Envoi::Non_Envoye, {Smtp_Echec::Permanent, 550, "550"}, 76},
        Sortie{"Security", Issue_Envoi::Non_Envoye, {Smtp_Echec::Securite, 535, "535"}, 77},
        Sortie{"SmtpSetting", Issue_Envoi::Non_Envoye, {Smtp_Echec::Configuration, 0, "AC"}, 78},
        Sortie{"StoppedBeforeSmtp", Issue_Envoi::Non_Envoye, {Smtp_Echec::Configuration, 0, ""}, 1},
        Sortie{"WrongSetting", Issue_Envoi::Reglage_Errone, {}, 78},
        Sortie{"HeaderAbandoned", Issue_Envoi::Abandonne, {}, 1},
        Sortie{"UnexpectedError", Issue_Envoi::Erreur, {}, 1},
        Sortie{"NeverEnded", Issue_Envoi::En_Cours, {}, 1}),
    [](const testing::TestParamInfo<Sortie>& info) { return info.param.Nom; });

// ---- Two records for one address: the last one in the index's order is the recipient --------

TEST_F(Deroulement, CollationPicksTheLastRecordWhateverTheLocale) {
  Serveur_Aiosmtpd serveur;
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(serveur.Port()));
  // Under a C locale a plain comparison puts "Émile" after "Zoé"; in French it comes first.
  const auto& emile = Certificat("emile", "/CN=Émile Martin/O=Test", "cabinet@martin.fr");
  const auto& zoe = Certificat("zoe", "/CN=Zoé Martin/O=Test", "cabinet@martin.fr");
  Fichier_Ecrit(Dossier_Certificats() + "emile.cer", Fichier_Lit(emile.Pem));
  Fichier_Ecrit(Dossier_Certificats() + "zoe.cer", Fichier_Lit(zoe.Pem));
  // Builds the index from the two files, so the identities come from the certificates and the
  // order is the program's own, not one written by the test.
  Index_Actualise();
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "cabinet@martin.fr")));
  Compte_Charge(deroulement.Compte);
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Envoye);
  // Compared by bytes, "Z" is 0x5A and the first byte of "É" is above 0x7F, so Émile would come
  // last and receive the file. French collation sorts É with E, before Z, which leaves Zoé last.
  EXPECT_EQ(deroulement.Destinataire().Dest_Identite, "Zoé Martin");
  EXPECT_EQ(ecrans.Reponses,
            std::vector<std::string>{"Le Fichier a été envoyé avec succès à Zoé Martin"});
  ASSERT_EQ(serveur.Messages().size(), 1u);
  // The name in the success line is not enough: the content has to open with Zoé's key.
  EXPECT_NO_THROW(Smime_Dechiffre(serveur.Messages()[0].Contenu, zoe));
  // Both enter the address book.
  Carnet_Lignes carnet;
  ASSERT_TRUE(Carnet_Lit(carnet));
  // Two entries although one message was sent: the address book takes in the records found, not
  // just the one chosen.
  EXPECT_EQ(carnet.Taille(), 2u);
}

}  // namespace
