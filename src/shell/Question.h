// The question dialog: asks the user for one line of text, with a button that picks addresses
// from the address book.
//
// The caller sets Question_Label (and may preset Question_Edit), shows the dialog modally and
// reads Question_Edit: an empty text means no answer or a cancel. The dialog keeps its text
// between showings.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class TForm_Carnet;

class TQuestion_Form : public QDialog {
  Q_OBJECT
 public:
  TQuestion_Form(TForm_Carnet& carnet, QWidget* parent = nullptr);

  QLabel* Question_Label;
  QLineEdit* Question_Edit;
  QPushButton* Button1;  // "&Accepter"
  QPushButton* Button2;  // "Ann&uler"
  QPushButton* Button3;  // "@": the address book

  // Every way of leaving without accepting empties the answer ("Ann&uler", Escape).
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* objet, QEvent* event) override;

 private:
  void Button3Click();

  TForm_Carnet& carnet_;
};
