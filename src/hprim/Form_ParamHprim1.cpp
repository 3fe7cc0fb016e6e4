/*
 * Dialog that edits the sender's number and name kept in the option file under "HPrim NumExp" and
 * "HPrim NomExp". Showing it loads both values into the fields, and the button writes them back
 * and closes it with an accepted result. Option file errors are caught in both handlers and shown
 * as a message, so none travels up through Qt's event handling.
 */
#include "hprim/Form_ParamHprim1.h"

#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <exception>

TForm_ParamHPrim::TForm_ParamHPrim(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(Texte_Qt(" Parametres  HPrim"));
  auto* groupe = new QGroupBox(Texte_Qt("Parametres :"), this);
  groupe->setObjectName("GroupBox1");
  Edit1 = new QLineEdit(groupe);
  Edit1->setObjectName("Edit1");
  Edit2 = new QLineEdit(groupe);
  Edit2->setObjectName("Edit2");
  auto* grille = new QGridLayout(groupe);
  grille->addWidget(new QLabel(Texte_Qt("N° ADELI :"), groupe), 0, 0);
  grille->addWidget(Edit1, 0, 1);
  grille->addWidget(new QLabel(Texte_Qt("Nom  Expéditeur :"), groupe), 1, 0);
  grille->addWidget(Edit2, 1, 1);

  Button1 = new QPushButton(Texte_Qt("Valider"), this);
  Button1->setObjectName("Button1");
  // Keeps Enter in a field from pressing the button and saving.
  Button1->setAutoDefault(false);
  auto* plan = new QVBoxLayout(this);
  plan->addWidget(groupe);
  plan->addWidget(Button1, 0, Qt::AlignRight);
  setFixedSize(380, 150);

  connect(Button1, &QPushButton::clicked, this, &TForm_ParamHPrim::Button1Click);
}

void TForm_ParamHPrim::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, for instance after a restore; reloading then
  // would overwrite what the user is typing.
  if (event->spontaneous()) return;
  Fenetre_Place(*this);
  try {
    const std::string numero = Opt_Charge(Fichier_Options(), "HPrim NumExp");
    if (!numero.empty()) Edit1->setText(Texte_Qt(numero));
    const std::string nom = Opt_Charge(Fichier_Options(), "HPrim NomExp");
    if (!nom.empty()) Edit2->setText(Texte_Qt(nom));
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

void TForm_ParamHPrim::Button1Click() {
  try {
    Opt_Sauve(Fichier_Options(), "HPrim NumExp", Texte_Ansi(Edit1->text()));
    Opt_Sauve(Fichier_Options(), "HPrim NomExp", Texte_Ansi(Edit2->text()));
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
    // The dialog stays open with the typed text, so the user can try again. If the second write
    // failed, the number is already stored.
    return;
  }
  accept();
}
