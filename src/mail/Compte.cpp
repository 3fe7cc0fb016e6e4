#include "mail/Compte.h"

#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Password fields echo "#".
class Style_Diese : public QProxyStyle {
 public:
  int styleHint(StyleHint indice, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* retour) const override {
    if (indice == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(indice, option, widget, retour);
  }
};

}  // namespace

TCompte_Form::TCompte_Form(std::string corps_test,
                           std::function<std::string(const std::string&)> question, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      corps_test_(std::move(corps_test)),
      question_(std::move(question)) {
  setObjectName(QStringLiteral("Compte_Form"));
  setWindowTitle(Texte_Qt(" Compte de messagerie"));
  QPalette fond = palette();
  fond.setColor(QPalette::Window, QColor(255, 165, 0));
  setPalette(fond);
  setAutoFillBackground(true);

  auto* smtp = new QGroupBox(Texte_Qt("Compte SMTP de messagerie :"), this);
  smtp->setLayout(new QGridLayout);
  Edit8 = Champ(smtp, 0, "Smtp :", "Edit8", true);
  Edit9 = Champ(smtp, 1, "ID :", "Edit9", true);
  Edit4 = Champ(smtp, 2, "EMail :", "Edit4", false);
  for (QLineEdit* champ : {Edit8, Edit9, Edit4}) {
    QPalette rouge = champ->palette();
    rouge.setColor(QPalette::Text, Qt::red);
    champ->setPalette(rouge);
    QFont gras = champ->font();
    gras.setBold(true);
    champ->setFont(gras);
  }

  // Loaded and saved like the others, but never shown.
  auto* pop = new QGroupBox(Texte_Qt("Compte POP de messagerie :"), this);
  pop->setLayout(new QGridLayout);
  Edit1 = Champ(pop, 0, "Pop :", "Edit1", true);
  Edit2 = Champ(pop, 1, "ID :", "Edit2", true);
  Edit3 = Champ(pop, 2, "Pass :", "Edit3", true);
  pop->hide();
  Groupe_Authentifie = new QGroupBox(Texte_Qt("SMTP authentifié :"), this);
  Groupe_Authentifie->setObjectName(QStringLiteral("Groupe_Authentifie"));
  Groupe_Authentifie->setLayout(new QGridLayout);
  Edit5 = Champ(Groupe_Authentifie, 0, "Pass :", "Edit5", true);
  Groupe_Authentifie->hide();
  auto* diese = new Style_Diese;
  diese->setParent(this);
  for (QLineEdit* champ : {Edit3, Edit5}) {
    champ->setEchoMode(QLineEdit::Password);
    champ->setStyle(diese);
  }

  Button6 = new QPushButton(Texte_Qt("&Ok"), this);
  Button6->setObjectName(QStringLiteral("Button6"));
  Button2 = new QPushButton(Texte_Qt("Test Compte SMTP"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  for (QPushButton* bouton : {Button6, Button2}) bouton->setAutoDefault(false);
  connect(Button6, &QPushButton::clicked, this, &TCompte_Form::Button6Click);
  connect(Button2, &QPushButton::clicked, this, &TCompte_Form::Button2Click);

  auto* boutons = new QHBoxLayout;
  boutons->addWidget(Button2);
  boutons->addStretch();
  boutons->addWidget(Button6);
  auto* page = new QVBoxLayout(this);
  page->addWidget(smtp);
  page->addWidget(Groupe_Authentifie);
  page->addLayout(boutons);
  page->setSizeConstraint(QLayout::SetFixedSize);
  smtp->setMinimumWidth(360);
}

QLineEdit* TCompte_Form::Champ(QGroupBox* groupe, int rang, const char* etiquette, const char* nom,
                               bool filtre) {
  auto* grille = static_cast<QGridLayout*>(groupe->layout());
  auto* champ = new QLineEdit(groupe);
  champ->setObjectName(QString::fromLatin1(nom));
  grille->addWidget(new QLabel(Texte_Qt(etiquette), groupe), rang, 0);
  grille->addWidget(champ, rang, 1);
  if (filtre) champ->installEventFilter(this);
  return champ;
}

bool TCompte_Form::eventFilter(QObject* objet, QEvent* evenement) {
  // A blank typed is dropped; a pasted one is not.
  if (evenement->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(evenement)->text() == QStringLiteral(" "))
    return true;
  return QDialog::eventFilter(objet, evenement);
}

void TCompte_Form::showEvent(QShowEvent* evenement) {
  // The password is of use only where it can travel over TLS.
  Smtp_Securite securite = Smtp_Securite::Aucune;
  Groupe_Authentifie->setVisible(Securite_Compte(securite) && securite != Smtp_Securite::Aucune);
  QDialog::showEvent(evenement);
  Fenetre_Place(*this);
  try {
    Compte_Messagerie compte = Compte();
    Compte_Charge(compte);
    Compte_Montre(compte);
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

Compte_Messagerie TCompte_Form::Compte() const {
  const auto texte = [](const QLineEdit* champ) { return Texte_Ansi(champ->text()); };
  return {texte(Edit1), texte(Edit2), texte(Edit3), texte(Edit4),
          texte(Edit8), texte(Edit9), texte(Edit5)};
}

void TCompte_Form::Compte_Montre(const Compte_Messagerie& compte) {
  Edit1->setText(Texte_Qt(compte.Pop_Serveur));
  Edit2->setText(Texte_Qt(compte.Pop_Utilisateur));
  Edit3->setText(Texte_Qt(compte.Pop_Passe));
  Edit4->setText(Texte_Qt(compte.Adresse));
  Edit8->setText(Texte_Qt(compte.Smtp_Serveur));
  Edit9->setText(Texte_Qt(compte.Smtp_Utilisateur));
  Edit5->setText(Texte_Qt(compte.Smtp_Passe));
}

void TCompte_Form::Button6Click() {
  try {
    Compte_Sauve(Compte());
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
    return;
  }
  accept();
}

void TCompte_Form::Button2Click() {
  try {
    Test_IdSmtp(Compte(), corps_test_, question_);
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}
