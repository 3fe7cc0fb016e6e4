// The SMTP dialogue: the main paths against a real server (aiosmtpd, plain and over TLS with
// AUTH), the faults against a scripted one.
#include "mail/Nom_Machine.h"
#include "mail/Smtp.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Serveur_Smtp.h"
#include "util/MedOutil.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The header lines as the caller passes them, without line ends. Tete below is the same header as
// it must arrive, so a change to one needs the same change to the other.
const std::vector<std::string> Entetes = {"From: a@labo.fr", "Subject: essai", "To: b@cabinet.fr",
                                          "Date: Thu, 1 Mar 2007 10:20:30 +0100"};
// The header on the wire, each line ended by CR LF, then the empty line that separates it from the
// body. Expected contents and SIZE= values are computed from it.
const std::string Tete =
    "From: a@labo.fr\r\nSubject: essai\r\nTo: b@cabinet.fr\r\n"
    "Date: Thu, 1 Mar 2007 10:20:30 +0100\r\n\r\n";

// Settings for a server on this machine, with nothing set for security or account. The fixed local
// name makes the greeting predictable ("EHLO poste"). The delay is in milliseconds; 30 seconds is
// long enough that only the rows which shorten it are meant to run into it.
Smtp_Serveur Serveur(quint16 port, int delai = 30000) {
  Smtp_Serveur serveur;
  serveur.Hote = "127.0.0.1";
  serveur.Port = port;
  serveur.Delai_Reponse = delai;
  serveur.Nom_Local = "poste";
  return serveur;
}

// One sending with the fixed sender, recipient and header, so that a test varies just the port,
// the body, the progress callbacks or the delay.
Smtp_Resultat Envoie(quint16 port, const std::string& corps,
                     const Smtp_Progression& progression = {}, int delai = 30000) {
  return Smtp_Envoie(Serveur(port, delai), "a@labo.fr", "b@cabinet.fr", Entetes, corps,
                     progression);
}

// ---- A real server ----------------------------------------------------------------------------

TEST(Smtp_Reel, MessageArrivesLineByLineWithDotsKept) {
  Serveur_Aiosmtpd serveur;
  // Lines that begin with "." would end the data or lose their dot without the extra one.
  const Smtp_Resultat resultat = Envoie(serveur.Port(), ".\r\n.x\n..y\rmilieu\r\n\r\nfin");
  // The result converts to true when the message went out; the checks that follow would mean
  // nothing after a failure, so the test stops here.
  ASSERT_TRUE(resultat);
  EXPECT_EQ(resultat.Code, 250);
  EXPECT_EQ(resultat.Reponse, "250 Message accepted for delivery");
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  // Each kind of line end in the body, CR LF, lone LF or lone CR, arrives as CR LF, and the
  // unfinished last line "fin" gets one too. The dots added for the transfer are gone: "..y" was
  // written as "...y" and is back to two dots.
  EXPECT_EQ(recus[0].Contenu, Tete + ".\r\n.x\r\n..y\r\nmilieu\r\n\r\nfin\r\n");
  EXPECT_EQ(recus[0].Mail_From, "a@labo.fr");
  EXPECT_EQ(recus[0].Rcpt_Tos, std::vector<std::string>{"b@cabinet.fr"});
  // EHLO answered 250: no HELO; no AUTH whatever the server offers. SIZE= counts the message
  // as written: the header, the empty line and the body with its added dots.
  const std::string taille = std::to_string(
      Tete.size() + std::string("..\r\n..x\r\n...y\r\nmilieu\r\n\r\nfin\r\n").size());
  // The list kept with a message runs up to DATA, so the QUIT that follows the delivery is not
  // part of it.
  const std::vector<std::string> commandes = {"EHLO poste", "RSET",
                                              "MAIL FROM:<a@labo.fr> SIZE=" + taille,
                                              "RCPT TO:<b@cabinet.fr>", "DATA"};
  EXPECT_EQ(recus[0].Commandes, commandes);
}

// The body goes out in blocks of 256 KB: a line end that falls across two of them is still one
// line end, a lone CR one too, and a NUL byte still ends the body.
TEST(Smtp_Reel, LineEndsAcrossTheBodyBlocks) {
  Serveur_Aiosmtpd serveur;
  // 262144 bytes. This has to stay equal to the size of the client's own blocks: with another
  // value the line ends below would fall inside a block, and the test would pass without checking
  // the boundary.
  const std::size_t bloc = 256 * 1024;
  std::string lignes;
  while (lignes.size() + 100 < bloc) lignes += std::string(98, 'a') + "\r\n";
  // The loop stops at 262100 bytes, 2621 lines of 100; 43 letters then bring the text to 262143.
  // The first byte of each ending below is thus the last byte of the first block. The loop leaves
  // fewer than bloc bytes, so the subtraction cannot go below zero.
  lignes += std::string(bloc - 1 - lignes.size(), 'b');
  using namespace std::string_literals;
  // In turn: a CR LF cut in two, a lone CR as the block's last byte with a dot opening the next
  // block, an LF there with a lone CR closing the body, and a body that stops at its NUL. The s
  // suffix keeps the bytes after that NUL, "perdu", in the string given to the client, which must
  // not send them.
  for (const std::string& fin : {"\r\n.c\r\n"s, "\r.c\r\n"s, "\nc\r"s, "\r\nc\0perdu"s}) {
    const std::string corps = lignes + fin;
    ASSERT_TRUE(Envoie(serveur.Port(), corps));
    // The same server takes the four messages one after the other, so the newest is the last of
    // the list.
    const auto recus = serveur.Messages();
    ASSERT_FALSE(recus.empty());
    // The size printed on failure tells which ending was at fault: 6, 5, 3 or 9 bytes.
    EXPECT_EQ(recus.back().Contenu, Tete + Lignes_Normalise(corps)) << fin.size();
  }
}

