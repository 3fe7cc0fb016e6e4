// The composition and sending of the enciphered message, end to end: the real openssl tool
// enciphers, a real SMTP server receives, the recipient's key deciphers and Python's email
// package reads what arrived.
#include "recipients/Form_Destinataire1.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "mail/Compte_Messagerie.h"
#include "mail/Entetes.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

std::string Texte(const QJsonValue& valeur) { return Texte_Ansi(valeur.toString()); }

// The second line begins with a dot, which is doubled before enciphering: the recipient test below
// reads "..ligne pointée" after deciphering, where the server's own removal of doubled dots cannot
// reach it.
const std::string Corps = "**** Message envoyé par Tulm-Nimbra ****\r\n.ligne pointée\r\n";

// A ready sending: certificate, result file, body, recipient, account and a listening server. A
// test changes one thing and calls Courrier_Envoi. The members are public because the Prepare
// functions of the failure table reach them from outside the class.
class Courrier : public testing::Test {
 public:
  Courrier() : destinataire(principal) {
    Dossiers_Force(dossier / "@Certificats/");
    Fichier_Ecrit(dossier / "@Certificats/dr.cer", Fichier_Lit(Certificat_Docteur().Pem));
    Dossiers_Force(dossier / "résultats/");
    principal.Fichier_Envoi = dossier / "résultats/res 0412.hpr";
    // Lines end in a bare CR and the file closes with bytes that are not text, so a step that
    // handled it as text would change its size or hash. The loop gives 73890 bytes: 3000 times 21
    // fixed characters plus 10890 digits.
    for (int i = 0; i < 3000; ++i) resultat += "H|^~\\&|||Labo|ligne " + std::to_string(i) + "\r";
    // The length is passed because the literal starts with a NUL, at which the plain constructor
    // would stop and add nothing.
    resultat += std::string("\x00\xff\x80", 3);
    Fichier_Ecrit(principal.Fichier_Envoi, resultat);
    principal.RichEdit1 = Corps;
    destinataire.Dest_Identite = "Docteur Dupont";
    destinataire.Dest_Mail = "dr@cabinet.fr";
    destinataire.Dest_Certificat = "dr.cer";
    destinataire.Edit2 = "HNET.1/MSG/Laboratoire Médical Éloi - 01-03-2007 10-20-30";
    destinataire.Message_Ident = Message_Id_Cree("labo@labo.fr");
    Compte_Ecrit("127.0.0.1", "utilisateur-smtp", "Labo Test <labo@labo.fr>");
    Port_Definit(serveur.Port());
  }

  void Compte_Ecrit(const std::string& smtp, const std::string& id, const std::string& email) {
    // Compte_Code takes the seven fields in the file's order: POP server, user and password, then
    // sender address, SMTP server, user and password. The parameters of this function come in
    // another order and land in places 5, 6 and 4.
    Fichier_Ecrit(dossier / "TulmCpsCp.ini",
                  Compte_Code({"pop", "id-pop", "pass-pop", email, smtp, id, "secret-smtp"}));
  }
  void Port_Definit(quint16 port) {
    Opt_Sauve(Fichier_Options(), "Smtp Port", std::to_string(port));
  }
  // Names the working files that a sending left in the program folder. Both spellings of in.txt
  // are asked for, since they are two files on a system that minds letter case.
  std::vector<std::string> Brouillons() const {
    std::vector<std::string> restants;
    for (const char* nom : {"In.txt", "Out.txt", "in.txt"})
      if (Fichier_Existe(dossier / nom)) restants.push_back(nom);
    return restants;
  }

  Dossier_Test dossier;
  Interface_Script ui;
  Serveur_Aiosmtpd serveur;
  Compte_Messagerie compte;
  // principal is declared before destinataire because destinataire is built on it in the
  // constructor's initialiser; members are built in the order of declaration.
  Tampons_Principaux principal;
  TForm_Destinataire destinataire;
  std::string resultat;
};

