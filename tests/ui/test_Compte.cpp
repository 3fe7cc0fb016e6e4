// The account dialog: its file, its key filters, its two ways of closing, and the account
// test against a real SMTP server (and a scripted one for the refusal).
#include "mail/Compte.h"

#include "Certificats_Test.h"
#include "Dossier_Test.h"
#include "Interface_Script.h"
#include "Serveur_Smtp.h"
#include "certtools/Compte_Chiffre.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test has a folder, a scripted interface and a dialog of its own. Some tests call the
// dialog's handlers directly; others go through Ouvre, which queues their gestures and then runs
// the dialog modally. What the dialog did is read back from the account file, the option file,
// ui.Messages and Questions, often through a second dialog that can know only what was saved.
// Questions and Reponse stand before the dialog because its callback uses them.
class Compte : public testing::Test {
 protected:
  Dossier_Test dossier;
  Interface_Script ui;
  // What the account test asked, and what it is answered.
  std::vector<std::string> Questions;
  // Left empty unless a test sets it, which amounts to a user who gives no address.
  std::string Reponse;
  // The first argument comes back as the last line of the test message's body.
  TCompte_Form compte{"Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0",
                      [this](const std::string& question) {
                        Questions.push_back(question);
                        return Reponse;
                      }};

  // The account file loaded over what the dialog shows, as its showing does.
  static void Charge(TCompte_Form& c) {
    // Starting from the texts on show is what lets a short file leave the later fields alone: the
    // load replaces only the values it finds lines for.
    Compte_Messagerie valeur = c.Compte();
    Compte_Charge(valeur);
    c.Compte_Montre(valeur);
  }

  // The seven fields in the order of the file.
  static std::vector<QLineEdit*> Champs(const TCompte_Form& c) {
    // Edit5 comes last although its number is lower, since the SMTP password is the seventh line.
    // Remplit and Textes work by position, so a change of order here shifts each expected list.
    return {c.Edit1, c.Edit2, c.Edit3, c.Edit4, c.Edit8, c.Edit9, c.Edit5};
  }
  void Remplit(const std::vector<std::string>& textes) {
    // Takes seven texts at most; the index is not checked.
    for (std::size_t i = 0; i < textes.size(); ++i) Champs(compte)[i]->setText(Texte_Qt(textes[i]));
  }
  static std::vector<std::string> Textes(const TCompte_Form& c) {
    std::vector<std::string> textes;
    for (QLineEdit* champ : Champs(c)) textes.push_back(Texte_Ansi(champ->text()));
    return textes;
  }
  std::vector<std::string> Textes() const { return Textes(compte); }
  std::string Fichier() const { return Fichier_Lit(dossier / "TulmCpsCp.ini"); }

  // Runs the gestures once the dialog is up; a dialog that they leave open is closed.
  int Ouvre(std::function<void(QDialog&)> gestes) {
    // The gestures are kept by value because they run later, once Fenetre_Modale has shown the
    // dialog.
    ui.Actions.push_back([gestes](QDialog& fenetre) {
      gestes(fenetre);
      // Without this, gestures that leave the dialog open would never let the modal call return.
      // The visibility test keeps the result of a dialog that has already closed itself.
      if (fenetre.isVisible()) fenetre.done(QDialog::Rejected);
    });
    return Interface().Fenetre_Modale(compte);
  }
};

// ---- The account file -------------------------------------------------------------------------