// Without a name of its own the client announces the machine's qualified name, or the address
// literal of its end of the connection; the addresses go out quoted where they need it.
TEST(Smtp_Reel, DefaultNameAndQuotedAddresses) {
  Serveur_Aiosmtpd serveur;
  Smtp_Serveur reglages = Serveur(serveur.Port());
  // Without this the fixed name "poste" would be announced and the default never tried.
  reglages.Nom_Local.clear();
  ASSERT_TRUE(Smtp_Envoie(reglages, "labo central@labo.fr", "p(1)@cabinet.fr", Entetes, "x"));
  ASSERT_EQ(serveur.Messages().size(), 1u);
  // What is right depends on the machine that runs the test: its qualified name if it has one,
  // else the address literal of the loopback connection.
  const std::string nom = Nom_Machine().empty() ? "[127.0.0.1]" : Nom_Machine();
  const std::string taille = std::to_string(Tete.size() + std::string("x\r\n").size());
  // A space or a parenthesis may not stand bare before the "@" of an SMTP address, so that part
  // goes out between quotes; the domain is left as it is.
  const std::vector<std::string> commandes = {"EHLO " + nom, "RSET",
                                              "MAIL FROM:<\"labo central\"@labo.fr> SIZE=" + taille,
                                              "RCPT TO:<\"p(1)\"@cabinet.fr>", "DATA"};
  EXPECT_EQ(serveur.Messages()[0].Commandes, commandes);
}

// A body that is not empty gets a final CR LF when it lacks one; an empty body must not, or the
// message would gain a blank line. The content received is therefore the header and its separating
// line, nothing more.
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
  // Well over a megabyte, so the body needs several blocks and the gauge has steps to show. Each
  // line begins with a dot, which makes the bytes written differ from the body's own size.
  for (int i = 0; i < 40000; ++i)
    corps += ".ligne " + std::to_string(i) + " de corps assez longue\r\n";
  // The callbacks are written down as pairs in the order they come: 'D' with the maximum, 'A' with
  // the body bytes so far, 'F' with a filler 0.
  std::vector<std::pair<char, qint64>> evenements;
  Smtp_Progression progression;
  progression.Debut = [&](qint64 n) { evenements.push_back({'D', n}); };
  progression.Avance = [&](qint64 n) { evenements.push_back({'A', n}); };
  progression.Fin = [&] { evenements.push_back({'F', 0}); };
  ASSERT_TRUE(Envoie(serveur.Port(), corps, progression));

  const qint64 corps_envoye = static_cast<qint64>(corps.size()) + 40000;  // one dot a line
  // The start, two advances and the end at least: a gauge that jumped once from nothing to the
  // whole body would not do. It also keeps front() and back() below off an empty list.
  ASSERT_GE(evenements.size(), 4u);
  // The maximum counts the header, the body with its added dots, and 3 bytes for the closing "."
  // with its CR LF.
  EXPECT_EQ(evenements.front(),
            std::make_pair('D', static_cast<qint64>(Tete.size()) + corps_envoye + 3));
  EXPECT_EQ(evenements.back().first, 'F');
  qint64 precedent = 0;
  // The first and last events are left out; those between must be advances, and strictly rising,
  // so a repeated value fails as much as a lower one.
  for (std::size_t i = 1; i + 1 < evenements.size(); ++i) {
    EXPECT_EQ(evenements[i].first, 'A');
    EXPECT_GT(evenements[i].second, precedent);
    precedent = evenements[i].second;
  }
  // The advances count body bytes alone, so the last one stays below the maximum by the header and
  // the 3 closing bytes.
  EXPECT_EQ(precedent, corps_envoye);
  ASSERT_EQ(serveur.Messages().size(), 1u);
  // The body already ends in CR LF, so no line end is added, and the server has taken the 40000
  // extra dots off again.
  EXPECT_EQ(serveur.Messages()[0].Contenu, Tete + corps);
}

// ---- Faults, with a scripted server
// --------------------------------------------------------------

struct Cas_Faute {
  const char* Nom;
  // The greeting, then the replies by command word, "." standing for the end of the data, then
  // whether the server cuts the connection during the data.
  Serveur_Smtp::Scenario Scenario;
  Smtp_Echec Echec;
  // The whole dialogue as the server saw it, compared exactly: a command too many fails the row as
  // much as a missing one.
  std::vector<std::string> Commandes;
  std::string Reponse = {};  // the deciding text, when the server's reply decided
  int Delai = 30000;         // the client's reply delay
};
void PrintTo(const Cas_Faute& cas, std::ostream* os) { *os << cas.Nom; }

// The dialogue of a message that reaches its data. MAIL FROM has no SIZE= here, unlike against
// aiosmtpd: SIZE= goes with a server that announces the extension.
const std::vector<std::string> Jusqu_A_Data = {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>",
                                               "RCPT TO:<b@cabinet.fr>", "DATA"};
// The first list comes in by value, so the commands are added to a copy and the shared
// Jusqu_A_Data stays as it is for the next row.
std::vector<std::string> Puis(std::vector<std::string> debut, std::vector<std::string> suite) {
  debut.insert(debut.end(), suite.begin(), suite.end());
  return debut;
}

class Smtp_Faute : public testing::TestWithParam<Cas_Faute> {};

TEST_P(Smtp_Faute, Dialogue) {
  Serveur_Smtp serveur(GetParam().Scenario);
  std::string corps = "corps\r\n";
  // About 9.4 MB (200000 lines of 47 bytes), so that the client is still writing when the server
  // cuts. A short body could be handed to the system whole before the cut, and the fault would
  // then show at another step.
  if (GetParam().Scenario.Coupe_Pendant_Donnees)
    for (int i = 0; i < 200000; ++i) corps += "une ligne de corps que le serveur ne lira pas\r\n";
  const Smtp_Resultat resultat = Envoie(serveur.Port(), corps, {}, GetParam().Delai);
  EXPECT_EQ(resultat.Echec, GetParam().Echec) << resultat.Reponse;
  // Rows without a text are those where the wording is left open; they still have to give some
  // text, as checked next.
  if (!GetParam().Reponse.empty()) {
    EXPECT_EQ(resultat.Reponse, GetParam().Reponse);
  }
  EXPECT_FALSE(resultat.Reponse.empty());
  EXPECT_EQ(serveur.Commandes(), GetParam().Commandes);
}

using S = Serveur_Smtp::Scenario;
// The reply delay of the rows that wait it out: what a silence costs each time.
constexpr int Delai_Court = 300;
// Short names for the rows below and for those of the TLS table further down.
constexpr Smtp_Echec Aucun = Smtp_Echec::Aucun, Temporaire = Smtp_Echec::Temporaire,
                     Permanent = Smtp_Echec::Permanent, Securite = Smtp_Echec::Securite;

