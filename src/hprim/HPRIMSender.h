// The HPRIM header: the window that collects the twelve header fields, the 255-column first
// line, and the clean-up of the two date fields.
//
// The sender's parameters ("HPrim NumExp", "HPrim NomExp" of the option file) are shown in the
// window and stored again whenever it closes, whatever the way.
#pragma once

#include "util/Interface.h"

#include <QDialog>

#include <chrono>
#include <string>

class QKeyEvent;
class QLineEdit;
class QPushButton;

// ---- The header line ----------------------------------------------------------------------

// The first header line is exactly this long; its trailing blanks are kept.
constexpr unsigned Largeur_Entete = 255;

// A copy of `ligne` in which the first min(longueur, length of valeur) characters of `valeur`
// replace those from column position + 1 (position counts from 0); characters past the end of
// the line are dropped. `ligne` unchanged when `valeur` is empty or the line is shorter than
// 255 characters.
std::string HPrim_Entete_Ajoute(unsigned position, unsigned longueur, const std::string& ligne,
                                const std::string& valeur);

// The line shown when the window opens: the sender in columns 1 to 40, the recipient in 41 to
// 80, "00" in 121-122 and "03" in 123-124, blanks elsewhere (each value cut to its columns).
std::string HPrim_Entete_Apercu(const std::string& expediteur, const std::string& destinataire);

// The validated line: as the preview, with the recipient again in columns 81 to 120.
std::string HPrim_Entete_Complet(const std::string& expediteur, const std::string& destinataire);

// ---- Dates --------------------------------------------------------------------------------

// A date written as two-digit day, "/", two-digit month, "/", four-digit year.
std::string Date_Ecrite(std::chrono::year_month_day date);

// The clean-up of a date field when the focus leaves it. A text without "/" first gets one as
// its 3rd character and one as its 6th (appended when too short: an empty text becomes "//").
// The result is then read as a French short date (day/month/year); when it reads it comes back
// as Date_Ecrite writes it, otherwise unchanged. `aujourdhui` settles a missing or two-digit
// year.
std::string Date_Nettoie(const std::string& texte, std::chrono::year_month_day aujourdhui);

// ---- The window ---------------------------------------------------------------------------

class THPRIM_Form : public QDialog, public Reponse_Console {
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

  // Nobody can fill the header: the window opens and closes unvalidated (the sender's
  // parameters are stored as on any closing). Gives Rejected.
  int Console_Repond() override;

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
