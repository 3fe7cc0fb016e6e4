/*
 * Asks for one line of text and lets the address book fill it in. Enter in the field and Button1
 * both end in accept(), which leaves the text for the caller to read, whereas reject() empties it
 * first. Button3 opens the address book over this dialog and brings its selection back into the
 * field.
 */
#include "shell/Question.h"

#include "addressbook/Carnet1.h"
#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <string>

TQuestion_Form::TQuestion_Form(TForm_Carnet& carnet, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), carnet_(carnet) {
  setWindowTitle(Texte_Qt("Tulm-Nimbra - Question"));
  Question_Label = new QLabel(this);
  Question_Label->setObjectName("Question_Label");
  Question_Edit = new QLineEdit(this);
  Question_Edit->setObjectName("Question_Edit");
  // The dialog sees the field's key presses before the field does; eventFilter relies on this.
  Question_Edit->installEventFilter(this);
  Button1 = new QPushButton(Texte_Qt("&Accepter"), this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(Texte_Qt("Ann&uler"), this);
  Button2->setObjectName("Button2");
  Button3 = new QPushButton(Texte_Qt("@"), this);
  Button3->setObjectName("Button3");
  Button3->setFixedWidth(32);
  // Push buttons in a QDialog are auto-default, so Enter could click one of them, the address
  // book's for instance. With that off, Enter is left to eventFilter.
  for (QPushButton* bouton : {Button1, Button2, Button3}) bouton->setAutoDefault(false);

  auto* grille = new QGridLayout(this);
  grille->addWidget(Question_Label, 0, 0, 1, 4);
  grille->addWidget(Question_Edit, 1, 0, 1, 3);
  grille->addWidget(Button3, 1, 3);
  grille->addWidget(Button1, 2, 1);
  grille->addWidget(Button2, 2, 2, 1, 2);
  grille->setColumnStretch(0, 1);
  setFixedSize(440, 120);

  connect(Button1, &QPushButton::clicked, this, &TQuestion_Form::accept);
  connect(Button2, &QPushButton::clicked, this, &TQuestion_Form::reject);
  connect(Button3, &QPushButton::clicked, this, &TQuestion_Form::Button3Click);
}

void TQuestion_Form::reject() {
  Question_Edit->clear();
  QDialog::reject();
}

void TQuestion_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored. The window then stays where the user put it.
  if (event->spontaneous()) return;
  Fenetre_Place(*this);
  Question_Edit->setFocus();
}

bool TQuestion_Form::eventFilter(QObject* objet, QEvent* event) {
  if (objet == Question_Edit && event->type() == QEvent::KeyPress) {
    const int touche = static_cast<QKeyEvent*>(event)->key();
    // Key_Return is the main keyboard's key and Key_Enter the keypad's. Returning true below stops
    // the event, so the key is not handled a second time.
    if (touche == Qt::Key_Return || touche == Qt::Key_Enter) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(objet, event);
}

void TQuestion_Form::Button3Click() {
  Interface().Fenetre_Modale(carnet_);
  // A selection replaces the whole text of the field; an empty one leaves what was typed.
  if (!carnet_.Selection_Carnet.empty()) Question_Edit->setText(Texte_Qt(carnet_.Selection_Carnet));
  Question_Edit->setFocus();
}