// A 4xx reply gives Temporaire and a 5xx gives Permanent, as does anything that is not a reply;
// silence or a cut gives Temporaire. A reply of several lines is kept whole, joined by LF. A
// refused EHLO leads to HELO, whose reply then decides, while a refused RSET is ignored. QUIT
// closes the list even after a silence, but not after a cut, an endless reply or a line trickled
// past the delay. With SIZE 10 the header alone is too large, so MAIL is not sent.
INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Faute,
    testing::Values(
        Cas_Faute{"GreetingOtherThan220",
                  S{"554 pas de service"},
                  Permanent,
                  {"QUIT"},
                  "554 pas de service"},
        Cas_Faute{"EhloRefusedHeloFollows",
                  S{"220 ok", {{"EHLO", "502 inconnu"}}},
                  Aucun,
                  {"EHLO poste", "HELO poste", "RSET", "MAIL FROM:<a@labo.fr>",
                   "RCPT TO:<b@cabinet.fr>", "DATA", "QUIT"},
                  "250 ok"},
        Cas_Faute{"EhloAndHeloRefused",
                  S{"220 ok", {{"EHLO", "500 non"}, {"HELO", "501 non"}}},
                  Permanent,
                  {"EHLO poste", "HELO poste", "QUIT"},
                  "501 non"},
        Cas_Faute{"MultiLineEhloWithATinySizeRefusedBeforeMail",
                  S{"220-bienvenue\r\n220 ok",
                    {{"EHLO",
                      "250-scripte\r\n250-AUTH LOGIN PLAIN\r\n250-AUTH=LOGIN\r\n"
                      "250-STARTTLS\r\n250-SIZE 10\r\n250 8BITMIME"}}},
                  Permanent,
                  {"EHLO poste", "RSET", "QUIT"}},
        Cas_Faute{"RsetRefusedMailGoesOn", S{"220 ok", {{"RSET", "500 non"}}}, Aucun,
                  Puis(Jusqu_A_Data, {"QUIT"})},
        Cas_Faute{"Rcpt251Accepted", S{"220 ok", {{"RCPT", "251 transmis"}}}, Aucun,
                  Puis(Jusqu_A_Data, {"QUIT"})},
        Cas_Faute{"MailRefusedForNow",
                  S{"220 ok", {{"MAIL", "451-4.3.0 file pleine\r\n451 4.3.0 plus tard"}}},
                  Temporaire,
                  {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "QUIT"},
                  "451-4.3.0 file pleine\n451 4.3.0 plus tard"},
        Cas_Faute{"RcptRefused",
                  S{"220 ok", {{"RCPT", "550 inconnu"}}},
                  Permanent,
                  {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "RCPT TO:<b@cabinet.fr>", "QUIT"},
                  "550 inconnu"},
        Cas_Faute{"DataRefused", S{"220 ok", {{"DATA", "554 non"}}}, Permanent,
                  Puis(Jusqu_A_Data, {"QUIT"}), "554 non"},
        Cas_Faute{"FinalDotRefused", S{"220 ok", {{".", "552 trop gros"}}}, Permanent,
                  Puis(Jusqu_A_Data, {"QUIT"}), "552 trop gros"},
        Cas_Faute{"ClosedDuringData", S{"220 ok", {}, true}, Temporaire, Jusqu_A_Data},
        Cas_Faute{"ReplyNeverComes",
                  S{"220 ok", {{"MAIL", Serveur_Smtp::Silence}}},
                  Temporaire,
                  {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "QUIT"},
                  "Pas de réponse du serveur en 300 ms.",
                  Delai_Court},
        Cas_Faute{"GreetingNeverComes",
                  S{Serveur_Smtp::Silence},
                  Temporaire,
                  {"QUIT"},
                  "Pas de réponse du serveur en 300 ms.",
                  Delai_Court},
        Cas_Faute{"ClosedInsteadOfReply",
                  S{"220 ok", {{"RCPT", Serveur_Smtp::Coupe}}},
                  Temporaire,
                  {"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr>", "RCPT TO:<b@cabinet.fr>"}},
        Cas_Faute{
            "NotAReply", S{"220 ok", {{"EHLO", "bonjour"}}}, Permanent, {"EHLO poste", "QUIT"}},
        // A hostile server must not grow the client without end, nor keep it past the delay.
        Cas_Faute{"EndlessReplyLine",
                  S{"220 ok", {{"EHLO", Serveur_Smtp::Ligne_Sans_Fin}}},
                  Permanent,
                  {"EHLO poste"}},
        Cas_Faute{"EndlessMultiLineReply",
                  S{"220 ok", {{"EHLO", Serveur_Smtp::Reponse_Sans_Fin}}},
                  Permanent,
                  {"EHLO poste"}},
        Cas_Faute{"ReplyLineTrickledPastTheDelay",
                  S{"220 ok", {{"EHLO", Serveur_Smtp::Ligne_Lente}}},
                  Temporaire,
                  {"EHLO poste"},
                  "Pas de réponse du serveur en 300 ms.",
                  Delai_Court}),
    [](const testing::TestParamInfo<Cas_Faute>& info) { return info.param.Nom; });

// The data of a refused final "." went whole; the server saw it unstuffed as sent.
TEST(Smtp_Faute, DataPhaseBytesAsSent) {
  // The greeting and MAIL pass, and the refusal comes at the final ".", when the server already
  // holds the data.
  Serveur_Smtp serveur(S{"220 ok", {{".", "552 trop gros"}}, false});
  EXPECT_FALSE(Envoie(serveur.Port(), ".a\r\nb").Envoye());
  // Here the dots stay as they were on the wire: ".a" was written as "..a", and the last line "b"
  // got its CR LF.
  EXPECT_EQ(serveur.Donnees(), Tete + "..a\r\nb\r\n");
}

// A line break in an address or a header line would smuggle in commands of its own: nothing is
// sent, not even a connection.
struct Cas_Injection {
  const char* Nom;
  // One of the three holds the line break in each row and the other two are ordinary, so the
  // refusal can be laid to that one field.
  std::string Expediteur, Destinataire, Entete;
};
void PrintTo(const Cas_Injection& cas, std::ostream* os) { *os << cas.Nom; }

class Smtp_Injection : public testing::TestWithParam<Cas_Injection> {};

TEST_P(Smtp_Injection, RefusedBeforeConnecting) {
  // An empty scenario is enough, since the server is there to count connections and has no
  // dialogue to play.
  Serveur_Smtp serveur(S{});
  // The failure is Configuration, not Permanent: the input is at fault and no server had a say.
  EXPECT_EQ(Smtp_Envoie(Serveur(serveur.Port()), GetParam().Expediteur, GetParam().Destinataire,
                        {"Subject: x", GetParam().Entete}, "corps")
                .Echec,
            Smtp_Echec::Configuration);
  // Checking the result alone would not do: a client that connected first and refused afterwards
  // would give the same one.
  EXPECT_EQ(serveur.Connexions(), 0);
}

