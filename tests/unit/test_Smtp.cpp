// The SMTP dialogue: the main path against a real server (aiosmtpd), the faults against a
// scripted one.
#include "mail/Smtp.h"

#include "Serveur_Smtp.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

const std::vector<std::string> Entetes = {"From: a@labo.fr", "Subject: essai", "To: b@cabinet.fr",
                                          "Date: Thu, 1 Mar 2007 10:20:30 +0100"};
const std::string Tete =
    "From: a@labo.fr\r\nSubject: essai\r\nTo: b@cabinet.fr\r\n"
    "Date: Thu, 1 Mar 2007 10:20:30 +0100\r\n\r\n";

Smtp_Serveur Serveur(quint16 port, int delai = 30000) {
  Smtp_Serveur serveur;
  serveur.Hote = "127.0.0.1";
  serveur.Port = port;
  serveur.Delai_Reponse = delai;
  serveur.Nom_Local = "poste";
  return serveur;
}

bool Envoie(quint16 port, const std::string& corps, const Smtp_Progression& progression = {},
            int delai = 30000) {
  return Smtp_Envoie(Serveur(port, delai), "a@labo.fr", "b@cabinet.fr", Entetes, corps,
                     progression);
}

// ---- A real server ----------------------------------------------------------------------------

TEST(Smtp_Reel, MessageArrivesLineByLineWithDotsKept) {
  Serveur_Aiosmtpd serveur;
  // Lines that begin with "." would end the data or lose their dot without the extra one.
  ASSERT_TRUE(Envoie(serveur.Port(), ".\r\n.x\n..y\rmilieu\r\n\r\nfin"));
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].Contenu, Tete + ".\r\n.x\r\n..y\r\nmilieu\r\n\r\nfin\r\n");
  EXPECT_EQ(recus[0].Mail_From, "a@labo.fr");
  EXPECT_EQ(recus[0].Rcpt_Tos, std::vector<std::string>{"b@cabinet.fr"});
  // EHLO answered 250: no HELO; no AUTH whatever the server offers.
  const std::vector<std::string> commandes = {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>",
                                              "RCPT TO:<b@cabinet.fr>", "DATA"};
  EXPECT_EQ(recus[0].Commandes, commandes);
}

// Without a name of its own the client announces the machine's qualified name, or the address
// literal of its end of the connection; the addresses go out quoted where they need it.
TEST(Smtp_Reel, DefaultNameAndQuotedAddresses) {
  Serveur_Aiosmtpd serveur;
  Smtp_Serveur reglages = Serveur(serveur.Port());
  reglages.Nom_Local.clear();
  ASSERT_TRUE(Smtp_Envoie(reglages, "labo central@labo.fr", "p(1)@cabinet.fr", Entetes, "x"));
  ASSERT_EQ(serveur.Messages().size(), 1u);
  const std::string nom = Nom_Machine().empty() ? "[127.0.0.1]" : Nom_Machine();
  const std::vector<std::string> commandes = {"EHLO " + nom, "RSET",
                                              "MAIL FROM:<\"labo central\"@labo.fr>",
                                              "RCPT TO:<\"p(1)\"@cabinet.fr>", "DATA"};
  EXPECT_EQ(serveur.Messages()[0].Commandes, commandes);
}

TEST(Smtp_Reel, EmptyBodyEndsRightAfterTheHeader) {
  Serveur_Aiosmtpd serveur;
  ASSERT_TRUE(Envoie(serveur.Port(), ""));
  ASSERT_EQ(serveur.Messages().size(), 1u);
  EXPECT_EQ(serveur.Messages()[0].Contenu, Tete);
}

// The gauge: one maximum (the whole message as written), body bytes rising to the body's size,
// then the end before the final ".".
TEST(Smtp_Reel, ProgressFollowsTheBodyBytes) {
  Serveur_Aiosmtpd serveur;
  std::string corps;
  for (int i = 0; i < 40000; ++i)
    corps += ".ligne " + std::to_string(i) + " de corps assez longue\r\n";
  std::vector<std::pair<char, qint64>> evenements;
  Smtp_Progression progression;
  progression.Debut = [&](qint64 n) { evenements.push_back({'D', n}); };
  progression.Avance = [&](qint64 n) { evenements.push_back({'A', n}); };
  progression.Fin = [&] { evenements.push_back({'F', 0}); };
  ASSERT_TRUE(Envoie(serveur.Port(), corps, progression));

  const qint64 corps_envoye = static_cast<qint64>(corps.size()) + 40000;  // one dot a line
  ASSERT_GE(evenements.size(), 4u);
  EXPECT_EQ(evenements.front(),
            std::make_pair('D', static_cast<qint64>(Tete.size()) + corps_envoye + 3));
  EXPECT_EQ(evenements.back().first, 'F');
  qint64 precedent = 0;
  for (std::size_t i = 1; i + 1 < evenements.size(); ++i) {
    EXPECT_EQ(evenements[i].first, 'A');
    EXPECT_GT(evenements[i].second, precedent);
    precedent = evenements[i].second;
  }
  EXPECT_EQ(precedent, corps_envoye);
  ASSERT_EQ(serveur.Messages().size(), 1u);
  EXPECT_EQ(serveur.Messages()[0].Contenu, Tete + corps);
}

