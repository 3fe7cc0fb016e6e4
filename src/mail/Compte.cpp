#include "mail/Compte.h"

#include "certtools/Compte_Chiffre.h"
#include "mail/Entetes.h"
#include "mail/Smtp.h"
#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"
#include "util/Verrou.h"

#include <QDateTime>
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

// Where the test message goes: the maker's support, never shown to the user.
const char* const Adresse_Support = "support@tulm-nimbra.fr";

const char* const Erreur_Test =
    "      Erreur lors du Test du compte SMTP ...      \r\n"
    "\r\n"
    "      Causes possibles :\r\n"
    "      - Parametres de compte non conforme.      \r\n"
    "      - Pare feu bloquant votre connection.   \r\n"
    "      - Ligne internet non active.   \r\r";

std::string Fichier_Compte() { return Dossier_Programme() + "TulmCpsCp.ini"; }

// Password fields echo "#".
class Style_Diese : public QProxyStyle {
 public:
  int styleHint(StyleHint indice, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* retour) const override {
    if (indice == SH_LineEdit_PasswordCharacter) return '#';
    return QProxyStyle::styleHint(indice, option, widget, retour);
  }
};

quint16 Port_Smtp() {
  bool ok = false;
  const uint port = Texte_Qt(Reglage_Lit("Smtp Port", "25")).trimmed().toUInt(&ok);
  return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : 25;
}

}  // namespace

std::string Compte_Code(const std::vector<std::string>& champs) {
  return Base64_Code(Texte_Crypte(Lignes_Joint(champs), Cle_Compte()), Alphabet_Compte()) + "\r\n";
}

std::vector<std::string> Compte_Decode(const std::string& contenu) {
  const std::string texte = Lignes_Normalise(contenu);
  return Lignes_Coupe(Texte_Decrypte(Base64_Decode(texte, Alphabet_Compte()), Cle_Compte()));
}

TCompte_Form::TCompte_Form(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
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
  auto* authentifie = new QGroupBox(Texte_Qt("SMTP authentifié :"), this);
  authentifie->setLayout(new QGridLayout);
  Edit5 = Champ(authentifie, 0, "Pass :", "Edit5", true);
  authentifie->hide();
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
  QDialog::showEvent(evenement);
  Fenetre_Place(*this);
  try {
    Compte_Charge();
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

void TCompte_Form::Compte_Charge() {
  if (!Fichier_Existe(Fichier_Compte())) return;
  const auto lignes = Compte_Decode(Fichier_Lit(Fichier_Compte()));
  QLineEdit* const champs[] = {Edit1, Edit2, Edit3, Edit4, Edit8, Edit9, Edit5};
  for (std::size_t i = 0; i < std::size(champs) && i < lignes.size(); ++i)
    champs[i]->setText(Texte_Qt(lignes[i]));
}

void TCompte_Form::Button6Click() {
  std::vector<std::string> champs;
  for (QLineEdit* champ : {Edit1, Edit2, Edit3, Edit4, Edit8, Edit9, Edit5})
    champs.push_back(Texte_Ansi(champ->text()));
  try {
    Verrou_Dossier verrou;
    Fichier_Ecrit(Fichier_Compte(), Compte_Code(champs), true);
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
    return;
  }
  accept();
}

void TCompte_Form::Button2Click() {
  try {
    Test_IdSmtp(Corps_Test);
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

Smtp_Serveur TCompte_Form::Serveur() const {
  Smtp_Serveur serveur;
  serveur.Hote = Texte_Ansi(Edit8->text());
  serveur.Port = Port_Smtp();
  return serveur;
}

bool TCompte_Form::Macro_IdSmtp(const std::string& corps,
                                const std::vector<std::string>& lignes_entete,
                                const std::string& destinataire) {
  const Boite_Mail expediteur = Boite_Analyse(Mail_Expediteur);
  const auto entetes = Entetes_Message(Mail_Expediteur, Mail_Sujet, destinataire,
                                       QDateTime::currentDateTime(), lignes_entete);
  Smtp_Progression progression;
  progression.Debut = [this](qint64 maximum) {
    if (IdSMTPWorkBegin_Jauge) IdSMTPWorkBegin_Jauge(maximum);
    Interface().Messages_Traite();
  };
  progression.Avance = [this](qint64 ecrits) {
    if (IdSMTPWork_Jauge) IdSMTPWork_Jauge(ecrits);
    Interface().Messages_Traite();
  };
  progression.Fin = [this] {
    if (IdSMTPWorkEnd_Jauge) IdSMTPWorkEnd_Jauge();
    Interface().Messages_Traite();
  };
  if (Smtp_Envoie(Serveur(), expediteur.Adresse, destinataire, entetes, corps, progression))
    return true;
  Interface().Message("Impossible d'envoyer ce courrier ...");
  return false;
}

void TCompte_Form::Test_IdSmtp(const std::string& corps) {
  std::string adresse = Texte_Ansi(Edit4->text());
  if (adresse.empty() && Question)
    adresse = Question("Indiquez l'adresse mail de votre compte de messagerie ?");
  if (adresse.empty()) {
    Interface().Message(
        "      Le test ne pourra etre effectué sans l'adresse de votre messagerie ...      ");
    return;
  }
  const Boite_Mail expediteur = Boite_Analyse(adresse);
  const auto entetes = Entetes_Message(adresse, "[Tulm-Nimbra] : Test de compte SMTP",
                                       Adresse_Support, QDateTime::currentDateTime(), {});
  if (Smtp_Envoie(Serveur(), expediteur.Adresse, Adresse_Support, entetes, corps))
    Interface().Message("      Votre compte SMTP semble correctement paramétré ...      ");
  else
    Interface().Message(Erreur_Test);
}