TEST_F(Compte, SevenEmptyFieldsMakeNineteenCharactersOwnerOnly) {
  compte.Button6Click();
  const std::string texte = Fichier();
  // Seven empty lines are seven "\r\n", 14 bytes or 112 bits. At 6 bits a character that takes 19
  // characters, and the final line ending makes 21.
  ASSERT_EQ(texte.size(), 21u);
  EXPECT_TRUE(texte.ends_with("\r\n"));
  EXPECT_EQ(texte.find_first_of("\r\n"), 19u);
  const auto droits = QFile::permissions(Chemin_Systeme(dossier / "TulmCpsCp.ini"));
  EXPECT_TRUE(droits & QFile::ReadOwner);
  EXPECT_FALSE(droits &
               (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

  // The fields are filled first so that the load has something to erase: an empty line is a value,
  // not a missing one.
  Remplit({"x", "x", "x", "x", "x", "x", "x"});
  Charge(compte);
  EXPECT_EQ(Textes(), std::vector<std::string>(7, ""));
}

TEST_F(Compte, FieldsComeBackUnchanged) {
  // These texts hold "#", trailing blanks and a byte outside ASCII, none of which may be trimmed,
  // cut or taken for a separator.
  const std::vector<std::string> textes = {
      "pop.labo.fr",  "pop id",    "p#ss##  ", "Lab\xe9 <l@labo.fr>",
      "smtp.labo.fr", "id smtp  ", "#secret#"};
  Remplit(textes);
  compte.Button6Click();
  // A second dialog, so the texts can come only from the file.
  TCompte_Form autre;
  Charge(autre);
  EXPECT_EQ(Textes(autre), textes);
}

// Files that are not what "&Ok" writes: the fields take the lines there are, in order, and keep
// their texts past the first missing one; nothing fails.
struct Cas_Fichier {
  const char* Nom;
  // A function, not a ready string, because the encoding depends on the key and alphabet in the
  // options, and those must be the ones of the running test's folder.
  std::function<std::string()> Contenu;  // written as the account file, under the defaults
  // Null when the case changes nothing, so it is tested before the call.
  std::function<void()> Avant_Lecture;   // settings changed between writing and reading
  // An empty list asks only that the fields differ from Sept.
  std::vector<std::string> Attendu;      // the fields, all holding "avant" before the load
};
void PrintTo(const Cas_Fichier& cas, std::ostream* os) { *os << cas.Nom; }

const std::vector<std::string> Sept = {"1", "2", "3", "4", "5", "6", "7"};

class Fichier_Compte : public Compte, public testing::WithParamInterface<Cas_Fichier> {};

TEST_P(Fichier_Compte, LoadsWhatItCan) {
  Fichier_Ecrit(dossier / "TulmCpsCp.ini", GetParam().Contenu());
  if (GetParam().Avant_Lecture) GetParam().Avant_Lecture();
  // A known text in each field shows which ones the load left alone.
  Remplit(std::vector<std::string>(7, "avant"));
  ASSERT_NO_THROW(Charge(compte));
  // Decoding with another key or alphabet gives texts that are not worth predicting, so the case
  // requires only that they are not the original ones and that nothing is thrown.
  if (GetParam().Attendu.empty()) {
    EXPECT_NE(Textes(), Sept);
  } else {
    EXPECT_EQ(Textes(), GetParam().Attendu);
  }
}

// The same characters in reverse order: still usable as an alphabet, but the characters stand for
// other values.
const std::string Alphabet_Inverse = [] {
  std::string a = Alphabet_Compte();
  return std::string(a.rbegin(), a.rend());
}();

// In the last two cases the order matters: the file is encoded under the default options, and the
// key or alphabet is changed afterwards, so that reading no longer matches writing.
INSTANTIATE_TEST_SUITE_P(
    Cas, Fichier_Compte,
    testing::Values(Cas_Fichier{"SixLinesKeepTheSmtpPassword",
                                [] {
                                  // The seventh line is missing, so the seventh field must still
                                  // hold "avant".
                                  return Compte_Code({"1", "2", "3", "4", "5", "6"});
                                },
                                nullptr,
                                {"1", "2", "3", "4", "5", "6", "avant"}},
                    Cas_Fichier{"LinesBeyondTheSeventhIgnored",
                                [] {
                                  // The eighth text has no place among the seven fields that
                                  // Textes compares.
                                  return Compte_Code({"1", "2", "3", "4", "5", "6", "7", "8"});
                                },
                                nullptr, Sept},
                    Cas_Fichier{"TruncatedFileFillsTheFirstFields",
                                [] {
                                  const std::string t = Compte_Code(Sept);
                                  // The third line has lost its ending and still counts as a line,
                                  // so "3" reaches the third field. The 4 bits left over after 7
                                  // bytes are dropped.
                                  return t.substr(0, 10);  // 60 bits: 7 bytes, "1\r\n2\r\n3"
                                },
                                nullptr,
                                {"1", "2", "3", "avant", "avant", "avant", "avant"}},
                    Cas_Fichier{"TextBrokenOverLinesReadsAsOne",
                                [] {
                                  const std::string t = Compte_Code(Sept);
                                  // Cuts the text after 5 and after 12 characters, once with
                                  // "\r\n" and once with "\n", and adds blank lines at the end;
                                  // the reading has to skip them all.
                                  return t.substr(0, 5) + "\r\n" + t.substr(5, 7) + "\n" +
                                         t.substr(12) + "\r\n\r\n\r\n";
                                },
                                nullptr, Sept},
                    Cas_Fichier{"EmptyFileChangesNothing", [] { return std::string(); }, nullptr,
                                std::vector<std::string>(7, "avant")},
                    Cas_Fichier{"AnotherKeyGivesOtherTexts",
                                [] { return Compte_Code(Sept); },
                                [] { Opt_Sauve(Fichier_Options(), "Cle Compte", "autre"); },
                                {}},
                    Cas_Fichier{
                        "AnotherAlphabetGivesOtherTexts",
                        [] { return Compte_Code(Sept); },
                        [] { Opt_Sauve(Fichier_Options(), "Alphabet Compte", Alphabet_Inverse); },
                        {}}),
    [](const testing::TestParamInfo<Cas_Fichier>& info) { return info.param.Nom; });

// ---- Typing and closing -----------------------------------------------------------------------

struct Cas_Frappe {
  const char* Nom;
  // A pointer to member, because the cases are made without any dialog; the test applies it to its
  // own.
  QLineEdit* TCompte_Form::*Champ;
  const char* Attendu;
};
void PrintTo(const Cas_Frappe& cas, std::ostream* os) { *os << cas.Nom; }

class Frappe : public Compte, public testing::WithParamInterface<Cas_Frappe> {};

TEST_P(Frappe, BlankTyped) {
  QLineEdit* champ = compte.*GetParam().Champ;
  // The password takes keys once a mode with TLS is chosen.
  compte.ComboBox1->setCurrentIndex(1);
  // One blank inside and one at the end, so a filter that only trimmed the ends would give "a b"
  // and fail.
  QTest::keyClicks(champ, "a b ");
  EXPECT_EQ(champ->text().toStdString(), GetParam().Attendu);
  // Pasted text is not filtered.
  champ->insert(QStringLiteral(" c"));
  // The filter works on key presses, and insert goes past it, so the blank stays even in a field
  // that drops typed ones.
  EXPECT_EQ(champ->text().toStdString(), std::string(GetParam().Attendu) + " c");
}

INSTANTIATE_TEST_SUITE_P(
    Champs, Frappe,
    testing::Values(Cas_Frappe{"SmtpDropsIt", &TCompte_Form::Edit8, "ab"},
                    Cas_Frappe{"SmtpIdDropsIt", &TCompte_Form::Edit9, "ab"},
                    Cas_Frappe{"EmailKeepsIt", &TCompte_Form::Edit4, "a b "},
                    Cas_Frappe{"PopDropsIt", &TCompte_Form::Edit1, "ab"},
                    Cas_Frappe{"PopIdDropsIt", &TCompte_Form::Edit2, "ab"},
                    Cas_Frappe{"PopPassKeepsIt", &TCompte_Form::Edit3, "a b "},
                    Cas_Frappe{"SmtpPassKeepsIt", &TCompte_Form::Edit5, "a b "}),
    [](const testing::TestParamInfo<Cas_Frappe>& info) { return info.param.Nom; });

TEST_F(Compte, CloseBoxSavesNothingAndTheNextOpeningReloads) {
  compte.Edit8->setText(QStringLiteral("smtp.enregistre.fr"));
  compte.Button6Click();
  const std::string enregistre = Fichier();

  // The new server name is typed but never confirmed; close() must end the dialog as a refusal.
  EXPECT_EQ(Ouvre([](QDialog& d) {
              auto& c = static_cast<TCompte_Form&>(d);
              c.Edit8->clear();
              QTest::keyClicks(c.Edit8, "smtp.autre.fr");
              d.close();
            }),
            QDialog::Rejected);
  EXPECT_EQ(Fichier(), enregistre);

  std::string vu;
  // The same dialog object is shown again, so the saved name can appear only if the showing
  // reloads the file over the abandoned text.
  Ouvre([&vu](QDialog& d) { vu = static_cast<TCompte_Form&>(d).Edit8->text().toStdString(); });
  EXPECT_EQ(vu, "smtp.enregistre.fr");
}

TEST_F(Compte, OkSavesAndCloses) {
  EXPECT_EQ(Ouvre([](QDialog& d) {
              auto& c = static_cast<TCompte_Form&>(d);
              QTest::keyClicks(c.Edit8, "smtp.labo.fr");
              QTest::keyClicks(c.Edit4, "Labo <l@labo.fr>");
              QTest::mouseClick(c.Button6, Qt::LeftButton);
            }),
            QDialog::Accepted);
  // Read through a new dialog, so the check covers the file and not the fields just typed.
  TCompte_Form autre;
  Charge(autre);
  EXPECT_EQ(autre.Edit8->text().toStdString(), "smtp.labo.fr");
  EXPECT_EQ(autre.Edit4->text().toStdString(), "Labo <l@labo.fr>");
}

// ---- The account test -------------------------------------------------------------------------

const char* const Succes_Test =
    "      Votre compte SMTP semble correctement paramétré ...      \r\n";

class Test_Compte : public Compte {
 protected:
  // The servers of these tests run on this machine; a test that needs another host replaces the
  // text.
  Test_Compte() { compte.Edit8->setText(QStringLiteral("127.0.0.1")); }
  // The test takes the settings the dialog shows, saved or not.
  void Port(quint16 port) { compte.Edit10->setText(QString::number(port)); }
};

TEST_F(Test_Compte, AddressTypedInTheDialogIsTheSender) {
  Serveur_Aiosmtpd serveur;
  Port(serveur.Port());
  compte.Edit4->setText(QStringLiteral("Labo Test <labo@labo.fr>"));
  QTest::mouseClick(compte.Button2, Qt::LeftButton);
  // With an address in the dialog there is nothing to ask.
  EXPECT_TRUE(Questions.empty());
  // To the account's own address, which the box names.
  EXPECT_EQ(ui.Messages, std::vector<std::string>{std::string(Succes_Test) +
                                                  "      Le message de test a été envoyé à "
                                                  "labo@labo.fr.      "});
  const auto recus = serveur.Messages();
  ASSERT_EQ(recus.size(), 1u);
  EXPECT_EQ(recus[0].Mail_From, "labo@labo.fr");
  EXPECT_EQ(recus[0].Rcpt_Tos, std::vector<std::string>{"labo@labo.fr"});
  const QJsonObject entetes = Message_Lu(recus[0].Contenu)["headers"].toObject();
  EXPECT_EQ(entetes["Subject"].toString().toStdString(), "[Tulm-Nimbra] : Test de compte SMTP");
  EXPECT_EQ(entetes["From"].toString().toStdString(), "Labo Test <labo@labo.fr>");
  EXPECT_EQ(entetes["To"].toString().toStdString(), "labo@labo.fr");
  // The blank line ends the headers; the body is the single line given to the dialog's
  // constructor.
  EXPECT_TRUE(recus[0].Contenu.ends_with("\r\n\r\nTulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0\r\n"));
}

TEST_F(Test_Compte, EmptyAddressAsksAndSendsFromTheAnswer) {
  Serveur_Aiosmtpd serveur;
  Port(serveur.Port());
  // Edit4 is left empty here, so this answer is the only possible source of the sender.
  Reponse = "repondu@labo.fr";
  compte.Button2Click();
  EXPECT_EQ(Questions,
            std::vector<std::string>{"Indiquez l'adresse mail de votre compte de messagerie ?"});
  ASSERT_EQ(serveur.Messages().size(), 1u);
  EXPECT_EQ(serveur.Messages()[0].Mail_From, "repondu@labo.fr");
}

TEST_F(Test_Compte, NoAddressAtAllSendsNothing) {
  Serveur_Smtp serveur({});
  Port(serveur.Port());
  // Reponse is still empty: the question is put once, then the test gives up.
  compte.Button2Click();
  EXPECT_EQ(Questions.size(), 1u);
  EXPECT_EQ(ui.Messages, std::vector<std::string>{"      Le test ne pourra etre effectué sans "
                                                  "l'adresse de votre messagerie ...      "});
  // No connection at all, so the address is settled before the server is contacted.
  EXPECT_EQ(serveur.Connexions(), 0);
}

// What failed, in French; the possible causes only where they explain it (the server not
// reached).
struct Cas_Erreur_Test {
  const char* Nom;
  // The server's greeting, then the reply to give to a named command.
  Serveur_Smtp::Scenario Scenario;
  // Replaces the local server's address by a name that cannot be resolved.
  bool Hote_Inconnu;
  std::string Attendu;
};
void PrintTo(const Cas_Erreur_Test& cas, std::ostream* os) { *os << cas.Nom; }

class Erreur_Test : public Test_Compte, public testing::WithParamInterface<Cas_Erreur_Test> {};

// The head and the causes are constants because the whole message is compared, spaces and line
// endings included.
const std::string Tete_Erreur = "      Erreur lors du Test du compte SMTP ...      \r\n\r\n";
const std::string Causes =
    "\r\n      Causes possibles :\r\n      - Parametres de compte non conforme.      \r\n"
    "      - Pare feu bloquant votre connection.   \r\n      - Ligne internet non active.   \r\r";

TEST_P(Erreur_Test, SaysWhatFailed) {
  Serveur_Smtp serveur(GetParam().Scenario);
  Port(serveur.Port());
  // Two dots in a row make an empty label, which no host name may have, so the case does not
  // depend on a name server's answer.
  if (GetParam().Hote_Inconnu) compte.Edit8->setText(QStringLiteral("nom..invalide"));
  compte.Edit4->setText(QStringLiteral("labo@labo.fr"));
  compte.Button2Click();
  EXPECT_EQ(ui.Messages, std::vector<std::string>{Tete_Erreur + GetParam().Attendu});
}

// A refusal at RCPT shows the server's own reply, "550 inconnu", and no causes, since the server
// was plainly reached. The unknown host names the field to check. Serveur_Smtp::Coupe drops the
// connection in place of a reply to EHLO, and there the causes follow.
INSTANTIATE_TEST_SUITE_P(
    Cas, Erreur_Test,
    testing::Values(Cas_Erreur_Test{"RecipientRefused",
                                    {"220 ok", {{"RCPT", "550 inconnu"}}},
                                    false,
                                    "      550 inconnu\r\n"},
                    Cas_Erreur_Test{
                        "UnknownHost",
                        {},
                        true,
                        "      Le nom du serveur SMTP \"nom..invalide\" est inconnu : vérifiez "
                        "\"Smtp :\" du compte de messagerie.\r\n"},
                    Cas_Erreur_Test{"ConnectionCut",
                                    {"220 ok", {{"EHLO", Serveur_Smtp::Coupe}}},
                                    false,
                                    "      Connexion coupée par le serveur.\r\n" + Causes}),
    [](const testing::TestParamInfo<Cas_Erreur_Test>& info) { return info.param.Nom; });

// The account test goes the way of a real sending: STARTTLS, the certificate checked against
// the authority of the setting, AUTH with the dialog's user name and password.
TEST_F(Test_Compte, StartTlsWithAuthentication) {
  const Certificat_Test certificat = Certificat_Serveur(dossier.Chemin(), "smtp", "127.0.0.1");
  Serveur_Aiosmtpd serveur(Options_Tls(certificat) +
                           QStringList{"--starttls", "--user", "labo", "--password", "secret"});
  Port(serveur.Port());
  compte.ComboBox1->setCurrentText(QStringLiteral("STARTTLS"));
  // The certificate is checked against this authority, so the setting has to be there before the
  // test is run.
  compte.Edit11->setText(Texte_Qt(Autorite_Certificat()));
  compte.Edit4->setText(QStringLiteral("labo@labo.fr"));
  compte.Edit9->setText(QStringLiteral("labo"));
  compte.Edit5->setText(QStringLiteral("secret"));
  compte.Button2Click();
  ASSERT_EQ(ui.Messages.size(), 1u);
  // Only the beginning is compared, because the rest names the recipient.
  EXPECT_TRUE(ui.Messages[0].starts_with(Succes_Test)) << ui.Messages[0];
  ASSERT_EQ(serveur.Authentifications().size(), 1u);
  EXPECT_TRUE(serveur.Authentifications()[0]["accepted"].toBool());
  EXPECT_EQ(serveur.Messages().size(), 1u);
}

// The password field is always there, and enabled where it can be of use: over TLS.
TEST_F(Compte, PasswordEnabledWithTheSecurityMode) {
  // The empty string stands for a setting never chosen and must behave like "Aucune".
  for (const auto& [securite, active] : std::vector<std::pair<std::string, bool>>{
           {"STARTTLS", true}, {"SSL", true}, {"Aucune", false}, {"", false}}) {
    // Saved before the opening, since the dialog takes the mode from the options when it is shown.
    Opt_Sauve(Fichier_Options(), "Smtp Securite", securite);
    // Both start at the wrong value, so the checks fail if the gestures never run.
    bool vu = false, actif = !active;
    Ouvre([&](QDialog&) {
      // Read while the dialog is up: a widget inside a hidden window reports itself as not
      // visible.
      vu = compte.Groupe_Authentifie->isVisible() && compte.Edit5->isVisible();
      actif = compte.Edit5->isEnabled();
    });
    EXPECT_TRUE(vu) << securite;
    EXPECT_EQ(actif, active) << securite;
    EXPECT_EQ(compte.Groupe_Authentifie->title().toStdString(), Texte_Utf8("SMTP authentifié :"));
  }
}

// Every field set through the window, the authorities' file chosen with its button: the
// account file keeps the seven fields, the option file the settings, and a sending with them
// goes through aiosmtpd with STARTTLS and AUTH, the blank typed in the password included.
TEST_F(Compte, EveryFieldSetInTheWindowIsStoredAndSends) {
  const Certificat_Test certificat = Certificat_Serveur(dossier.Chemin(), "smtp", "127.0.0.1");
  Serveur_Aiosmtpd serveur(Options_Tls(certificat) + QStringList{"--starttls", "--user", "labo",
                                                                 "--password", "mot de passe"});
  // A setting this dialog has nothing to do with, to show later that saving changes its own
  // entries and does not replace the file.
  Opt_Sauve(Fichier_Options(), "HPrim NomExp", "Labo");
  EXPECT_EQ(Ouvre([&](QDialog& d) {
              auto& c = static_cast<TCompte_Form&>(d);
              EXPECT_FALSE(c.Edit5->isEnabled());
              QTest::keyClicks(c.Edit8, "127.0.0.1");
              QTest::keyClicks(c.Edit9, "labo");
              QTest::keyClicks(c.Edit4, "Labo <labo@labo.fr>");
              QTest::keyClicks(c.Edit10, QString::number(serveur.Port()));
              c.ComboBox1->setFocus();
              // One step down from the initial choice reaches STARTTLS, and that change is what
              // enables the password field.
              QTest::keyClick(c.ComboBox1, Qt::Key_Down);
              EXPECT_EQ(c.ComboBox1->currentText().toStdString(), "STARTTLS");
              // Typing into a disabled field would be pointless. A failure leaves only this
              // lambda, after which Ouvre closes the dialog and the result is no longer Accepted.
              ASSERT_TRUE(c.Edit5->isEnabled());
              QTest::keyClicks(c.Edit5, "mot de passe");
              // The file dialog, opened by "...", picks the authority's file.
              ui.Actions.push_back([](QDialog& d) {
                auto& dialogue = static_cast<QFileDialog&>(d);
                EXPECT_EQ(dialogue.objectName().toStdString(), "Dialogue_Autorites");
                dialogue.selectFile(Chemin_Systeme(Autorite_Certificat()));
                d.accept();
              });
              QTest::mouseClick(c.Button3, Qt::LeftButton);
              QTest::mouseClick(c.Button6, Qt::LeftButton);
            }),
            QDialog::Accepted);
  // front() is evaluated only when the check fails, and then the list is not empty.
  EXPECT_TRUE(ui.Messages.empty()) << ui.Messages.front();

  Compte_Messagerie lu;
  Compte_Charge(lu);
  EXPECT_EQ(lu.Smtp_Serveur, "127.0.0.1");
  EXPECT_EQ(lu.Smtp_Utilisateur, "labo");
  EXPECT_EQ(lu.Adresse, "Labo <labo@labo.fr>");
  EXPECT_EQ(lu.Smtp_Passe, "mot de passe");
  const Reglages_Smtp reglages = Reglages_Smtp_Lit();
  EXPECT_EQ(reglages.Port, std::to_string(serveur.Port()));
  EXPECT_EQ(reglages.Securite, "STARTTLS");
  // The path is stored with the separators of the platform, so the expected one is converted too.
  EXPECT_EQ(reglages.Autorites,
            Texte_Ansi(QDir::toNativeSeparators(Chemin_Systeme(Autorite_Certificat()))));
  // The other settings stay.
  EXPECT_EQ(Opt_Charge(Fichier_Options(), "HPrim NomExp"), "Labo");

  // Sends with the account just read back from the file, not with the dialog's fields, so a value
  // lost in saving would show here.
  ASSERT_TRUE(Macro_IdSmtp(lu, "essai", "corps", {}, "dr@cabinet.fr")) << ui.Messages.front();
  ASSERT_EQ(serveur.Authentifications().size(), 1u);
  EXPECT_TRUE(serveur.Authentifications()[0]["accepted"].toBool());
  // The login reached the server inside the encrypted connection.
  EXPECT_TRUE(serveur.Authentifications()[0]["tls"].toBool());
  ASSERT_EQ(serveur.Messages().size(), 1u);
  EXPECT_EQ(serveur.Messages()[0].Rcpt_Tos, std::vector<std::string>{"dr@cabinet.fr"});
}

TEST_F(Compte, WrongPortIsShownAndNothingSaved) {
  Ouvre([](QDialog& d) {
    auto& c = static_cast<TCompte_Form&>(d);
    // 70000 is above 65535, the highest port there is.
    QTest::keyClicks(c.Edit10, "70000");
    QTest::mouseClick(c.Button6, Qt::LeftButton);
    // The refused value leaves the dialog open for correction; Ouvre then closes it.
    EXPECT_TRUE(d.isVisible());
  });
  EXPECT_EQ(ui.Messages,
            std::vector<std::string>{
                "Réglage \"Smtp Port\" invalide : \"70000\" (un nombre de 1 à 65535)."});
  // Neither the account file nor the option is written, so the port is checked before the first of
  // them is saved.
  EXPECT_FALSE(Fichier_Existe(dossier / "TulmCpsCp.ini"));
  EXPECT_EQ(Opt_Charge(Fichier_Options(), "Smtp Port"), "");
}

// The laboratory's PKCS#12, chosen with its "...", and its password typed masked: a wrong
// password is said and nothing saved; the right one is kept, enciphered, as the file's eighth
// line.
TEST_F(Compte, LaboratoryCertificateChosenAndItsPasswordKept) {
  const Certificat_Test labo =
      Certificat_Fabrique(dossier.Chemin(), "labo", "/CN=Laboratoire", "labo@labo.fr");
  // The password has an accent, so the test also covers its passage from the field's text to the
  // bytes that open the file.
  const std::string p12 = Pkcs12_Fabrique(labo, "clé");
  // Fills the dialog, chooses the file and confirms, and returns the dialog's result, so that the
  // wrong and the right password go through the same steps.
  const auto saisit = [&](const char* passe) {
    return Ouvre([&, passe](QDialog& d) {
      auto& c = static_cast<TCompte_Form&>(d);
      QTest::keyClicks(c.Edit8, "smtp.labo.fr");
      QTest::keyClicks(c.Edit9, "labo");
      EXPECT_EQ(c.Edit13->echoMode(), QLineEdit::Password);
      // QTest types ASCII only.
      c.Edit13->setText(Texte_Qt(passe));
      // Queued first, as the click on Button4 does not return until the file dialog is answered.
      ui.Actions.push_back([&](QDialog& d) {
        auto& dialogue = static_cast<QFileDialog&>(d);
        EXPECT_EQ(dialogue.objectName().toStdString(), "Dialogue_Laboratoire");
        dialogue.selectFile(Chemin_Systeme(p12));
        d.accept();
      });
      QTest::mouseClick(c.Button4, Qt::LeftButton);
      QTest::mouseClick(c.Button6, Qt::LeftButton);
    });
  };
  // "cle" differs from the password by the accent alone. The dialog stays open after the message,
  // so Rejected comes from Ouvre closing it.
  EXPECT_EQ(saisit("cle"), QDialog::Rejected);
  ASSERT_EQ(ui.Messages.size(), 1u);
  EXPECT_NE(ui.Messages[0].find("mot de passe erroné"), std::string::npos) << ui.Messages[0];
  EXPECT_FALSE(Fichier_Existe(dossier / "TulmCpsCp.ini"));

  EXPECT_EQ(saisit("clé"), QDialog::Accepted);
  EXPECT_EQ(Reglages_Smtp_Lit().Laboratoire, p12);
  // The seven fields plus the certificate's password.
  EXPECT_EQ(Compte_Decode(Fichier()).size(), 8u);
  // The password must not be readable in the file as it stands.
  EXPECT_EQ(Fichier().find("clé"), std::string::npos);
  TCompte_Form autre;
  Charge(autre);
  EXPECT_EQ(Texte_Ansi(autre.Edit13->text()), "clé");
}

TEST_F(Test_Compte, UnreadableSenderShownAndNothingSent) {
  Serveur_Smtp serveur({});
  Port(serveur.Port());
  // The text after the closing ">" is what makes this address unreadable.
  compte.Edit4->setText(QStringLiteral("Labo <labo@labo.fr> autre@labo.fr"));
  compte.Button2Click();
  ASSERT_EQ(ui.Messages.size(), 1u);
  // The message has to quote what was typed, so the user can see which text was refused.
  EXPECT_NE(ui.Messages[0].find("Labo <labo@labo.fr> autre@labo.fr"), std::string::npos);
  // The sender is read before any connection is made.
  EXPECT_EQ(serveur.Connexions(), 0);
}

}  // namespace
