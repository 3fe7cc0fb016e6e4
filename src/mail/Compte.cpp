#include "mail/Compte.h"

#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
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
  Edit10 = Champ(smtp, 3, "Port :", "Edit10", true);
  Edit10->setPlaceholderText(QStringLiteral("25 (465 en SSL)"));
  auto* grille = static_cast<QGridLayout*>(smtp->layout());
  ComboBox1 = new QComboBox(smtp);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItems(
      {QStringLiteral("Aucune"), QStringLiteral("STARTTLS"), QStringLiteral("SSL")});
  grille->addWidget(new QLabel(Texte_Qt("Sécurité :"), smtp), 4, 0);
  grille->addWidget(ComboBox1, 4, 1);
  Edit11 = Champ_Fichier(smtp, 5, "Certificat AC :", "Edit11", "Button3", Button3);
  Edit11->setPlaceholderText(Texte_Qt("vide : les autorités du système"));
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
  // A password keeps the blanks typed in it: one dropped unseen made the password wrong.
  Edit3 = Champ(pop, 2, "Pass :", "Edit3", false);
  pop->hide();
  Groupe_Authentifie = new QGroupBox(Texte_Qt("SMTP authentifié :"), this);
  Groupe_Authentifie->setObjectName(QStringLiteral("Groupe_Authentifie"));
  Groupe_Authentifie->setLayout(new QGridLayout);
  Edit5 = Champ(Groupe_Authentifie, 0, "Pass :", "Edit5", false);
  // The password travels only over TLS.
  const auto active = [this] { Groupe_Authentifie->setEnabled(ComboBox1->currentIndex() != 0); };
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, active);
  active();
  Groupe_Laboratoire = new QGroupBox(Texte_Qt("Certificat du laboratoire :"), this);
  Groupe_Laboratoire->setObjectName(QStringLiteral("Groupe_Laboratoire"));
  Groupe_Laboratoire->setLayout(new QGridLayout);
  Edit12 = Champ_Fichier(Groupe_Laboratoire, 0, "Fichier :", "Edit12", "Button4", Button4);
  Edit12->setPlaceholderText(Texte_Qt("vide : ni signature ni certificat client"));
  Edit13 = Champ(Groupe_Laboratoire, 1, "Pass :", "Edit13", false);
  auto* diese = new Style_Diese;
  diese->setParent(this);
  for (QLineEdit* champ : {Edit3, Edit5, Edit13}) {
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
  connect(Button3, &QPushButton::clicked, this, &TCompte_Form::Button3Click);
  connect(Button4, &QPushButton::clicked, this, &TCompte_Form::Button4Click);

  auto* boutons = new QHBoxLayout;
  boutons->addWidget(Button2);
  boutons->addStretch();
  boutons->addWidget(Button6);
  auto* page = new QVBoxLayout(this);
  page->addWidget(smtp);
  page->addWidget(Groupe_Authentifie);
  page->addWidget(Groupe_Laboratoire);
  page->addLayout(boutons);
  page->setSizeConstraint(QLayout::SetFixedSize);
  smtp->setMinimumWidth(360);
}

// Adds a labelled editor in row rang of the group's grid; the group owns both widgets. With
// filtre, the dialog watches the editor's events through eventFilter.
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

