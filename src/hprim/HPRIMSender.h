// The HPRIM header's window: it collects the twelve header fields before a sending.
//
// The sender's parameters ("HPrim NumExp", "HPrim NomExp" of the option file) are shown in the
// window and stored again whenever it closes, whatever the way.
#pragma once

#include "hprim/Entete_Hprim.h"

#include <QDialog>

#include <string>

class QKeyEvent;
class QLineEdit;
class QPushButton;

class THPRIM_Form : public QDialog {
  Q_OBJECT
 public:
  explicit THPRIM_Form(QWidget* parent = nullptr);

  // Edit1 the header line (read-only), Edit2 to Edit10 the patient and the examination,
  // Edit11 and Edit12 the sender's number and name, Edit13 and Edit14 (read-only) the
  // recipient's number and identity; Edit14 is set by the caller.
  QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10,
      *Edit11, *Edit12, *Edit13, *Edit14;
  QPushButton* Button1;  // "Valider"

  // False from each showing until "Valider" is pressed.
  bool Entete_Valide = false;

  // Stores the sender's parameters, then closes. A storing error is shown; the window closes
  // all the same, the header keeps what was typed.
  void done(int resultat) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* objet, QEvent* event) override;
  // Escape would throw away the typed header and the sending: once a field has been typed in,
  // it asks "Abandonner l'envoi ?" first and closes only on Yes.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Activation();
  void Button1Click();

  bool saisie_ = false;  // a field typed in since the window opened
};
