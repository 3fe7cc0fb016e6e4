// The mail account's dialog: shows the account of the file and saves what was typed; its test
// button sends a test message through the account being edited.
#pragma once

#include "mail/Compte_Messagerie.h"

#include <QDialog>

#include <functional>
#include <string>

class QGroupBox;
class QLineEdit;
class QPushButton;

class TCompte_Form : public QDialog {
  Q_OBJECT

 public:
  // `corps_test` is the body of the test message (the main window's caption); `question` asks
  // for the account's address when the test finds none (the question's text in, "" for none).
  explicit TCompte_Form(std::string corps_test = {},
                        std::function<std::string(const std::string&)> question = {},
                        QWidget* parent = nullptr);

  QLineEdit* Edit1;  // POP server (hidden)
  QLineEdit* Edit2;  // POP user name (hidden)
  QLineEdit* Edit3;  // POP password (hidden)
  QLineEdit* Edit4;  // the user's address, sender of every message
  QLineEdit* Edit8;  // SMTP server
  QLineEdit* Edit9;  // SMTP user name, sent only in AUTH over TLS
  QLineEdit* Edit5;  // SMTP password, sent only in AUTH over TLS
  // "SMTP authentifié :" with Edit5: shown on each opening when "Smtp Securite" asks for TLS.
  QGroupBox* Groupe_Authentifie;
  QPushButton* Button6;  // "&Ok"
  QPushButton* Button2;  // "Test Compte SMTP"

  // The account as the seven fields hold it, and the fields set from an account.
  Compte_Messagerie Compte() const;
  void Compte_Montre(const Compte_Messagerie& compte);

  // "&Ok": saves the seven fields (readable by the owner only) and closes the dialog; when the
  // file cannot be written the error is shown and the dialog stays open.
  void Button6Click();
  // "Test Compte SMTP": Test_IdSmtp on the fields; an unreadable sender text is shown as an
  // error.
  void Button2Click();

 protected:
  void showEvent(QShowEvent* evenement) override;
  bool eventFilter(QObject* objet, QEvent* evenement) override;

 private:
  QLineEdit* Champ(QGroupBox* groupe, int rang, const char* etiquette, const char* nom,
                   bool filtre);

  std::string corps_test_;
  std::function<std::string(const std::string&)> question_;
};