TEST_F(Courrier, RecipientDeciphersAndReadsTheResultFile) {
  ASSERT_TRUE(destinataire.Courrier_Envoi(compte, {}));
  EXPECT_TRUE(ui.Messages.empty());
  EXPECT_TRUE(Brouillons().empty());
  EXPECT_EQ(principal.IdMsg_AttacherSend, std::vector<std::string>{principal.Fichier_Envoi});

  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  const auto& recu = recus[0];
  EXPECT_EQ(recu.Mail_From, "labo@labo.fr");
  EXPECT_EQ(recu.Rcpt_Tos, std::vector<std::string>{"dr@cabinet.fr"});
  // Neither the password nor the user name of the account reaches the server.
  for (const auto& commande : recu.Commandes) {
    EXPECT_EQ(commande.find("AUTH"), std::string::npos) << commande;
    EXPECT_EQ(commande.find("utilisateur-smtp"), std::string::npos) << commande;
  }
  EXPECT_EQ(recu.Contenu.find("secret-smtp"), std::string::npos);
  EXPECT_EQ(recu.Contenu.find("utilisateur-smtp"), std::string::npos);

  // The message as a mail program reads it: the S/MIME header lines were lifted into it.
  const QJsonObject message = Message_Lu(recu.Contenu);
  const QJsonObject entetes = message["headers"].toObject();
  EXPECT_EQ(Texte(entetes["From"]), "Labo Test <labo@labo.fr>");
  EXPECT_EQ(Texte(entetes["To"]), "dr@cabinet.fr");
  EXPECT_EQ(Texte(entetes["Subject"]), destinataire.Edit2);
  EXPECT_EQ(Texte(entetes["Message-Id"]), destinataire.Message_Ident);
  EXPECT_EQ(Texte(entetes["Mailer"]), "Tulm-Nimbra 1.001 www.tulm-nimbra.fr");
  EXPECT_EQ(Texte(entetes["MIME-Version"]), "1.0");
  EXPECT_EQ(Texte(message["type"]), "application/x-pkcs7-mime");
  EXPECT_EQ(principal.ListBox1.back(), "Mailer: Tulm-Nimbra 1.001 www.tulm-nimbra.fr");

  // What the recipient finds after deciphering: the entity, without MIME-Version or Date line.
  const std::string entite = Smime_Dechiffre(recu.Contenu, Certificat_Docteur());
  EXPECT_TRUE(entite.starts_with(
      "Content-Type: multipart/mixed; boundary=\"=_MoreStuf_2zzz1234sadvnqw3nerasdf\"\r\n\r\n"
      "This is a multi-part message in MIME "
      "format\r\n\r\n--=_MoreStuf_2zzz1234sadvnqw3nerasdf\r\n"))
      << entite.substr(0, 200);
  EXPECT_EQ(entite.find("MIME-Version"), std::string::npos);
  EXPECT_EQ(entite.find("Date:"), std::string::npos);

  const QJsonObject lu = Message_Lu(entite);
  EXPECT_EQ(Texte(lu["type"]), "multipart/mixed");
  const QJsonArray parties = lu["parts"].toArray();
  ASSERT_EQ(parties.size(), 2);
  EXPECT_EQ(Texte(parties[0].toObject()["text"]),
            "**** Message envoyé par Tulm-Nimbra ****\r\n"
            "..ligne pointée\r\n");
  const QJsonObject piece = parties[1].toObject();
  // Only the base name goes out, behind a fixed prefix: the folder with its accent is dropped and
  // the space is kept.
  EXPECT_EQ(Texte(piece["filename"]), "Tulm999-res 0412.hpr");
  EXPECT_EQ(piece["size"].toInt(), static_cast<int>(resultat.size()));
  EXPECT_EQ(
      piece["sha256"].toString(),
      QCryptographicHash::hash(QByteArray::fromStdString(resultat), QCryptographicHash::Sha256)
          .toHex());
}

// The envelope carries the sender's bare address, without the comment typed after it; a
// recipient whose local part is no dot-atom goes out quoted, in RCPT TO and in the "To" line.
TEST_F(Courrier, EnvelopeAndToCarryWrittenAddresses) {
  Compte_Ecrit("127.0.0.1", "utilisateur-smtp", "labo@labo.fr (Labo Central)");
  destinataire.Dest_Mail = "p(1)@cabinet.fr";
  ASSERT_TRUE(destinataire.Courrier_Envoi(compte, {}));
  ASSERT_EQ(serveur.Messages().size(), 1u);
  const auto recu = serveur.Messages()[0];
  // Leaves out the first two commands recorded and the last one. What remains must be MAIL and
  // RCPT, and the size is asserted before they are indexed.
  const std::vector<std::string> enveloppe(recu.Commandes.begin() + 2, recu.Commandes.end() - 1);
  ASSERT_EQ(enveloppe.size(), 2u);
  // Cuts the SIZE parameter if the client sent one; without it find gives npos and the whole line
  // is compared.
  EXPECT_EQ(enveloppe[0].substr(0, enveloppe[0].find(" SIZE=")), "MAIL FROM:<labo@labo.fr>");
  EXPECT_EQ(enveloppe[1], "RCPT TO:<\"p(1)\"@cabinet.fr>");
  const QJsonObject entetes = Message_Lu(recu.Contenu)["headers"].toObject();
  EXPECT_EQ(Texte(entetes["From"]), "labo@labo.fr");
  EXPECT_EQ(Texte(entetes["To"]), "\"p(1)\"@cabinet.fr");
}

