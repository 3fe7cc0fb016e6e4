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

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// What the workflow asks of the windows, answered from the test and recorded.
class Ecrans : public Deroulement_Interface {
 public:
  std::string Adresse;                             // the answer to the question
  std::optional<std::vector<std::string>> Entete;  // the header's lines, none: abandoned
  bool Reponse_Active = true;                      // a command file named a correspondent
  std::vector<std::string> Questions, Legendes, Reponses, Entetes_Pour;
  Deroulement_Envoi* Deroulement = nullptr;

  std::string Adresse_Demande(const std::string& question) override {
    Questions.push_back(question);
    return Adresse;
  }
  std::optional<std::vector<std::string>> Entete_Demande(const std::string& identite) override {
    Entetes_Pour.push_back(identite);
    return Entete;
  }
  bool Envoi_Lance() override {
    return Deroulement->Destinataire().Courrier_Envoi(Deroulement->Compte, {});
  }
  void Legende(const std::string& texte) override { Legendes.push_back(texte); }
  bool Reponse_Ecrit(const std::string& ligne) override {
    if (Reponse_Active) Reponses.push_back(ligne);
    return Reponse_Active;
  }
};

const Certificat_Test& Certificat(const std::string& nom, const std::string& sujet,
                                  const std::string& adresse) {
  static std::map<std::string, std::unique_ptr<Certificat_Test>> faits;
  static QTemporaryDir cles;
  auto& c = faits[nom];
  if (!c)
    c = std::make_unique<Certificat_Test>(
        Certificat_Fabrique(Texte_Ansi(cles.path()), nom, sujet, adresse));
  return *c;
}

struct Cas {
  const char* Nom;
  // Sets the program folder up; gives the command line's parameters.
  std::function<std::vector<std::string>(Dossier_Test&, Ecrans&, quint16 smtp)> Prepare;
  Issue_Envoi Issue;
  std::vector<std::string> Reponses;
  std::vector<std::string> Messages;
  std::vector<int> Attentes;
  std::string Recu_Par;  // the RCPT TO of the message the server got, "" for none
};

class Deroulement : public testing::TestWithParam<Cas> {
 protected:
  Deroulement() {
    ecrans.Deroulement = &deroulement;
    Dossiers_Force(Dossier_Certificats());
    Fichier_Ecrit(programme / "TulmCpsCp.ini",
                  Compte_Code({"", "", "", "labo@labo.fr", "127.0.0.1", "labo", ""}));
    Opt_Sauve(Fichier_Options(), "HPrim NomExp", "Labo");
    Fichier_Ecrit(programme / "res.hpr", "H|resultat\r\n");
  }

  Dossier_Test programme;
  Interface_Script ui;
  Ecrans ecrans;
  Deroulement_Envoi deroulement{ecrans};
};

// The command file of the calling program, naming `adresse` and the result file.
std::vector<std::string> Commande(Dossier_Test& p, const std::string& adresse,
                                  const std::string& fichier = "res.hpr") {
  Lignes_Ecrit(p / "TulmCommande.txt", {adresse, p / fichier});
  return {p / "TulmCommande.txt"};
}

// The shared recipient, indexed and stored.
void Indexe(Dossier_Test& p) {
  Fichier_Ecrit(Dossier_Certificats() + "dr.cer", Fichier_Lit(Certificat_Docteur().Pem));
  Lignes_Ecrit(Fichier_Index(), {"Docteur Dupont\tdr@cabinet.fr\tdr.cer"});
  (void)p;
}

TEST_P(Deroulement, EndsAsExpected) {
  Serveur_Aiosmtpd serveur;
  const auto arguments = GetParam().Prepare(programme, ecrans, serveur.Port());
  if (deroulement.Commande_Prend(arguments)) {
    Compte_Charge(deroulement.Compte);
    deroulement.Lance();
  }
  EXPECT_EQ(deroulement.Issue(), GetParam().Issue);
  EXPECT_EQ(ecrans.Reponses, GetParam().Reponses);
  // The first line of each box: what follows a failed sending (the server's words, a port
  // picked at random) is the SMTP unit's to check.
  std::vector<std::string> messages;
  for (const std::string& message : ui.Messages)
    messages.push_back(message.substr(0, message.find('\n')));
  EXPECT_EQ(messages, GetParam().Messages);
  EXPECT_EQ(ui.Attentes, GetParam().Attentes);
  const auto recus = serveur.Messages();
  if (GetParam().Recu_Par.empty()) {
    EXPECT_TRUE(recus.empty());
  } else {
    ASSERT_EQ(recus.size(), 1u);
    EXPECT_EQ(recus[0].Rcpt_Tos, std::vector<std::string>{GetParam().Recu_Par});
  }
}

const std::string Succes = "Le Fichier a été envoyé avec succès à Docteur Dupont";
const std::string Introuvable = "Le certificat n'a pas été trouvé.";

