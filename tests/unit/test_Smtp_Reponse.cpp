/*
 * Checks the SMTP reply reader in two table-driven suites. The first feeds raw bytes through line
 * splitting and reply assembly, then compares a compact text form of what came out. The second
 * skips that stage and hands ready-made reply lines to Extensions_Lit.
 */
#include "mail/Smtp_Reponse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the client makes of a server's bytes: each whole reply as its code and lines after the
// code, "?" for a line it does not understand, "sans fin" for a reply past its bound; reading
// stops at either, as the session does.
std::vector<std::string> Lecture(const std::string& flux) {
  std::vector<std::string> lues;
  // A working copy, because lines are taken off its front while the caller's bytes stay const.
  std::string tampon = flux, ligne;
  Smtp_Reponse reponse;
  while (Ligne_Coupe(tampon, ligne)) {
    switch (Ligne_Reponse_Ajoute(reponse, ligne)) {
      case Ligne_Reponse::Suite:
        break;
      case Ligne_Reponse::Derniere: {
        std::string lue = std::to_string(reponse.Code);
        // The separator precedes even an empty text, so a bare "354" reads as "354|" and still
        // shows that it had one line.
        for (const std::string& l : reponse.Lignes) lue += "|" + l;
        lues.push_back(lue);
        // Without this reset the next reply would pile its lines onto this one; "BareLineFeeds"
        // expects two separate entries.
        reponse = {};
        break;
      }
      case Ligne_Reponse::Incomprise:
        lues.push_back("?");
        return lues;
      case Ligne_Reponse::Sans_Fin:
        lues.push_back("sans fin");
        return lues;
    }
  }
  // Bytes with no line end yet add nothing here: "221 au revo" stays unreported.
  return lues;
}

struct Flux {
  const char* nom;
  std::string octets;
  std::vector<std::string> lues;
};
// GoogleTest finds this by argument lookup and prints the case name instead of the raw contents.
void PrintTo(const Flux& cas, std::ostream* os) { *os << cas.nom; }

class Smtp_Lecture : public testing::TestWithParam<Flux> {};

TEST_P(Smtp_Lecture, GivesTheRepliesTheServerSent) {
  EXPECT_EQ(Lecture(GetParam().octets), GetParam().lues);
}

std::string Reponse_Sans_Fin() {
  std::string flux;
  // Each line is 66 bytes, so about 132,000 come before the closing "250 fin"; the bound must trip
  // before that line for the case to pass.
  for (int i = 0; i < 2000; ++i) flux += "250-" + std::string(60, 'x') + "\r\n";
  return flux + "250 fin\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Lecture,
    testing::Values(
        Flux{"MultiLine",
             "250-mx.example.fr\r\n250-SIZE 100\r\n250 OK\r\n",
             {"250|mx.example.fr|SIZE 100|OK"}},
        Flux{"BareLineFeeds", "220 pret\n250 fait\n", {"220|pret", "250|fait"}},
        Flux{"CodeAlone", "354\r\n250 \r\n", {"354|", "250|"}},
        Flux{"UnfinishedLineWaits", "250 fait\r\n221 au revo", {"250|fait"}},
        Flux{"LineWithoutItsCode", "220 pret\r\n2x0 non\r\n250 ok\r\n", {"220|pret", "?"}},
        Flux{"EmptyLine", "\r\n", {"?"}}, Flux{"EndlessReply", Reponse_Sans_Fin(), {"sans fin"}}),
    [](const auto& info) { return std::string(info.param.nom); });

struct Annonce {
  const char* nom;
  std::vector<std::string> lignes;
  Smtp_Extensions attendues;
};
void PrintTo(const Annonce& cas, std::ostream* os) { *os << cas.nom; }

class Smtp_Extensions_Lues : public testing::TestWithParam<Annonce> {};

TEST_P(Smtp_Extensions_Lues, AreWhatTheEhloReplyOffers) {
  Smtp_Reponse ehlo;
  // Set by hand, so the lines must be given as the parser leaves them, without their code.
  ehlo.Code = 250;
  ehlo.Lignes = GetParam().lignes;
  const Smtp_Extensions lues = Extensions_Lit(ehlo);
  const Smtp_Extensions& attendues = GetParam().attendues;
  EXPECT_EQ(lues.Starttls, attendues.Starttls);
  EXPECT_EQ(lues.Auth, attendues.Auth);
  EXPECT_EQ(lues.Plain, attendues.Plain);
  EXPECT_EQ(lues.Login, attendues.Login);
  EXPECT_EQ(lues.Taille, attendues.Taille);
  EXPECT_EQ(lues.External, attendues.External);
}

// The unnamed initialisers follow the declaration order of Smtp_Extensions, so reordering its
// fields shifts their meaning. Several cases put the keyword on the first line, which
// Extensions_Lit must therefore read too.
INSTANTIATE_TEST_SUITE_P(
    Cas, Smtp_Extensions_Lues,
    testing::Values(Annonce{"Nothing", {"mx.example.fr"}, {}},
                    Annonce{"LetterCaseAside",
                            {"mx.example.fr", "starttls", "auth login", "size 1000"},
                            {true, true, false, true, 1000}},
                    Annonce{"AuthWithoutMechanismOffersNothing", {"AUTH", "AUTH  "}, {}},
                    Annonce{"ExternalBesidePlain",
                            {"AUTH PLAIN external"},
                            {.Auth = true, .Plain = true, .External = true}},
                    Annonce{"SizeWithoutLimit", {"SIZE"}, {.Taille = 0}},
                    Annonce{"SizeNotANumber", {"SIZE dix"}, {.Taille = 0}},
                    Annonce{"SizeNegative", {"SIZE -5"}, {.Taille = 0}}),
    [](const auto& info) { return std::string(info.param.nom); });

}  // namespace