TEST_F(Courrier, EmptySubjectGetsTheDefaultOne) {
  destinataire.Edit2.clear();
  ASSERT_TRUE(destinataire.Courrier_Envoi(compte, {}));
  ASSERT_EQ(serveur.Messages().size(), 1u);
  EXPECT_EQ(Texte(Message_Lu(serveur.Messages()[0].Contenu)["headers"].toObject()["Subject"]),
            "[Tulm-Nimbraer] : (Pas de sujet)");
}

// ---- Every failure: its message box, false, and nothing on the wire ---------------------------

struct Cas_Echec {
  const char* Nom;
  // Breaks one thing in a fixture that would otherwise send. It runs after the constructor, so a
  // change of account, port or file replaces what was set there.
  std::function<void(Courrier&)> Prepare;
  // The message boxes expected, in order; an empty list means that the sending gives up without a
  // word.
  std::vector<std::string> Messages;
};
void PrintTo(const Cas_Echec& cas, std::ostream* os) { *os << cas.Nom; }

// Courrier already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Courrier_Echec : public Courrier, public testing::WithParamInterface<Cas_Echec> {};

TEST_P(Courrier_Echec, NothingSent) {
  GetParam().Prepare(*this);
  EXPECT_FALSE(destinataire.Courrier_Envoi(compte, {}));
  EXPECT_EQ(ui.Messages, GetParam().Messages);
  EXPECT_TRUE(serveur.Messages().empty());
  EXPECT_TRUE(Brouillons().empty());
}

// Two ways of enciphering nothing differ in what is shown: an absent certificate gives "Erreur de
// Cryptage", while a tool that ends without writing gives no box. A sender of three blanks counts
// as no sender.
INSTANTIATE_TEST_SUITE_P(
    Cas, Courrier_Echec,
    testing::Values(
        Cas_Echec{"NoSmtpServer",
                  [](Courrier& c) { c.Compte_Ecrit("", "utilisateur-smtp", "labo@labo.fr"); },
                  {"Compte SMTP non paramétré correctement ..."}},
        Cas_Echec{"NoSmtpUserName",
                  [](Courrier& c) { c.Compte_Ecrit("127.0.0.1", "", "labo@labo.fr"); },
                  {"Compte SMTP non paramétré correctement ..."}},
        Cas_Echec{"NoFileToSend", [](Courrier& c) { c.principal.Fichier_Envoi.clear(); }, {}},
        Cas_Echec{"FileGoneSinceStartUp",
                  [](Courrier& c) { Fichier_Efface(c.principal.Fichier_Envoi); },
                  {}},
        Cas_Echec{"EncryptionGaveNothing",
                  [](Courrier& c) { c.destinataire.Dest_Certificat = "absent.cer"; },
                  {"Erreur de Cryptage"}},
        Cas_Echec{"EncryptionLeftAnEmptyResult",
                  [](Courrier& c) { Outil_Factice(c.dossier.Chemin(), ""); },
                  {}},
        Cas_Echec{
            "NoSenderAddress",
            [](Courrier& c) { c.Compte_Ecrit("127.0.0.1", "utilisateur-smtp", ""); },
            {"      Votre adresse mail n'est pas accessible dans votre certificat ...      "}},
        Cas_Echec{
            "SenderAddressOfBlanksOnly",
            [](Courrier& c) { c.Compte_Ecrit("127.0.0.1", "utilisateur-smtp", "   "); },
            {"      Votre adresse mail n'est pas accessible dans votre certificat ...      "}},
        Cas_Echec{"NoServerListening",
                  [](Courrier& c) { c.Port_Definit(1); },
                  {"Impossible d'envoyer ce courrier ...\n"
                   "Connexion impossible à 127.0.0.1:1 : Connection refused"}}),
    [](const testing::TestParamInfo<Cas_Echec>& info) { return info.param.Nom; });

// A tool that starts its S/MIME text and then fails, once the server has begun to take the
// message: the connection is cut before the final ".", so the server keeps nothing.
const char* const Outil_Interrompu =
    "sortie MIME-Version: 1.0\\nContent-Type: application/x-pkcs7-mime\\n\\nMIAGCSqG\\n\n"
    "pause 300\n"
    "code 1";