// The first row closes the "<" of MAIL FROM and goes on with a RCPT of its own. The other two use
// a lone LF and a lone CR: some servers take these for line ends too, so the check cannot look for
// CR LF alone.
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
  // Whether the name can be announced as it is in EHLO; when it cannot, the client falls back on
  // an address literal.
  bool Qualifie;
};
void PrintTo(const Cas_Nom& cas, std::ostream* os) { *os << cas.Nom; }

class Nom : public testing::TestWithParam<Cas_Nom> {};

TEST_P(Nom, Qualified) { EXPECT_EQ(Nom_Qualifie(GetParam().Texte), GetParam().Qualifie); }

// A qualified name has at least two labels of 1 to 63 letters, digits or hyphens, with no hyphen
// at a label's edge. A label may start with a digit ("2labo"), yet an IPv4 address is no name.
// Names under localhost or localdomain, in whatever letter case, say nothing outside the machine
// and are refused. The last two rows sit on either side of the limit: 64 fails, 63 passes.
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
  // Both outcomes are right, since the name depends on the machine. What must not happen is a
  // short name such as "poste" coming back, because the client would announce it.
  EXPECT_TRUE(Nom_Machine().empty() || Nom_Qualifie(Nom_Machine())) << Nom_Machine();
}

TEST(Nom, AddressLiterals) {
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("127.0.0.1"))), "[127.0.0.1]");
  // An IPv4 address mapped into IPv6, as a dual-stack socket reports it, is written as plain IPv4.
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("::ffff:127.0.0.1"))), "[127.0.0.1]");
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("::1"))), "[IPv6:::1]");
  // The "%1" names an interface of this machine; it means nothing to the server and has no place
  // in the literal, so it is dropped.
  EXPECT_EQ(Adresse_Litterale(QHostAddress(QStringLiteral("fe80::1%1"))), "[IPv6:fe80::1]");
}

TEST(Smtp_Injoignable, UnresolvableNameAndRefusedConnection) {
  // Port 25 is not contacted: the sending ends at the name, before there is an address to connect
  // to.
  Smtp_Serveur nom_inconnu = Serveur(25);
  // Refused by the resolver's own syntax check, so no query leaves the machine.
  nom_inconnu.Hote = "nom..invalide";
  const Smtp_Resultat inconnu = Smtp_Envoie(nom_inconnu, "a@labo.fr", "b@cabinet.fr", Entetes, "x");
  EXPECT_EQ(inconnu.Echec, Smtp_Echec::Hote_Inconnu);
  EXPECT_EQ(inconnu.Reponse,
            "Le nom du serveur SMTP \"nom..invalide\" est inconnu : vérifiez \"Smtp :\" du compte "
            "de messagerie.");

  // The system picks a free port, which is noted and closed again: a connection there finds nobody
  // listening and is refused, with no fixed port number that could be in use on some machine.
  QTcpServer libre;
  ASSERT_TRUE(libre.listen(QHostAddress::LocalHost, 0));
  const quint16 port = libre.serverPort();
  libre.close();
  const Smtp_Resultat refus = Envoie(port, "x");
  // An unknown name is told apart from a refused connection: the first points to the settings, the
  // second may pass if tried again later.
  EXPECT_EQ(refus.Echec, Smtp_Echec::Temporaire);
  // Just the start of the text is compared, with its address and port; the reason after the colon
  // is left open.
  EXPECT_NE(refus.Reponse.find("Connexion impossible à 127.0.0.1:" + std::to_string(port) + " : "),
            std::string::npos)
      << refus.Reponse;
}

// ---- TLS and AUTH ------------------------------------------------------------------------------

// The server's certificates, made once: the right one for 127.0.0.1, and three that must not
// pass.
struct Certificats_Serveur {
  // Keeps the folder of the certificate and key files on disk as long as this object lives; the
  // servers are given these files by path.
  QTemporaryDir Dossier;
  Certificat_Test Bon, Autre_Autorite, Autre_Nom, Expire, Cle_Faible, Signature_Faible;
  Certificats_Serveur() {
    const std::string d = Texte_Ansi(Dossier.path());
    Bon = Certificat_Serveur(d, "bon", "127.0.0.1");
    // The name and dates are good and only the issuer differs, so the refusal can come from the
    // authority alone. The rows below follow the same idea: one defect each, the rest as in Bon.
    Autre_Autorite = Certificat_Serveur(d, "autre_autorite", "127.0.0.1", 30, true);
    Autre_Nom = Certificat_Serveur(d, "autre_nom", "smtp.ailleurs.fr");
    // A negative number of days puts the end of validity in the past.
    Expire = Certificat_Serveur(d, "expire", "127.0.0.1", -1);
    Cle_Faible =
        Certificat_Serveur(d, "cle_faible", "127.0.0.1", 30, false, Faiblesse_Test::Cle_1024);
    Signature_Faible =
        Certificat_Serveur(d, "sha1", "127.0.0.1", 30, false, Faiblesse_Test::Signature_Sha1);
  }
};

// Built at the first call and kept until the program ends, so the certificates are made once and
// the references that the test rows hold on them stay valid.
const Certificats_Serveur& Certificats() {
  static const Certificats_Serveur certificats;
  return certificats;
}

// Given both to the server and to the client, and spelled out again inside the expected AUTH PLAIN
// texts with their length of 19; changing it means changing those too.
const char* const Passe = "passe-secrete";

// The loopback settings with an account and the test authority added. A test then spoils the one
// setting it is about, such as the password, the authorities' file or the delay.
Smtp_Serveur Serveur_Tls(quint16 port, Smtp_Securite securite, const std::string& passe = Passe) {
  Smtp_Serveur serveur = Serveur(port);
  serveur.Securite = securite;
  serveur.Fichier_AC = Autorite_Certificat();
  serveur.Utilisateur = "labo";
  serveur.Passe = passe;
  return serveur;
}

struct Cas_Auth {
  const char* Nom;
  Smtp_Securite Securite;
  // Makes the client take the other mechanism: with both on offer it uses PLAIN.
  bool Login_Seul;  // the server offers LOGIN, not PLAIN
  bool Bon_Passe;
};
void PrintTo(const Cas_Auth& cas, std::ostream* os) { *os << cas.Nom; }