INSTANTIATE_TEST_SUITE_P(
    Cas, Deroulement,
    testing::Values(Cas{"IndexedRecipient",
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
                        [](Dossier_Test& p, Ecrans&, quint16) {
                          return Commande(p, "dr@cabinet.fr", "x.hpr");
                        },
                        Issue_Envoi::Fichier_Absent,
                        {"Fichier à envoyer non trouvé."},
                        {},
                        {},
                        ""},
                    Cas{"NoCorrespondentAsked",
                        [](Dossier_Test& p, Ecrans& e, quint16) {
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
                          Annuaire_Test::Reglages_Definit(Port_Ferme());
                          return Commande(p, "inconnu@cabinet.fr");
                        },
                        Issue_Envoi::Annuaire_Injoignable,
                        {"LDAP : Connection impossible.", Introuvable},
                        {},
                        {},
                        ""},
                    Cas{"HeaderAbandoned",
                        [](Dossier_Test& p, Ecrans& e, quint16) {
                          Indexe(p);
                          Opt_Sauve(Fichier_Options(), "HPrim Entete", "Oui");
                          e.Entete.reset();
                          return Commande(p, "dr@cabinet.fr");
                        },
                        Issue_Envoi::Abandonne,
                        {},
                        {},
                        {},
                        ""},
                    // Without a command file the workflow waits after its first caption, and after
                    // a failure, so that a person can read them.
                    Cas{"SendingFailedWithoutCommandFile",
                        [](Dossier_Test& p, Ecrans& e, quint16) {
                          Indexe(p);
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
    annuaire = std::make_unique<Annuaire_Test>(std::vector<Personne_Test>{
        {"Dr Annuaire",
         "médecin",
         "annu@cabinet.fr",
         {Certificat("annu", "/CN=Dr Annuaire/O=Test", "annu@cabinet.fr").Der}}});
  }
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
  EXPECT_EQ(ecrans.Legendes, (std::vector<std::string>{"Recherche dans votre annuaire perso ...",
                                                       "Recherche dans l'annuaire du GIP-CPS ...",
                                                       "Le certificat a été trouvé ..."}));
  EXPECT_EQ(ecrans.Reponses,
            std::vector<std::string>{"Le Fichier a été envoyé avec succès à Dr Annuaire"});
  ASSERT_EQ(Index_Cherche("annu@cabinet.fr").size(), 1u);
  Carnet_Lignes carnet;
  ASSERT_TRUE(Carnet_Lit(carnet));
  ASSERT_EQ(carnet.Taille(), 1u);
  EXPECT_EQ(carnet.Lignes()[0], "Dr Annuaire#annu@cabinet.fr");
  ASSERT_EQ(serveur.Messages().size(), 1u);
  const std::string clair =
      Smime_Dechiffre(serveur.Messages()[0].Contenu,
                      Certificat("annu", "/CN=Dr Annuaire/O=Test", "annu@cabinet.fr"));
  EXPECT_NE(clair.find("filename=\"Tulm999-res.hpr\""), std::string::npos);
}

TEST_F(Deroulement_Annuaire, NobodyFound) {
  Annuaire_Test::Reglages_Definit(annuaire->Port());
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "personne@cabinet.fr")));
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Personne_Trouvee);
  EXPECT_EQ(ecrans.Reponses,
            (std::vector<std::string>{"LDAP : Aucun resultat trouvé.", Introuvable}));
  EXPECT_EQ(ecrans.Legendes.back(), "Le certificat n'a pas été trouvé ...");
}

// ---- Two records for one address: the last one in the index's order is the recipient --------

TEST_F(Deroulement, CollationPicksTheLastRecordWhateverTheLocale) {
  Serveur_Aiosmtpd serveur;
  Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(serveur.Port()));
  // Under a C locale a plain comparison puts "Émile" after "Zoé"; in French it comes first.
  const auto& emile = Certificat("emile", "/CN=Émile Martin/O=Test", "cabinet@martin.fr");
  const auto& zoe = Certificat("zoe", "/CN=Zoé Martin/O=Test", "cabinet@martin.fr");
  Fichier_Ecrit(Dossier_Certificats() + "emile.cer", Fichier_Lit(emile.Pem));
  Fichier_Ecrit(Dossier_Certificats() + "zoe.cer", Fichier_Lit(zoe.Pem));
  Index_Actualise();
  ASSERT_TRUE(deroulement.Commande_Prend(Commande(programme, "cabinet@martin.fr")));
  Compte_Charge(deroulement.Compte);
  EXPECT_EQ(deroulement.Lance(), Issue_Envoi::Envoye);
  EXPECT_EQ(deroulement.Destinataire().Dest_Identite, "Zoé Martin");
  EXPECT_EQ(ecrans.Reponses,
            std::vector<std::string>{"Le Fichier a été envoyé avec succès à Zoé Martin"});
  ASSERT_EQ(serveur.Messages().size(), 1u);
  EXPECT_NO_THROW(Smime_Dechiffre(serveur.Messages()[0].Contenu, zoe));
  // Both enter the address book.
  Carnet_Lignes carnet;
  ASSERT_TRUE(Carnet_Lit(carnet));
  EXPECT_EQ(carnet.Taille(), 2u);
}

}  // namespace