TEST_F(Courrier, EncryptionFailingAfterDataBeganLeavesNoMessage) {
  Outil_Factice(dossier.Chemin(), Outil_Interrompu);
  EXPECT_FALSE(destinataire.Courrier_Envoi(compte, {}));
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Erreur de Cryptage"});
  // The server refused nothing, so the result gives the failure as one of configuration, not as a
  // temporary or permanent refusal.
  EXPECT_EQ(destinataire.Envoi_Resultat.Echec, Smtp_Echec::Configuration);
  EXPECT_TRUE(serveur.Messages().empty());
  EXPECT_TRUE(Brouillons().empty());

  // What the server saw: the data begun, then the connection cut without "." or QUIT.
  Serveur_Smtp scripte({});
  // The first server reports only messages that were completed, so the same failure is repeated
  // against one that keeps the raw commands and data.
  Port_Definit(scripte.Port());
  ui.Messages.clear();
  EXPECT_FALSE(destinataire.Courrier_Envoi(compte, {}));
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Erreur de Cryptage"});
  const auto commandes = scripte.Commandes();
  ASSERT_FALSE(commandes.empty());
  EXPECT_EQ(commandes.back(), "DATA");
  const std::string donnees = scripte.Donnees();
  EXPECT_NE(donnees.find("MIME-Version: 1.0\r\n"), std::string::npos) << donnees;
  // The line ends written by the tool leave as CRLF, and the empty line still parts the headers
  // from the body.
  EXPECT_NE(donnees.find("\r\n\r\nMIAGCSqG\r\n"), std::string::npos) << donnees;
}

TEST_F(Courrier, MissingRecipientAddressPutsTheBodyBack) {
  destinataire.Dest_Mail.clear();
  EXPECT_FALSE(destinataire.Courrier_Envoi(compte, {}));
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"Adresse du destinataire incorrect ..."});
  // The editor must hold the typed text again after the refusal, unaltered by what the sending
  // made of it.
  EXPECT_EQ(principal.RichEdit1, Corps);
  EXPECT_TRUE(serveur.Messages().empty());
}

// ---- Lifting the header lines of what the tool wrote ------------------------------------------

struct Cas_Levee {
  const char* Nom;
  // Written with \\n, which the scripted tool turns into a line end, so that the text stays on one
  // line of its script.
  std::string Sortie;                 // what the tool writes
  std::vector<std::string> ListBox1;  // before the "Message-Id" and "Mailer" lines
  std::string Corps;                  // the body that goes out
};
void PrintTo(const Cas_Levee& cas, std::ostream* os) { *os << cas.Nom; }

class Levee : public Courrier, public testing::WithParamInterface<Cas_Levee> {};

TEST_P(Levee, LinesUpToTheFirstEmptyOne) {
  Outil_Factice(dossier.Chemin(), "sortie " + GetParam().Sortie);
  ASSERT_TRUE(destinataire.Courrier_Envoi(compte, {}));
  auto attendu = GetParam().ListBox1;
  attendu.push_back("Message-Id: " + destinataire.Message_Ident);
  attendu.push_back("Mailer: Tulm-Nimbra 1.001 www.tulm-nimbra.fr");
  EXPECT_EQ(principal.ListBox1, attendu);
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  const std::string& contenu = recus[0].Contenu;
  // The Mailer line closes the headers, so the empty line after it must be followed by the body
  // and nothing else. With an empty body the message ends there.
  EXPECT_TRUE(contenu.ends_with("Mailer: Tulm-Nimbra 1.001 www.tulm-nimbra.fr\r\n\r\n" +
                                Lignes_Normalise(GetParam().Corps)))
      << contenu;
}

// The first line decides. "MIME-Version: 1.0" there lifts each line up to the first empty one,
// even "X-Autre" without a colon. With "Bonjour" first nothing is lifted, and the Content-Type
// line after it travels in the body, empty line included.
INSTANTIATE_TEST_SUITE_P(
    Cas, Levee,
    testing::Values(
        Cas_Levee{"EveryLineBeforeTheEmptyOneWhateverItHolds",
                  "MIME-Version: 1.0\\nX-Autre\\n\\nA\\nB\\n",
                  {"MIME-Version: 1.0", "X-Autre"},
                  "A\r\nB\r\n"},
        Cas_Levee{"NoEmptyLineNorFinalLineEnd",
                  "MIME-Version: 1.0\\nX-Autre",
                  {"MIME-Version: 1.0", "X-Autre"},
                  ""},
        Cas_Levee{"OneLineEndingInALoneCr", "MIME-Version: 1.0\\r", {"MIME-Version: 1.0"}, ""},
        Cas_Levee{"FirstLineWithoutContentOrMimeLiftsNothing",
                  "Bonjour\\nContent-Type: x\\n\\nA\\n",
                  {},
                  "Bonjour\r\nContent-Type: x\r\n\r\nA\r\n"}),
    [](const testing::TestParamInfo<Cas_Levee>& info) { return info.param.Nom; });

}  // namespace
