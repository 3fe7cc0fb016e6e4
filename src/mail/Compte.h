// The mail account's dialog: shows the account of the file and saves what was typed; its test
// button sends a test message through the account being edited.
#pragma once

#include "mail/Compte_Messagerie.h"

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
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
  // The settings of the option file: "Smtp Port" (empty: the default), "Smtp Securite" (Aucune,
  // STARTTLS, SSL), "Smtp Certificat AC" (typed, or chosen with Button3).
  QLineEdit* Edit10;
  QComboBox* ComboBox1;
  QLineEdit* Edit11;
  QPushButton* Button3;  // "..." chooses the authorities' file
  // "SMTP authentifié :" with Edit5: always shown, enabled when the mode is not Aucune.
  QGroupBox* Groupe_Authentifie;
  // "Certificat du laboratoire :": the PKCS#12 file of "Certificat Laboratoire" (typed, or
  // chosen with Button4) and its password, kept in the account file.
  QGroupBox* Groupe_Laboratoire;
  QLineEdit* Edit12;
  QPushButton* Button4;
  QLineEdit* Edit13;
  QPushButton* Button6;  // "&Ok"
  QPushButton* Button2;  // "Test Compte SMTP"

  // The account as the fields hold it (the laboratory's password included), and the fields set
  // from an account.
  Compte_Messagerie Compte() const;
  void Compte_Montre(const Compte_Messagerie& compte);
  // The SMTP settings as the dialog shows them ("Smtp Authentification" from the option file),
  // and the dialog set from settings.
  Reglages_Smtp Reglages() const;
  void Reglages_Montre(const Reglages_Smtp& reglages);

  // "&Ok": checks the settings as a sending does (the laboratory's certificate opened with its
  // password when its file is given), saves the account fields (readable by the owner only) and
  // the settings, and closes the dialog; a wrong setting, or a file that cannot be written, is
  // shown and the dialog stays open.
  void Button6Click();
  // "Test Compte SMTP": Test_IdSmtp on the fields and settings shown; an unreadable sender text
  // is shown as an error.
  void Button2Click();
  // "...": a file dialog for the authorities' file, which goes into Edit11 when one is chosen.
  void Button3Click();
  // "..." of the laboratory: the same for the PKCS#12 file, into Edit12.
  void Button4Click();

 protected:
  void showEvent(QShowEvent* evenement) override;
  bool eventFilter(QObject* objet, QEvent* evenement) override;

 private:
  QLineEdit* Champ(QGroupBox* groupe, int rang, const char* etiquette, const char* nom,
                   bool filtre);
  // A file field and its "..." button on row `rang` of the group.
  QLineEdit* Champ_Fichier(QGroupBox* groupe, int rang, const char* etiquette, const char* nom,
                           const char* nom_bouton, QPushButton*& bouton);
  // Asks for a file with Qt's own dialog (`nom` its objectName) and puts it into `champ`.
  void Fichier_Choisit(QLineEdit* champ, const char* titre, const char* filtres, const char* nom);

  std::string corps_test_;
  std::function<std::string(const std::string&)> question_;
};
