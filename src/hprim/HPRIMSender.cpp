/*
 * Runs the dialog in which a user completes the HPRIM header before a sending. The constructor
 * builds the fields once; each showing then goes through Activation, which empties them, puts in
 * today's date and the stored sender, and previews the header line. The caller puts the recipient
 * in Edit14 before the showing, since the preview reads it. Valider builds the full line in Edit1
 * and raises Entete_Valide; Valider, Escape and the close button alike end in done, which stores
 * the sender.
 */
#include "hprim/HPRIMSender.h"

#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QDate>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

// ---- The window ---------------------------------------------------------------------------

namespace {

std::chrono::year_month_day Aujourdhui() {
  const QDate date = QDate::currentDate();
  return {std::chrono::year(date.year()), std::chrono::month(static_cast<unsigned>(date.month())),
          std::chrono::day(static_cast<unsigned>(date.day()))};
}

}  // namespace

THPRIM_Form::THPRIM_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(Texte_Qt("Entete HPRIM"));
  // Holds a reference to the member pointer, so the loop below that creates the editor also fills
  // Edit1 to Edit14.
  struct Champ {
    QLineEdit*& edit;
    const char* libelle;
    bool rouge;
  };
  // The order fixes both the row and the object names: the third entry has rang 2 and gives Label3
  // and Edit3 in row 2.
  const Champ champs[] = {
      {Edit1, "Entete : ", false},
      {Edit2, "Nom Patient : ", true},
      {Edit3, "Prénom Patient : ", true},
      {Edit4, "Adresse Patient 1 : ", false},
      {Edit5, "Adresse Patient 2 : ", false},
      {Edit6, "CP - Ville Patient : ", false},
      {Edit7, "Date Naiss Patient : ", true},
      {Edit8, "N° SS : ", false},
      {Edit9, "Réf Examen : ", false},
      {Edit10, "Date Examen : ", true},
      {Edit11, "N° Ordre Expéditeur : ", false},
      {Edit12, "Expéditeur : ", true},
      {Edit13, "N° Ordre Destinataire : ", false},
      {Edit14, "Destinataire : ", true},
  };
  auto* grille = new QGridLayout(this);
  int rang = 0;
  for (const Champ& champ : champs) {
    auto* libelle = new QLabel(Texte_Qt(champ.libelle), this);
    libelle->setObjectName(QStringLiteral("Label%1").arg(rang + 1));
    QPalette couleurs = libelle->palette();
    couleurs.setColor(QPalette::WindowText, champ.rouge ? Qt::red : Qt::blue);
    libelle->setPalette(couleurs);
    champ.edit = new QLineEdit(this);
    champ.edit->setObjectName(QStringLiteral("Edit%1").arg(rang + 1));
    grille->addWidget(libelle, rang, 0, Qt::AlignRight);
    grille->addWidget(champ.edit, rang, 1);
    ++rang;
  }
  // The header line is columns: a fixed-pitch font lets them line up.
  Edit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  for (QLineEdit* lecture : {Edit1, Edit13, Edit14}) lecture->setReadOnly(true);
  // textEdited comes only from the user's typing, not from setText, so the texts that Activation
  // puts in leave saisie_ false.
  for (const Champ& champ : champs)
    connect(champ.edit, &QLineEdit::textEdited, this, [this] { saisie_ = true; });
  Edit7->installEventFilter(this);
  Edit10->installEventFilter(this);

  Button1 = new QPushButton(Texte_Qt("Valider"), this);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  grille->addWidget(Button1, rang, 1, Qt::AlignRight);
  setFixedSize(560, 500);

  connect(Button1, &QPushButton::clicked, this, &THPRIM_Form::Button1Click);
}

void THPRIM_Form::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, as when a minimised window is restored; going
  // on would let Activation wipe what was typed.
  if (event->spontaneous()) return;
  Fenetre_Place(*this);
  try {
    Activation();
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

void THPRIM_Form::Activation() {
  Entete_Valide = false;
  saisie_ = false;
  // Edit14 is not in the list: clearing it would lose the recipient set by the caller before the
  // showing.
  for (QLineEdit* champ : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10,
                           Edit11, Edit12, Edit13})
    champ->clear();
  Edit10->setText(Texte_Qt(Date_Ecrite(Aujourdhui())));
  const Expediteur_Hprim expediteur = Expediteur_Charge();
  if (!expediteur.Numero.empty()) Edit11->setText(Texte_Qt(expediteur.Numero));
  if (!expediteur.Nom.empty()) Edit12->setText(Texte_Qt(expediteur.Nom));
  Edit1->setText(
      Texte_Qt(HPrim_Entete_Apercu(Texte_Ansi(Edit12->text()), Texte_Ansi(Edit14->text()))));
  Edit1->setCursorPosition(0);
}

bool THPRIM_Form::eventFilter(QObject* objet, QEvent* event) {
  if ((objet == Edit7 || objet == Edit10) && event->type() == QEvent::FocusOut) {
    // Only a move to another control of the window counts, not the window losing activation.
    const Qt::FocusReason raison = static_cast<QFocusEvent*>(event)->reason();
    if (raison != Qt::ActiveWindowFocusReason && raison != Qt::PopupFocusReason) {
      auto* champ = static_cast<QLineEdit*>(objet);
      // setText emits no textEdited, so leaving a date field does not by itself make Escape ask.
      champ->setText(Texte_Qt(Date_Nettoie(Texte_Ansi(champ->text()), Aujourdhui())));
    }
  }
  return QDialog::eventFilter(objet, event);
}

void THPRIM_Form::keyPressEvent(QKeyEvent* event) {
  // The test runs left to right, so the question appears only for Escape with something typed; on
  // Yes the base class rejects the dialog, which leads to done.
  if (event->matches(QKeySequence::Cancel) && saisie_ &&
      !Interface().Question_OuiNon("Abandonner l'envoi ?")) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void THPRIM_Form::Button1Click() {
  Edit1->setText(
      Texte_Qt(HPrim_Entete_Complet(Texte_Ansi(Edit12->text()), Texte_Ansi(Edit14->text()))));
  Edit1->setCursorPosition(0);
  // Set before accept, which closes the window and lets the caller go on to read it.
  Entete_Valide = true;
  accept();
}

void THPRIM_Form::done(int resultat) {
  try {
    Expediteur_Sauve({Texte_Ansi(Edit11->text()), Texte_Ansi(Edit12->text())});
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
  QDialog::done(resultat);
}