QLineEdit* TCompte_Form::Champ_Fichier(QGroupBox* groupe, int rang, const char* etiquette,
                                       const char* nom, const char* nom_bouton,
                                       QPushButton*& bouton) {
  auto* champ = new QLineEdit(groupe);
  champ->setObjectName(QString::fromLatin1(nom));
  bouton = new QPushButton(QStringLiteral("..."), groupe);
  bouton->setObjectName(QString::fromLatin1(nom_bouton));
  bouton->setAutoDefault(false);
  auto* ligne = new QHBoxLayout;
  ligne->addWidget(champ);
  ligne->addWidget(bouton);
  auto* grille = static_cast<QGridLayout*>(groupe->layout());
  grille->addWidget(new QLabel(Texte_Qt(etiquette), groupe), rang, 0);
  grille->addLayout(ligne, rang, 1);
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
    Reglages_Montre(Reglages_Smtp_Lit());
    // Starts from what the fields hold, because Compte_Charge overwrites only the fields for which
    // the file has a line; with no file the display stays as it was.
    Compte_Messagerie compte = Compte();
    Compte_Charge(compte);
    Compte_Montre(compte);
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

Reglages_Smtp TCompte_Form::Reglages() const {
  Reglages_Smtp reglages = Reglages_Smtp_Lit();
  reglages.Port = Texte_Ansi(Edit10->text().trimmed());
  reglages.Securite = Texte_Ansi(ComboBox1->currentText());
  reglages.Autorites = Texte_Ansi(Edit11->text());
  reglages.Laboratoire = Texte_Ansi(Edit12->text());
  return reglages;
}

void TCompte_Form::Reglages_Montre(const Reglages_Smtp& reglages) {
  Edit10->setText(Texte_Qt(reglages.Port));
  const QString securite = Texte_Qt(reglages.Securite).trimmed();
  // A value the program does not know stays, so that the check names it.
  int rang = securite.isEmpty() ? 0 : ComboBox1->findText(securite);
  if (rang < 0) {
    ComboBox1->addItem(securite);
    rang = ComboBox1->count() - 1;
  }
  ComboBox1->setCurrentIndex(rang);
  Edit11->setText(Texte_Qt(reglages.Autorites));
  Edit12->setText(Texte_Qt(reglages.Laboratoire));
}

Compte_Messagerie TCompte_Form::Compte() const {
  const auto texte = [](const QLineEdit* champ) { return Texte_Ansi(champ->text()); };
  return {texte(Edit1), texte(Edit2), texte(Edit3), texte(Edit4),
          texte(Edit8), texte(Edit9), texte(Edit5), texte(Edit13)};
}

void TCompte_Form::Compte_Montre(const Compte_Messagerie& compte) {
  Edit1->setText(Texte_Qt(compte.Pop_Serveur));
  Edit2->setText(Texte_Qt(compte.Pop_Utilisateur));
  Edit3->setText(Texte_Qt(compte.Pop_Passe));
  Edit4->setText(Texte_Qt(compte.Adresse));
  Edit8->setText(Texte_Qt(compte.Smtp_Serveur));
  Edit9->setText(Texte_Qt(compte.Smtp_Utilisateur));
  Edit5->setText(Texte_Qt(compte.Smtp_Passe));
  Edit13->setText(Texte_Qt(compte.Laboratoire_Passe));
}

void TCompte_Form::Button6Click() {
  Smtp_Serveur serveur;
  std::string refus = Serveur_Reglages(Compte(), Reglages(), serveur).Reponse;
  if (refus.empty()) refus = Laboratoire_Refus(Compte(), Reglages());
  if (!refus.empty()) {
    Interface().Message(refus);
    return;
  }
  try {
    Compte_Sauve(Compte(), Reglages());
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
    return;
  }
  accept();
}

void TCompte_Form::Button2Click() {
  try {
    Test_IdSmtp(Compte(), corps_test_, question_, Reglages());
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
}

void TCompte_Form::Button3Click() {
  Fichier_Choisit(Edit11, "Certificat AC du serveur SMTP",
                  "Certificats PEM (*.pem *.crt *.cer);;Tous les fichiers (*)",
                  "Dialogue_Autorites");
}

void TCompte_Form::Button4Click() {
  Fichier_Choisit(Edit12, "Certificat du laboratoire (PKCS#12)",
                  "PKCS#12 (*.p12 *.pfx);;Tous les fichiers (*)", "Dialogue_Laboratoire");
}

void TCompte_Form::Fichier_Choisit(QLineEdit* champ, const char* titre, const char* filtres,
                                   const char* nom) {
  const QString actuel = champ->text();
  QFileDialog dialogue(this, Texte_Qt(titre),
                       actuel.isEmpty() ? Chemin_Systeme(Dossier_Donnees()) : actuel,
                       Texte_Qt(filtres));
  dialogue.setObjectName(QString::fromLatin1(nom));
  dialogue.setFileMode(QFileDialog::ExistingFile);
  // Qt's own dialog: the same on every desktop, and driven like the program's other windows.
  dialogue.setOption(QFileDialog::DontUseNativeDialog);
  if (Interface().Fenetre_Modale(dialogue) == QDialog::Accepted &&
      !dialogue.selectedFiles().isEmpty())
    champ->setText(QDir::toNativeSeparators(dialogue.selectedFiles().front()));
}