// ---- Faults, with a scripted server
// --------------------------------------------------------------

struct Cas_Faute {
  const char* Nom;
  Serveur_Smtp::Scenario Scenario;
  bool Envoye;
  std::vector<std::string> Commandes;
};

const std::vector<std::string> Jusqu_A_Data = {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>",
                                               "RCPT TO:<b@cabinet.fr>", "DATA"};
std::vector<std::string> Puis(std::vector<std::string> debut, std::vector<std::string> suite) {
  debut.insert(debut.end(), suite.begin(), suite.end());
  return debut;
}

class Smtp_Faute : public testing::TestWithParam<Cas_Faute> {};

TEST_P(Smtp_Faute, Dialogue) {
  Serveur_Smtp serveur(GetParam().Scenario);
  std::string corps = "corps\r\n";
  if (GetParam().Scenario.Coupe_Pendant_Donnees)
    for (int i = 0; i < 200000; ++i) corps += "une ligne de corps que le serveur ne lira pas\r\n";
  EXPECT_EQ(Envoie(serveur.Port(), corps, {}, 1000), GetParam().Envoye);
  EXPECT_EQ(serveur.Commandes(), GetParam().Commandes);
}

using S = Serveur_Smtp::Scenario;

INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Faute,
    testing::Values(
        Cas_Faute{"GreetingOtherThan220", S{"554 pas de service", {}, false}, false, {"QUIT"}},
        Cas_Faute{"EhloRefusedHeloFollows",
                  S{"220 ok", {{"EHLO", "502 inconnu"}}, false},
                  true,
                  {"EHLO poste", "HELO poste", "RSET", "MAIL FROM:<a@labo.fr>",
                   "RCPT TO:<b@cabinet.fr>", "DATA", "QUIT"}},
        Cas_Faute{"EhloAndHeloRefused",
                  S{"220 ok", {{"EHLO", "500 non"}, {"HELO", "501 non"}}, false},
                  false,
                  {"EHLO poste", "HELO poste", "QUIT"}},
        Cas_Faute{
            "MultiLineEhloOfferingAuth",
            S{"220-bienvenue\r\n220 ok",
              {{"EHLO", "250-scripte\r\n250-AUTH LOGIN PLAIN\r\n250-AUTH=LOGIN\r\n250 8BITMIME"}},
              false},
            true, Puis(Jusqu_A_Data, {"QUIT"})},
        Cas_Faute{"RsetRefusedMailGoesOn", S{"220 ok", {{"RSET", "500 non"}}, false}, true,
                  Puis(Jusqu_A_Data, {"QUIT"})},
        Cas_Faute{"Rcpt251Accepted", S{"220 ok", {{"RCPT", "251 transmis"}}, false}, true,
                  Puis(Jusqu_A_Data, {"QUIT"})},
        Cas_Faute{"MailRefused",
                  S{"220 ok", {{"MAIL", "550 refus"}}, false},
                  false,
                  {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "QUIT"}},
        Cas_Faute{
            "RcptRefused",
            S{"220 ok", {{"RCPT", "550 inconnu"}}, false},
            false,
            {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "RCPT TO:<b@cabinet.fr>", "QUIT"}},
        Cas_Faute{"DataRefused", S{"220 ok", {{"DATA", "554 non"}}, false}, false,
                  Puis(Jusqu_A_Data, {"QUIT"})},
        Cas_Faute{"FinalDotRefused", S{"220 ok", {{".", "552 trop gros"}}, false}, false,
                  Puis(Jusqu_A_Data, {"QUIT"})},
        Cas_Faute{"ClosedDuringData", S{"220 ok", {}, true}, false, Jusqu_A_Data},
        Cas_Faute{"ReplyNeverComes",
                  S{"220 ok", {{"MAIL", Serveur_Smtp::Silence}}, false},
                  false,
                  {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "QUIT"}},
        Cas_Faute{"GreetingNeverComes", S{Serveur_Smtp::Silence, {}, false}, false, {"QUIT"}},
        Cas_Faute{"ClosedInsteadOfReply",
                  S{"220 ok", {{"RCPT", Serveur_Smtp::Coupe}}, false},
                  false,
                  {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "RCPT TO:<b@cabinet.fr>"}}),
    [](const testing::TestParamInfo<Cas_Faute>& info) { return info.param.Nom; });

