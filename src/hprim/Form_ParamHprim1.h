// The sender's HPRIM parameters: the ADELI number and the name, stored in the option file as
// "HPrim NumExp" and "HPrim NomExp". Opened from the main window in interactive mode.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class TForm_ParamHPrim : public QDialog {
  Q_OBJECT
 public:
  explicit TForm_ParamHPrim(QWidget* parent = nullptr);

  QLineEdit* Edit1;      // "N° ADELI :", stored as "HPrim NumExp"
  QLineEdit* Edit2;      // "Nom  Expéditeur :", stored as "HPrim NomExp"
  QPushButton* Button1;  // "Valider": stores both, then closes

 protected:
  // Shows the stored values; an empty stored value leaves the field's text as it was.
  void showEvent(QShowEvent* event) override;

 private:
  // Stores "HPrim NumExp" then "HPrim NomExp" and closes; a storing error is shown and the
  // window stays open. The close button stores nothing.
  void Button1Click();
};