class Smtp_Auth : public testing::TestWithParam<Cas_Auth> {};

// aiosmtpd over TLS, demanding AUTH before MAIL: the right password sends, the wrong one is
// refused with the server's reply; either way the password travelled over TLS only.
TEST_P(Smtp_Auth, OverTlsOnly) {
  const Cas_Auth& cas = GetParam();
  // With Ssl the connection is encrypted from its first byte; otherwise it starts in clear and
  // STARTTLS switches it over.
  const bool ssl = cas.Securite == Smtp_Securite::Ssl;
  QStringList options = Options_Tls(Certificats().Bon);
  options << (ssl ? "--ssl" : "--starttls") << "--user"
          << "labo"
          << "--password" << Passe;
  if (cas.Login_Seul) options << "--only-login";
  Serveur_Aiosmtpd serveur(options);
  const Smtp_Resultat resultat =
      Smtp_Envoie(Serveur_Tls(serveur.Port(), cas.Securite, cas.Bon_Passe ? Passe : "faux"),
                  "a@labo.fr", "b@cabinet.fr", Entetes, "corps\r\n");

  const auto essais = serveur.Authentifications();
  // One attempt and no more: a refusal is not followed by a second try or by another mechanism,
  // which could lock an account.
  ASSERT_EQ(essais.size(), 1u);
  EXPECT_EQ(essais[0]["mechanism"].toString(), cas.Login_Seul ? "LOGIN" : "PLAIN");
  EXPECT_EQ(essais[0]["login"].toString(), "labo");
  EXPECT_EQ(essais[0]["password"].toString(), cas.Bon_Passe ? Passe : "faux");
  EXPECT_TRUE(essais[0]["tls"].toBool());
  if (!cas.Bon_Passe) {
    EXPECT_EQ(resultat.Echec, Smtp_Echec::Securite);
    EXPECT_EQ(resultat.Code, 535);
    // The client's own advice comes first and the server's reply follows on a line of its own, so
    // the user sees both.
    EXPECT_NE(resultat.Reponse.find("mot de passe du compte de messagerie.\n535 "),
              std::string::npos)
        << resultat.Reponse;
    EXPECT_TRUE(serveur.Messages().empty());
    // Nothing was delivered, so the checks on the message below do not apply.
    return;
  }
  ASSERT_TRUE(resultat) << resultat.Reponse;
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].Contenu, Tete + "corps\r\n");
  std::vector<std::string> attendues = {"EHLO poste"};
  // What a server says before the handshake was not protected, so its offers are asked for again:
  // a second EHLO follows STARTTLS. With Ssl the one EHLO is already inside TLS.
  if (!ssl) attendues.insert(attendues.end(), {"STARTTLS", "EHLO poste"});
  // PLAIN sends an empty identity, the user and the password, each of the last two after a NUL: 1
  // + 4 + 1 + 13 = 19 bytes. The length has to be given because the text starts with a NUL. With
  // LOGIN the user and password follow the command as answers, which this list does not show.
  attendues.push_back(cas.Login_Seul
                          ? "AUTH LOGIN"
                          : "AUTH PLAIN " +
                                QByteArray("\0labo\0passe-secrete", 19).toBase64().toStdString());
  // 7 is the size of "corps\r\n", which begins with no dot and already has its line end.
  const std::string mail = "MAIL FROM:<a@labo.fr> SIZE=" + std::to_string(Tete.size() + 7);
  attendues.insert(attendues.end(), {"RSET", mail, "RCPT TO:<b@cabinet.fr>", "DATA"});
  EXPECT_EQ(recus[0].Commandes, attendues);
}

// Both ways into TLS with both mechanisms, then one wrong password for each mechanism, since PLAIN
// and LOGIN meet the refusal at different points of their exchange.
INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Auth,
    testing::Values(Cas_Auth{"StartTlsPlain", Smtp_Securite::Starttls, false, true},
                    Cas_Auth{"StartTlsLogin", Smtp_Securite::Starttls, true, true},
                    Cas_Auth{"SslPlain", Smtp_Securite::Ssl, false, true},
                    Cas_Auth{"SslLogin", Smtp_Securite::Ssl, true, true},
                    Cas_Auth{"StartTlsPlainWrongPassword", Smtp_Securite::Starttls, false, false},
                    Cas_Auth{"SslLoginWrongPassword", Smtp_Securite::Ssl, true, false}),
    [](const testing::TestParamInfo<Cas_Auth>& info) { return info.param.Nom; });

// A server that offers AUTH in clear gets none from the plain mode; the size it announces is
// used as in every mode.
TEST(Smtp_Auth_Clair, PlainModeNeverAuthenticates) {
  // The server both offers AUTH without TLS and knows the account, so a client willing to
  // authenticate would succeed and be caught by the next checks.
  Serveur_Aiosmtpd serveur(
      {"--user", "labo", "--password", Passe, "--auth-in-clear", "--size-limit", "100000"});
  // The user name and password are set on purpose: the missing AUTH then comes from the mode, not
  // from an account without a password.
  Smtp_Serveur clair = Serveur_Tls(serveur.Port(), Smtp_Securite::Aucune);
  ASSERT_TRUE(Smtp_Envoie(clair, "a@labo.fr", "b@cabinet.fr", Entetes, "corps"));
  EXPECT_TRUE(serveur.Authentifications().empty());
  ASSERT_EQ(serveur.Messages().size(), 1u);
  // The body has no line end here; the CR LF that the client adds brings its 5 bytes to 7.
  const std::string taille = std::to_string(Tete.size() + 7);
  EXPECT_EQ(serveur.Messages()[0].Commandes,
            (std::vector<std::string>{"EHLO poste", "RSET", "MAIL FROM:<a@labo.fr> SIZE=" + taille,
                                      "RCPT TO:<b@cabinet.fr>", "DATA"}));
}

struct Cas_Sans_Auth {
  const char* Nom;
  bool Si_Offerte;  // "Smtp Authentification" "Si offerte"
};
void PrintTo(const Cas_Sans_Auth& cas, std::ostream* os) { *os << cas.Nom; }

class Smtp_Sans_Auth : public testing::TestWithParam<Cas_Sans_Auth> {};