// The data of a refused final "." went whole; the server saw it unstuffed as sent.
TEST(Smtp_Faute, DataPhaseBytesAsSent) {
  Serveur_Smtp serveur(S{"220 ok", {{".", "552 trop gros"}}, false});
  EXPECT_FALSE(Envoie(serveur.Port(), ".a\r\nb"));
  EXPECT_EQ(serveur.Donnees(), Tete + "..a\r\nb\r\n");
}

// A line break in an address or a header line would smuggle in commands of its own: nothing is
// sent, not even a connection.
struct Cas_Injection {
  const char* Nom;
  std::string Expediteur, Destinataire, Entete;
};

class Smtp_Injection : public testing::TestWithParam<Cas_Injection> {};

TEST_P(Smtp_Injection, RefusedBeforeConnecting) {
  Serveur_Smtp serveur(S{});
  EXPECT_FALSE(Smtp_Envoie(Serveur(serveur.Port()), GetParam().Expediteur, GetParam().Destinataire,
                           {"Subject: x", GetParam().Entete}, "corps"));
  EXPECT_EQ(serveur.Connexions(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Injection,
    testing::Values(Cas_Injection{"SenderWithCrLf", "a@labo.fr>\r\nRCPT TO:<c@ailleurs.fr",
                                  "b@cabinet.fr", "X: y"},
                    Cas_Injection{"RecipientWithLf", "a@labo.fr", "b@cabinet.fr>\nDATA", "X: y"},
                    Cas_Injection{"HeaderWithCr", "a@labo.fr", "b@cabinet.fr", "X: y\r.\r"}),
    [](const testing::TestParamInfo<Cas_Injection>& info) { return info.param.Nom; });

// ---- The name announced ---------------------------------------------------------------------

struct Cas_Nom {
  const char* Nom;
  std::string Texte;
  bool Qualifie;
};

class Nom : public testing::TestWithParam<Cas_Nom> {};

TEST_P(Nom, Qualifie) { EXPECT_EQ(Nom_Qualifie(GetParam().Texte), GetParam().Qualifie); }

INSTANTIATE_TEST_SUITE_P(Noms, Nom,
                         testing::Values(Cas_Nom{"TwoLabels", "poste.labo-central.fr", true},
                                         Cas_Nom{"DigitsInLabels", "p1.2labo.fr", true},
                                         Cas_Nom{"ShortName", "poste", false},
                                         Cas_Nom{"Empty", "", false},
                                         Cas_Nom{"TrailingDot", "poste.labo.", false},
                                         Cas_Nom{"EmptyLabel", "poste..fr", false},
                                         Cas_Nom{"HyphenAtLabelEdge", "poste.-labo.fr", false},
                                         Cas_Nom{"Underscore", "poste_1.labo.fr", false},
                                         Cas_Nom{"Ipv4", "127.0.0.1", false},
                                         Cas_Nom{"UnderLocalhost", "poste.localhost", false},
                                         Cas_Nom{"UnderLocaldomain", "poste.LocalDomain", false},
                                         Cas_Nom{"LabelOf64", std::string(64, 'a') + ".fr", false},
                                         Cas_Nom{"LabelOf63", std::string(63, 'a') + ".fr", true}),
                         [](const testing::TestParamInfo<Cas_Nom>& info) {
                           return info.param.Nom;
                         });

TEST(Nom, MachineNameIsQualifiedOrEmpty) {
  EXPECT_TRUE(Nom_Machine().empty() || Nom_Qualifie(Nom_Machine())) << Nom_Machine();
}

TEST(Nom, AddressLiterals) {
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("127.0.0.1"))), "[127.0.0.1]");
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("::ffff:127.0.0.1"))), "[127.0.0.1]");
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("::1"))), "[IPv6:::1]");
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("fe80::1%1"))), "[IPv6:fe80::1]");
}

TEST(Smtp_Injoignable, UnresolvableNameAndRefusedConnection) {
  Smtp_Serveur nom_inconnu = Serveur(25);
  // Refused by the resolver's own syntax check, so no query leaves the machine.
  nom_inconnu.Hote = "nom..invalide";
  EXPECT_FALSE(Smtp_Envoie(nom_inconnu, "a@labo.fr", "b@cabinet.fr", Entetes, "x"));

  QTcpServer libre;
  ASSERT_TRUE(libre.listen(QHostAddress::LocalHost, 0));
  const quint16 port = libre.serverPort();
  libre.close();
  EXPECT_FALSE(Envoie(port, "x"));
}

}  // namespace
