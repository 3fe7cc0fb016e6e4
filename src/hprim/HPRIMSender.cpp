#include "hprim/HPRIMSender.h"

#include "util/Fenetre_Place.h"
#include "util/MedOutil.h"
#include "util/Options.h"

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

// ---- The header line ----------------------------------------------------------------------

std::string HPrim_Entete_Ajoute(unsigned position, unsigned longueur, const std::string& ligne,
                                const std::string& valeur) {
  if (valeur.empty() || ligne.size() < Largeur_Entete) return ligne;
  std::string resultat = ligne;
  const std::size_t n = std::min<std::size_t>(longueur, valeur.size());
  for (std::size_t i = 0; i < n && position + i < resultat.size(); ++i)
    resultat[position + i] = valeur[i];
  return resultat;
}

namespace {

std::string Entete_Termine(std::string ligne) {
  ligne = HPrim_Entete_Ajoute(120, 2, ligne, "00");
  return HPrim_Entete_Ajoute(122, 2, ligne, "03");
}

}  // namespace

std::string HPrim_Entete_Apercu(const std::string& expediteur, const std::string& destinataire) {
  std::string ligne(Largeur_Entete, ' ');
  ligne = HPrim_Entete_Ajoute(0, 40, ligne, expediteur);
  ligne = HPrim_Entete_Ajoute(40, 40, ligne, destinataire);
  return Entete_Termine(ligne);
}

std::string HPrim_Entete_Complet(const std::string& expediteur, const std::string& destinataire) {
  std::string ligne(Largeur_Entete, ' ');
  ligne = HPrim_Entete_Ajoute(0, 40, ligne, expediteur);
  ligne = HPrim_Entete_Ajoute(40, 40, ligne, destinataire);
  ligne = HPrim_Entete_Ajoute(80, 40, ligne, destinataire);
  return Entete_Termine(ligne);
}

// ---- Dates --------------------------------------------------------------------------------

std::string Date_Ecrite(std::chrono::year_month_day date) {
  char texte[16];
  std::snprintf(texte, sizeof texte, "%02u/%02u/%04d", static_cast<unsigned>(date.day()),
                static_cast<unsigned>(date.month()), static_cast<int>(date.year()));
  return texte;
}

namespace {

// A number of 1 to 4 digits at `pos`, which moves past it.
std::optional<int> Nombre_Lit(const std::string& texte, std::size_t& pos, int& chiffres) {
  int valeur = 0;
  chiffres = 0;
  while (pos < texte.size() && texte[pos] >= '0' && texte[pos] <= '9' && chiffres < 4) {
    valeur = valeur * 10 + (texte[pos] - '0');
    ++chiffres;
    ++pos;
  }
  if (chiffres == 0) return std::nullopt;
  return valeur;
}

void Blancs_Passe(const std::string& texte, std::size_t& pos) {
  while (pos < texte.size() && texte[pos] == ' ') ++pos;
}

// The French short date: day "/" month, then "/" year or nothing (the current year), blanks
// allowed around. A year of one or two digits takes the century that puts it between 50 years
// before this year and 49 years after it (in 2025, "75" is 1975 and "74" is 2074).
std::optional<std::chrono::year_month_day> Date_Lit(const std::string& texte,
                                                    std::chrono::year_month_day aujourdhui) {
  std::size_t pos = 0;
  int chiffres = 0;
  Blancs_Passe(texte, pos);
  const auto jour = Nombre_Lit(texte, pos, chiffres);
  if (!jour || pos >= texte.size() || texte[pos++] != '/') return std::nullopt;
  const auto mois = Nombre_Lit(texte, pos, chiffres);
  if (!mois) return std::nullopt;
  const int annee_courante = static_cast<int>(aujourdhui.year());
  int annee = annee_courante;
  if (pos < texte.size() && texte[pos] == '/') {
    ++pos;
    const auto lue = Nombre_Lit(texte, pos, chiffres);
    if (!lue) return std::nullopt;
    annee = *lue;
    if (chiffres <= 2) {
      const int debut = annee_courante - 50;
      annee += debut - debut % 100;
      if (annee < debut) annee += 100;
    }
  }
  Blancs_Passe(texte, pos);
  if (pos != texte.size() || annee < 1 || annee > 9999) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(annee),
                                         std::chrono::month(static_cast<unsigned>(*mois)),
                                         std::chrono::day(static_cast<unsigned>(*jour))};
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

std::string Date_Nettoie(const std::string& texte, std::chrono::year_month_day aujourdhui) {
  std::string date = texte;
  if (date.find('/') == std::string::npos) {
    date.insert(std::min<std::size_t>(2, date.size()), "/");
    date.insert(std::min<std::size_t>(5, date.size()), "/");
  }
  const auto lue = Date_Lit(date, aujourdhui);
  return lue ? Date_Ecrite(*lue) : date;
}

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
  struct Champ {
    QLineEdit*& edit;
    const char* libelle;
    bool rouge;
  };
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
  for (QLineEdit* champ : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10,
                           Edit11, Edit12, Edit13})
    champ->clear();
  Edit10->setText(Texte_Qt(Date_Ecrite(Aujourdhui())));
  const std::string numero = Opt_Charge(Fichier_Options(), "HPrim NumExp");
  const std::string nom = Opt_Charge(Fichier_Options(), "HPrim NomExp");
  if (!numero.empty()) Edit11->setText(Texte_Qt(numero));
  if (!nom.empty()) Edit12->setText(Texte_Qt(nom));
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
      champ->setText(Texte_Qt(Date_Nettoie(Texte_Ansi(champ->text()), Aujourdhui())));
    }
  }
  return QDialog::eventFilter(objet, event);
}

void THPRIM_Form::keyPressEvent(QKeyEvent* event) {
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
  Entete_Valide = true;
  accept();
}

void THPRIM_Form::done(int resultat) {
  try {
    Opt_Sauve(Fichier_Options(), "HPrim NumExp", Texte_Ansi(Edit11->text()));
    Opt_Sauve(Fichier_Options(), "HPrim NomExp", Texte_Ansi(Edit12->text()));
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
  QDialog::done(resultat);
}

int THPRIM_Form::Console_Repond() {
  try {
    Activation();
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
  done(QDialog::Rejected);
  return QDialog::Rejected;
}