// aiosmtpd with STARTTLS and no authenticator, for an account with a password: the sending
// stops before MAIL, unless the settings let it go unauthenticated.
TEST_P(Smtp_Sans_Auth, PasswordWithoutAuthOffered) {
  Serveur_Aiosmtpd serveur(Options_Tls(Certificats().Bon) << "--starttls"
                                                          << "--no-auth");
  Smtp_Serveur client = Serveur_Tls(serveur.Port(), Smtp_Securite::Starttls);
  client.Auth_Si_Offerte = GetParam().Si_Offerte;
  const Smtp_Resultat resultat =
      Smtp_Envoie(client, "a@labo.fr", "b@cabinet.fr", Entetes, "corps\r\n");
  // By default the missing offer is an error: going on would send without the authentication that
  // the account's password asks for. The message names the setting that allows it.
  if (!GetParam().Si_Offerte) {
    EXPECT_EQ(resultat.Echec, Smtp_Echec::Securite);
    EXPECT_EQ(resultat.Reponse,
              "Le serveur n'offre aucune authentification (AUTH) : le mot de passe du compte ne "
              "peut servir. Pour envoyer sans authentification, réglez \"Smtp Authentification\" "
              "à \"Si offerte\".");
    EXPECT_TRUE(serveur.Messages().empty());
    return;
  }
  ASSERT_TRUE(resultat) << resultat.Reponse;
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].Contenu, Tete + "corps\r\n");
  // After "EHLO poste" and "STARTTLS" at 0 and 1, the second EHLO is followed directly by RSET: no
  // AUTH was tried in between.
  EXPECT_EQ(recus[0].Commandes[2], "EHLO poste");
  EXPECT_EQ(recus[0].Commandes[3], "RSET");
  EXPECT_TRUE(serveur.Authentifications().empty());
}

INSTANTIATE_TEST_SUITE_P(Cas, Smtp_Sans_Auth,
                         testing::Values(Cas_Sans_Auth{"Required", false},
                                         Cas_Sans_Auth{"IfOffered", true}),
                         [](const testing::TestParamInfo<Cas_Sans_Auth>& info) {
                           return info.param.Nom;
                         });

struct Cas_Mode {
  const char* Nom;
  Smtp_Securite Securite;
};
void PrintTo(const Cas_Mode& cas, std::ostream* os) { *os << cas.Nom; }

class Smtp_Taille : public testing::TestWithParam<Cas_Mode> {};

