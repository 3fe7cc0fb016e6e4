// The mail account: its dialog, its enciphered file "TulmCpsCp.ini", the sending of a message
// through its SMTP server and the account test.
//
// The seven edit fields are the account in memory; the rest of the program reads the server
// (Edit8), the user name (Edit9) and the sender address (Edit4) from them.
#pragma once

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QGroupBox;
class QLineEdit;
class QPushButton;
struct Smtp_Serveur;

// The account fields as the file stores them: each text followed by CR LF, enciphered under
// Cle_Compte(), encoded with Alphabet_Compte(), then CR LF.
std::string Compte_Code(const std::vector<std::string>& champs);
// The lines that the file's text deciphers to; text cut over several lines reads as one line.
std::vector<std::string> Compte_Decode(const std::string& contenu);

class TCompte_Form : public QDialog {
  Q_OBJECT

 public:
  explicit TCompte_Form(QWidget* parent = nullptr);

  QLineEdit* Edit1;      // POP server (hidden)
  QLineEdit* Edit2;      // POP user name (hidden)
  QLineEdit* Edit3;      // POP password (hidden)
  QLineEdit* Edit4;      // the user's address, sender of every message
  QLineEdit* Edit8;      // SMTP server
  QLineEdit* Edit9;      // SMTP user name, required but never sent
  QLineEdit* Edit5;      // SMTP password (hidden), stored, never sent
  QPushButton* Button6;  // "&Ok"
  QPushButton* Button2;  // "Test Compte SMTP"

  std::string Message_Ident;    // set by the send workflow
  std::string Mail_Expediteur;  // set by the composition: sender text of the next message
  std::string Mail_Sujet;       // set by the composition: subject of the next message

  // Shows the question dialog with this label and its answer field emptied; gives the answer,
  // "" for none. Set by the shell.
  std::function<std::string(const std::string& question)> Question;
  // Body of the test message: the main window's caption. Set by the shell.
  std::string Corps_Test;
  // Drive the sending window's gauge: the whole message's size, the body bytes written so far,
  // and the end of the body. Pending window messages are processed after each call.
  std::function<void(qint64 maximum)> IdSMTPWorkBegin_Jauge;
  std::function<void(qint64 ecrits)> IdSMTPWork_Jauge;
  std::function<void()> IdSMTPWorkEnd_Jauge;

  // Loads the account file into the seven fields. No file: the fields keep their texts. A file
  // that deciphers to fewer lines fills the fields up to the first missing line; Edit5 changes
  // only when a seventh line exists. Throws std::runtime_error when the file cannot be read.
  void Compte_Charge();

  // "&Ok": saves the seven fields (readable by the owner only) and closes the dialog; when the
  // file cannot be written the error is shown and the dialog stays open.
  void Button6Click();
  // "Test Compte SMTP": Test_IdSmtp(Corps_Test); an unreadable sender text is shown as an error.
  void Button2Click();

  // Sends the body with the extra header lines to one recipient from Mail_Expediteur, subject
  // Mail_Sujet, through Edit8's server (port from the "Smtp Port" setting, default 25). On
  // failure shows "Impossible d'envoyer ce courrier ..." and gives false. Throws
  // std::invalid_argument, before any connection, when Mail_Expediteur cannot be read.
  bool Macro_IdSmtp(const std::string& corps, const std::vector<std::string>& lignes_entete,
                    const std::string& destinataire);

  // Sends a test message from Edit4's address (asked with Question when Edit4 is empty) to the
  // support address and tells the user whether it went through. Throws as Macro_IdSmtp does.
  void Test_IdSmtp(const std::string& corps);

 protected:
  void showEvent(QShowEvent* evenement) override;
  bool eventFilter(QObject* objet, QEvent* evenement) override;

 private:
  Smtp_Serveur Serveur() const;
  QLineEdit* Champ(QGroupBox* groupe, int rang, const char* etiquette, const char* nom,
                   bool filtre);
};