// SIZE announced, with or without TLS: a larger message stays here, with both sizes said.
TEST_P(Smtp_Taille, LargerThanAnnouncedIsNotSent) {
  // A limit of 10000 bytes, which the body built below, 20 lines of 1002 bytes or 20040 in all,
  // passes about twice over.
  QStringList options = {"--size-limit", "10000"};
  if (GetParam().Securite != Smtp_Securite::Aucune) options << Options_Tls(Certificats().Bon);
  Serveur_Aiosmtpd serveur(options);
  std::string corps;
  for (int i = 0; i < 20; ++i) corps += std::string(1000, 'x') + "\r\n";
  Smtp_Serveur client = Serveur_Tls(serveur.Port(), GetParam().Securite);
  // This server has no account. With a password left in, the StartTls row would stop for want of
  // AUTH before the size was ever compared.
  client.Passe.clear();
  const Smtp_Resultat resultat = Smtp_Envoie(client, "a@labo.fr", "b@cabinet.fr", Entetes, corps);
  // Permanent, because the same message would be too large at the next try as well.
  EXPECT_EQ(resultat.Echec, Smtp_Echec::Permanent);
  EXPECT_EQ(resultat.Reponse,
            "Message trop volumineux pour le serveur : 20 Ko, pour 10 Ko au plus.");
  EXPECT_TRUE(serveur.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, Smtp_Taille,
                         testing::Values(Cas_Mode{"Plain", Smtp_Securite::Aucune},
                                         Cas_Mode{"StartTls", Smtp_Securite::Starttls}),
                         [](const testing::TestParamInfo<Cas_Mode>& info) {
                           return info.param.Nom;
                         });

// The check compares a message's size bound with the limit before MAIL FROM.
TEST(Smtp_Sonde_Taille, ABoundOverTheLimitFailsTheCheck) {
  Serveur_Aiosmtpd serveur({"--size-limit", "30000"});
  Smtp_Serveur client = Serveur_Tls(serveur.Port(), Smtp_Securite::Aucune);
  // Runs the whole check and keeps its last step, the one that tells how it ended.
  const auto dernier = [&](qint64 taille) {
    return Smtp_Sonde(client, "a@labo.fr", "b@cabinet.fr", taille).back();
  };
  // 46168 bytes against a limit of 30000: the check stops at the size step, which therefore comes
  // last.
  const Smtp_Etape refus = dernier(46168);
  EXPECT_EQ(refus.Echec, Smtp_Echec::Permanent);
  // The step puts its own title before the very text that a real sending gives, so both speak of
  // the limit in the same words.
  EXPECT_EQ(refus.Texte,
            "Taille maximale annoncée (SIZE) : Message trop volumineux pour le "
            "serveur : 46 Ko, pour 30 Ko au plus.");
  const std::vector<Smtp_Etape> etapes = Smtp_Sonde(client, "a@labo.fr", "b@cabinet.fr", 20000);
  // Searched for anywhere in the list, so that steps added before or after it do not break the
  // test.
  EXPECT_TRUE(std::any_of(etapes.begin(), etapes.end(), [](const Smtp_Etape& e) {
    return e.Texte == "Taille maximale annoncée (SIZE) : 30 Ko, pour un message de 20 Ko au plus";
  }));
  EXPECT_EQ(etapes.back().Echec, Smtp_Echec::Aucun);
  // Neither run of the check may leave a message behind, not even the one that passes.
  EXPECT_TRUE(serveur.Messages().empty());
}

struct Cas_Tls {
  const char* Nom;
  Smtp_Securite Securite;
  // The greeting, the replies and, for a server that can complete a handshake, its certificate and
  // key.
  S Scenario;
  Smtp_Echec Echec;
  std::string Debut_Reponse;               // how the deciding text starts
  std::vector<std::string> Commandes;      // the first commands the server saw
  bool Sans_Autorites = false;             // trusts the system's authorities alone
  std::vector<std::string> Contient = {};  // further texts the deciding text holds
  int Delai = 30000;                       // the client's reply delay
};
void PrintTo(const Cas_Tls& cas, std::ostream* os) { *os << cas.Nom; }

// AUTH is offered before TLS on purpose: a client that took it up there would show its password in
// clear, and the test would see the command.
const std::string Ehlo_Starttls = "250-scripte\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS";

// A scripted server able to finish a TLS handshake with the given certificate, either from the
// start or after STARTTLS.
S Tls(const Certificat_Test& certificat, std::map<std::string, std::string> reponses,
      bool ssl = false) {
  // emplace leaves a key that is already there alone, so a row can bring its own STARTTLS reply;
  // the one with bytes after "220 go" depends on it.
  reponses.emplace("STARTTLS", "220 go");
  S scenario{"220 scripte", std::move(reponses)};
  scenario.Certificat = certificat.Pem;
  scenario.Cle = certificat.Cle;
  scenario.Ssl = ssl;
  return scenario;
}

class Smtp_Tls_Faute : public testing::TestWithParam<Cas_Tls> {};

// Every refusal ends the sending before anything of the account or the message went out.
TEST_P(Smtp_Tls_Faute, NothingOfTheAccountLeaves) {
  const Cas_Tls& cas = GetParam();
  Serveur_Smtp serveur(cas.Scenario);
  Smtp_Serveur client = Serveur_Tls(serveur.Port(), cas.Securite);
  // An empty path means the system's authorities, which do not know the test one: a good
  // certificate is then refused for its issuer.
  if (cas.Sans_Autorites) client.Fichier_AC.clear();
  client.Delai_Reponse = cas.Delai;
  const Smtp_Resultat resultat = Smtp_Envoie(client, "a@labo.fr", "b@cabinet.fr", Entetes, "corps");
  EXPECT_EQ(resultat.Echec, cas.Echec) << resultat.Reponse;
  // The start alone is compared because the rest holds details that change, such as the
  // certificate's dates.
  EXPECT_EQ(resultat.Reponse.substr(0, cas.Debut_Reponse.size()), cas.Debut_Reponse)
      << resultat.Reponse;
  for (const std::string& texte : cas.Contient)
    EXPECT_NE(resultat.Reponse.find(texte), std::string::npos) << resultat.Reponse;
  const auto commandes = serveur.Commandes();
  // The server may have seen more than the row lists, for instance handshake bytes read as a line.
  // This check also keeps the iterators below inside the list.
  ASSERT_GE(commandes.size(), cas.Commandes.size());
  EXPECT_EQ(std::vector<std::string>(commandes.begin(), commandes.begin() + cas.Commandes.size()),
            cas.Commandes);
  // Beyond what the row lists (where AUTH comes only after the handshake), neither the
  // message nor the password.
  for (std::size_t i = cas.Commandes.size(); i < commandes.size(); ++i) {
    // Such extra lines may hold anything except the signs that the message or the account was on
    // its way.
    EXPECT_EQ(commandes[i].find("MAIL"), std::string::npos);
    EXPECT_EQ(commandes[i].find("AUTH"), std::string::npos);
  }
}

// Certificate faults, a missing STARTTLS offer and refused credentials give Securite; a 454 reply
// and an unfinished handshake give Temporaire. Rows in Ssl mode expect no command at all, since
// the handshake comes first. Without STARTTLS on offer the client stops and does not go on in
// clear. In the injected row "250 x" arrives with "220 go", before TLS: kept in the buffer, it
// would pass for the answer to the first command sent under TLS.
INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Tls_Faute,
    testing::Values(
        Cas_Tls{"CertificateFromAnotherAuthority",
                Smtp_Securite::Starttls,
                Tls(Certificats().Autre_Autorite, {{"EHLO", Ehlo_Starttls}}),
                Securite,
                "Certificat du serveur refusé : il est émis par une autorité à laquelle le "
                "programme ne se fie pas.\nCertificat \"",
                {"EHLO poste", "STARTTLS"},
                false,
                {"CN=127.0.0.1", "Vérifiez le réglage \"Smtp Certificat AC\" (fichier " +
                                     Autorite_Certificat() + ")."}},
        Cas_Tls{"CertificateForAnotherName",
                Smtp_Securite::Ssl,
                Tls(Certificats().Autre_Nom, {}, true),
                Securite,
                "Certificat du serveur refusé : il ne porte pas le nom \"127.0.0.1\" du serveur "
                "(il porte \"smtp.ailleurs.fr\").\nCertificat \"",
                {},
                false,
                {"CN=smtp.ailleurs.fr", "CN=Autorite de test",
                 ") et le nom du serveur dans \"Smtp :\"."}},
        Cas_Tls{"ExpiredCertificate",
                Smtp_Securite::Starttls,
                Tls(Certificats().Expire, {{"EHLO", Ehlo_Starttls}}),
                Securite,
                "Certificat du serveur refusé : il a expiré le ",
                {"EHLO poste", "STARTTLS"}},
        Cas_Tls{"TestAuthorityUnknownToTheSystem",
                Smtp_Securite::Ssl,
                Tls(Certificats().Bon, {}, true),
                Securite,
                "Certificat du serveur refusé : il est émis par une autorité à laquelle le "
                "programme ne se fie pas.",
                {},
                true,
                {"\"Smtp Certificat AC\" (vide : les autorités du système)."}},
        Cas_Tls{"StartTlsNotOffered",
                Smtp_Securite::Starttls,
                S{"220 ok", {{"EHLO", "250-scripte\r\n250 AUTH PLAIN LOGIN"}}},
                Securite,
                "Le serveur n'offre pas STARTTLS :\n250-scripte\n250 AUTH PLAIN LOGIN",
                {"EHLO poste", "QUIT"}},
        Cas_Tls{"StartTlsRefused",
                Smtp_Securite::Starttls,
                S{"220 ok", {{"EHLO", Ehlo_Starttls}, {"STARTTLS", "454 4.7.0 TLS indisponible"}}},
                Temporaire,
                "454 4.7.0 TLS indisponible",
                {"EHLO poste", "STARTTLS", "QUIT"}},
        Cas_Tls{"PlainBytesInjectedBeforeTheHandshake",
                Smtp_Securite::Starttls,
                Tls(Certificats().Bon, {{"EHLO", Ehlo_Starttls}, {"STARTTLS", "220 go\r\n250 x"}}),
                Securite,
                "Le serveur a parlé avant la négociation TLS.",
                {"EHLO poste", "STARTTLS"}},
        Cas_Tls{"HandshakeNeverCompletes",
                Smtp_Securite::Starttls,
                S{"220 ok", {{"EHLO", Ehlo_Starttls}, {"STARTTLS", "220 go"}}},
                Temporaire,
                "Négociation TLS inachevée après 300 ms.",
                {"EHLO poste", "STARTTLS"},
                false,
                {},
                Delai_Court},
        Cas_Tls{"AuthRefused",
                Smtp_Securite::Starttls,
                Tls(Certificats().Bon, {{"EHLO", Ehlo_Starttls}, {"AUTH", "535 5.7.8 refus"}}),
                Securite,
                "Le serveur refuse le nom d'utilisateur ou le mot de passe : vérifiez \"ID :\" et "
                "le mot de passe du compte de messagerie.\n535 5.7.8 refus",
                {"EHLO poste", "STARTTLS", "EHLO poste",
                 "AUTH PLAIN " + QByteArray("\0labo\0passe-secrete", 19).toBase64().toStdString(),
                 "QUIT"}}),
    [](const testing::TestParamInfo<Cas_Tls>& info) { return info.param.Nom; });

// A handshake that never completes ends within the reply delay: the connection is cut, and
// nothing more is written into the unfinished session (a QUIT there used to wait a second
// delay for the close, so the run took twice the delay).
TEST(Smtp_Tls_Inachevee, EndsWithinTheDelayWithoutQuit) {
  // STARTTLS is accepted but the scenario has no certificate, so the server stays silent where its
  // part of the handshake should come.
  Serveur_Smtp serveur(S{"220 ok", {{"EHLO", Ehlo_Starttls}, {"STARTTLS", "220 go"}}});
  Smtp_Serveur client = Serveur_Tls(serveur.Port(), Smtp_Securite::Starttls);
  // Waiting twice the delay is the fault; the TLS library is loaded before the clock starts,
  // and the delay leaves a loaded machine (or Wine) a whole delay of slack.
  client.Delai_Reponse = 2000;
  // Besides checking that TLS is there, this call makes Qt load its TLS library now, outside the
  // time measured.
  ASSERT_TRUE(QSslSocket::supportsSsl());
  QElapsedTimer duree;
  duree.start();
  const Smtp_Resultat resultat = Smtp_Envoie(client, "a@labo.fr", "b@cabinet.fr", Entetes, "corps");
  // One delay of 2000 ms is what the run needs; waiting for a second one would bring it to 4000,
  // the bound.
  EXPECT_LT(duree.elapsed(), 2 * client.Delai_Reponse);
  EXPECT_EQ(resultat.Reponse, "Négociation TLS inachevée après 2000 ms.");
  // What follows STARTTLS is the client's hello, never a QUIT.
  const std::vector<std::string> commandes = serveur.Commandes();
  // The list may go on after these two, because the server reads the client's hello as if it were
  // text; hence a comparison of the first two and a search for QUIT in the whole.
  ASSERT_GE(commandes.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(commandes.begin(), commandes.begin() + 2),
            (std::vector<std::string>{"EHLO poste", "STARTTLS"}));
  EXPECT_EQ(std::count(commandes.begin(), commandes.end(), "QUIT"), 0);
}

struct Cas_Faible {
  const char* Nom;
  // A reference into the object that Certificats() keeps until the program ends, so it outlives
  // the rows.
  const Certificat_Test& Certificat;
  std::string Motif;
};
void PrintTo(const Cas_Faible& cas, std::ostream* os) { *os << cas.Nom; }

class Smtp_Certificat_Faible : public testing::TestWithParam<Cas_Faible> {};

// aiosmtpd offering a certificate of the trusted authority with a weak key or signature: the
// reason is said, with the certificate's subject and issuer, and nothing is sent.
TEST_P(Smtp_Certificat_Faible, RefusedWithItsReason) {
  Serveur_Aiosmtpd serveur(Options_Tls(GetParam().Certificat) << "--ssl"
                                                              << "--weak-tls");
  // The authority is trusted, the name is right and the dates are good: weakness is the one ground
  // left for a refusal.
  const Smtp_Resultat resultat = Smtp_Envoie(Serveur_Tls(serveur.Port(), Smtp_Securite::Ssl),
                                             "a@labo.fr", "b@cabinet.fr", Entetes, "corps");
  EXPECT_EQ(resultat.Echec, Smtp_Echec::Securite);
  // The first line carries the reason and is compared whole; the certificate's details follow on
  // the next lines.
  EXPECT_EQ(resultat.Reponse.substr(0, resultat.Reponse.find('\n')),
            "Certificat du serveur refusé : " + GetParam().Motif + ".");
  // The issuer is named even though it is trusted, so the user can tell which certificate was
  // meant.
  EXPECT_NE(resultat.Reponse.find("CN=Autorite de test"), std::string::npos) << resultat.Reponse;
  EXPECT_TRUE(serveur.Messages().empty());
}

// The reason gives what was found, with the minimum of 2048 bits for a key or the algorithm's name
// for a signature.
INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Certificat_Faible,
    testing::Values(Cas_Faible{"KeyOf1024Bits", Certificats().Cle_Faible,
                               "clé RSA de 1024 bits, trop faible (2048 au moins)"},
                    Cas_Faible{"SignedWithSha1", Certificats().Signature_Faible,
                               "signature sha1WithRSAEncryption, trop faible"}),
    [](const testing::TestParamInfo<Cas_Faible>& info) { return info.param.Nom; });

// The authorities' file must give certificates: no connection otherwise.
TEST(Smtp_Autorites, UnreadableOrEmptyFileFailsBeforeConnecting) {
  QTemporaryDir dossier;
  const std::string vide = Texte_Ansi(dossier.filePath("vide.pem"));
  Fichier_Ecrit(vide, "");
  // An empty file can be opened but gives no certificate, a missing one cannot be opened: both
  // must end in the same message. Falling back on the system's authorities would quietly ignore
  // the setting.
  for (const std::string& fichier : {vide, Texte_Ansi(dossier.filePath("absent.pem"))}) {
    // A new server for each file, so the count of connections starts from zero both times.
    Serveur_Smtp serveur(S{});
    Smtp_Serveur client = Serveur_Tls(serveur.Port(), Smtp_Securite::Starttls);
    client.Fichier_AC = fichier;
    const Smtp_Resultat resultat =
        Smtp_Envoie(client, "a@labo.fr", "b@cabinet.fr", Entetes, "corps");
    EXPECT_EQ(resultat.Echec, Smtp_Echec::Configuration);
    EXPECT_EQ(resultat.Reponse, "Aucun certificat d'autorité lisible dans le fichier \"" + fichier +
                                    "\" (réglage \"Smtp Certificat AC\").");
    // The file is read before the connection is opened, so a wrong setting is reported without any
    // exchange with the server.
    EXPECT_EQ(serveur.Connexions(), 0);
  }
}

}  // namespace
