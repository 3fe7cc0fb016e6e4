#include "shell/word.h"

#include "addressbook/Carnet1.h"
#include "addressbook/Carnet_Lignes.h"
#include "directory/TulmLdap1.h"
#include "hprim/Form_ParamHprim1.h"
#include "hprim/HPRIMSender.h"
#include "mail/Compte.h"
#include "mail/Entetes.h"
#include "shell/Form_Send1.h"
#include "shell/Question.h"
#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"
#include "util/Verrou.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace {

const char* const Legende_Fenetre = "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0";

// The folder part of a path: everything up to and including its last separator.
std::string Dossier_De(const std::string& chemin) {
  const auto p = chemin.find_last_of(Separateur());
  return p == std::string::npos ? std::string() : chemin.substr(0, p + 1);
}

// The date and time of now as the French defaults write them, dd/mm/yyyy hh:nn:ss, without the
// time part at exactly midnight.
std::string Horodatage() {
  const QDateTime maintenant = QDateTime::currentDateTime();
  const QTime heure = maintenant.time();
  QString texte = maintenant.date().toString(QStringLiteral("dd/MM/yyyy"));
  if (heure.hour() || heure.minute() || heure.second() || heure.msec())
    texte += ' ' + heure.toString(QStringLiteral("hh:mm:ss"));
  return Texte_Ansi(texte);
}

bool Index_Contient(const std::string& adresse) {
  const auto lignes = Lignes_Lit(Fichier_Index());
  return std::any_of(lignes.begin(), lignes.end(),
                     [&](const std::string& l) { return Champ_Extrait(l, '\t', 1) == adresse; });
}

}  // namespace

TForm1::TForm1(std::vector<std::string> arguments)
    // The other windows are created once here; the account dialog and the address book come
    // first because the recipient holder and the question dialog keep references to them.
    : Compte_Form(std::make_unique<TCompte_Form>()),
      Form_Destinataire(std::make_unique<TForm_Destinataire>(*Compte_Form, Tampons)),
      HPRIM_Form(std::make_unique<THPRIM_Form>()),
      Form_Ldap(std::make_unique<TForm_Ldap>()),
      Form_Carnet(std::make_unique<TForm_Carnet>()),
      Question_Form(std::make_unique<TQuestion_Form>(*Form_Carnet)),
      Form_Send(std::make_unique<TForm_Send>(*Form_Destinataire, *Compte_Form)),
      Form_ParamHPrim(std::make_unique<TForm_ParamHPrim>()),
      arguments_(std::move(arguments)) {
  setObjectName("Form1");
  setWindowTitle(Texte_Qt(Legende_Fenetre));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(420, 220);
  setStyleSheet("TForm1 { background-color: rgb(255,128,0); }");

  GroupBox1 = new QGroupBox(Texte_Qt("Options :"), this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(20, 20, 380, 130);
  Button1 = new QPushButton(Texte_Qt("Parametres HPrim Net"), GroupBox1);
  Button1->setObjectName("Button1");
  Button1->setGeometry(40, 35, 300, 32);
  Button7 = new QPushButton(Texte_Qt("Compte de messagerie"), GroupBox1);
  Button7->setObjectName("Button7");
  Button7->setGeometry(40, 80, 300, 32);

  BitBtn1 = new QPushButton(Texte_Qt(" HPrim Net"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->hide();

  Panel2 = new QLabel(Texte_Qt("Recherche en cours ..."), this);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(0, 0, width(), height());
  Panel2->setAlignment(Qt::AlignCenter);
  Panel2->setWordWrap(true);
  Panel2->setAutoFillBackground(true);
  Panel2->setStyleSheet("color: red; background-color: rgb(255,192,128);");
  QFont police = Panel2->font();
  police.setBold(true);
  police.setPointSize(14);
  Panel2->setFont(police);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(500);

  CoolTrayIcon1 = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveNetIcon), this);
  CoolTrayIcon1->setObjectName("CoolTrayIcon1");
  CoolTrayIcon1->setToolTip(Texte_Qt("Tulm-Nimbra"));

  const auto log = [this](const std::string& texte) { return Log(texte); };
  Form_Ldap->Log = log;
  Form_Send->Log = log;
  Form_Send->Legende_Principale = [this](const std::string& texte) { Legende(texte); };
  Compte_Form->Corps_Test = Legende_Fenetre;
  Compte_Form->Question = [this](const std::string& question) {
    Question_Form->Question_Label->setText(Texte_Qt(question));
    Question_Form->Question_Edit->clear();
    Question_Form->Question_Edit->setEchoMode(QLineEdit::Normal);
    Interface().Fenetre_Modale(*Question_Form);
    return Texte_Ansi(Question_Form->Question_Edit->text());
  };
  connect(Button1, &QPushButton::clicked, this,
          [this] { Gere([this] { Interface().Fenetre_Modale(*Form_ParamHPrim); }); });
  connect(Button7, &QPushButton::clicked, this,
          [this] { Gere([this] { Interface().Fenetre_Modale(*Compte_Form); }); });
  connect(Timer1, &QTimer::timeout, this, [this] {
    Timer1->stop();
    BitBtn1->click();
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { Gere([this] { BitBtn1Click(); }); });
  connect(CoolTrayIcon1, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason raison) {
            if (raison == QSystemTrayIcon::DoubleClick) CoolTrayIcon1DblClick();
          });

  Fenetre_Place(*this);
}

TForm1::~TForm1() = default;

template <typename F>
void TForm1::Gere(F&& gestionnaire) {
  try {
    gestionnaire();
  } catch (const std::exception& e) {
    Interface().Message(e.what());
    // Nobody can close a window that no screen shows.
    if (Mode_Console()) Fin_Programme();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (intake_faite_) return;
  intake_faite_ = true;
  // After the window has come up, as an activation handler would run.
  QTimer::singleShot(0, this, [this] { Gere([this] { Intake(); }); });
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() &&
      QSystemTrayIcon::isSystemTrayAvailable()) {
    CoolTrayIcon1->show();
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

void TForm1::CoolTrayIcon1DblClick() {
  showNormal();
  raise();
  activateWindow();
  if (const auto word = Fenetre_Cherche("Microsoft Word")) {
    Fenetre_Montre(word, true);
    Fenetre_Focus(word);
  }
}

bool TForm1::Log(const std::string& texte) {
  if (Correspondant.empty()) return false;
  const std::string reponse = Dossier_Commande + Separateur() + "TulmReponse.txt";
  Verrou_Dossier verrou;
  auto lignes = Lignes_Lit(reponse);
  lignes.push_back(texte);
  Lignes_Ecrit(reponse, lignes);
  return true;
}

int TForm1::Code_Sortie() const { return arguments_.empty() || envoye_ ? 0 : 1; }

void TForm1::Fin_Programme() { QCoreApplication::exit(Code_Sortie()); }

void TForm1::Legende(const std::string& texte) {
  Panel2->setText(Texte_Qt(texte));
  Panel2->repaint();
}

void TForm1::Intake() {
  Dossiers_Force(Dossier_Programme() + "@Certificats" + Separateur());
  Tampons.Fichier_Envoi.clear();
  Correspondant.clear();
  bool fin = false;
  if (arguments_.empty() || arguments_.front().empty()) {
    Panel2->hide();
  } else {
    std::string ligne;
    for (const auto& a : arguments_) ligne += (ligne.empty() ? "" : " ") + a;
    Ligne_Commande = ligne;
    Tampons.Fichier_Envoi = ligne;
    Dossier_Commande = Dossier_De(ligne);
    if (ligne.substr(Dossier_Commande.size()) == "TulmCommande.txt" && Fichier_Existe(ligne)) {
      const auto commande = Lignes_Lit(ligne);
      if (commande.size() >= 2) {
        Correspondant = commande[0];
        Tampons.Fichier_Envoi = commande[1];
      }
    }
    if (!Fichier_Existe(Tampons.Fichier_Envoi)) {
      if (!Log("Fichier à envoyer non trouvé."))
        Interface().Message("    Fichier à envoyer non trouvé ...    ");
      fin = true;
    }
  }
  Compte_Form->Compte_Charge();
  if (fin) {
    Fin_Programme();
    return;
  }
  if (!Tampons.Fichier_Envoi.empty()) {
    Timer1->start();
  } else if (Mode_Console()) {
    // Interactive mode without a display: nobody can use the window.
    Fin_Programme();
  }
}

void TForm1::Reste_Ouvert() {
  if (Mode_Console()) Fin_Programme();
}

void TForm1::BitBtn1Click() {
  TForm_Destinataire& destinataire = *Form_Destinataire;
  Tampons.ListBox1.clear();
  Tampons.IdMsg_AttacherSend.clear();
  Tampons.RichEdit1.clear();

  const std::string expediteur = Opt_Charge(Fichier_Options(), "HPrim NomExp");
  const std::string horodatage =
      Caractere_Remplace(Caractere_Remplace(Horodatage(), ':', '-'), '/', '-');
  destinataire.Edit2 = "HNET.1/MSG/" + expediteur + " - " + horodatage;
  Compte_Form->Message_Ident = Message_Id_Cree(Texte_Ansi(Compte_Form->Edit4->text()));

  if (!Correspondant.empty()) {
    Question_Form->Question_Edit->setText(Texte_Qt(Correspondant));
  } else {
    Question_Form->Question_Label->setText(Texte_Qt("Adresse Mail de votre correspondant ?"));
    Interface().Fenetre_Modale(*Question_Form);
  }
  const std::string adresse = Texte_Ansi(Question_Form->Question_Edit->text());
  if (adresse.empty()) {
    if (!Log("Aucun correspondant n'a été indiqué."))
      Interface().Message("   Aucun correspondant n'a été indiqué ...    ");
    Fin_Programme();
    return;
  }

  Legende("Recherche dans votre annuaire perso ...");
  if (Correspondant.empty()) Interface().Attente(1000);
  if (!Index_Contient(adresse)) {
    Legende("Recherche dans l'annuaire du GIP-CPS ...");
    Form_Ldap->Edit3 = adresse;
    Form_Ldap->Edit3Click();
    Form_Ldap->Button1Click();
    if (Form_Ldap->Certificats_Trouves < 1) {
      Panel2->setText(Texte_Qt("Le certificat n'a pas été trouvé ..."));
      Log("Le certificat n'a pas été trouvé.");
      Panel2->repaint();
      Fin_Programme();
      return;
    }
    Panel2->setText(Texte_Qt("Le certificat a été trouvé ..."));
    destinataire.Certificats_Charge();
    Panel2->repaint();
  }

  // Every record carrying the address enters the book; the last one is the recipient.
  destinataire.Dest_Mail.clear();
  for (const auto& ligne : Lignes_Lit(Fichier_Index())) {
    if (Champ_Extrait(ligne, '\t', 1) != adresse) continue;
    destinataire.Dest_Mail = Champ_Extrait(ligne, '\t', 1);
    destinataire.Dest_Identite = Champ_Extrait(ligne, '\t', 0);
    destinataire.Dest_Certificat = Champ_Extrait(ligne, '\t', 2);
    Carnet_Enregistre(destinataire.Dest_Identite + "#" + destinataire.Dest_Mail);
  }
  if (destinataire.Dest_Mail.empty()) {
    Reste_Ouvert();
    return;
  }

  std::string interrupteur = Opt_Charge(Fichier_Options(), "HPrim Entete");
  if (interrupteur.empty()) interrupteur = "Non";
  const bool entete = interrupteur == "Oui";
  if (entete) {
    HPRIM_Form->Edit14->setText(Texte_Qt(destinataire.Dest_Identite));
    Interface().Fenetre_Modale(*HPRIM_Form);
    if (!HPRIM_Form->Entete_Valide) {
      Reste_Ouvert();
      return;
    }
  }
  Corps_Ecrit(entete);

  Interface().Fenetre_Modale(*Form_Send);
  Panel2->repaint();
  if (Texte_Ansi(Panel2->text()) == "Fichier envoyé avec succès ...") {
    envoye_ = true;
    if (!Log("Le Fichier a été envoyé avec succès à " + destinataire.Dest_Identite))
      Interface().Message("    Le Fichier a été envoyé avec succès à " +
                          destinataire.Dest_Identite + "    ");
  } else if (Correspondant.empty()) {
    Interface().Attente(2000);
  }
  Fin_Programme();
}

void TForm1::Corps_Ecrit(bool entete) {
  std::vector<std::string> lignes;
  if (entete) {
    const auto champ = [](const QLineEdit* e) { return Texte_Ansi(e->text()); };
    const THPRIM_Form& h = *HPRIM_Form;
    for (const QLineEdit* e : {h.Edit1, h.Edit2, h.Edit3, h.Edit4, h.Edit5, h.Edit6, h.Edit7,
                               h.Edit8, h.Edit9, h.Edit10})
      lignes.push_back(champ(e));
    lignes.push_back(Texte_Largeur(champ(h.Edit11), 10) + " " + champ(h.Edit12));
    lignes.push_back(Texte_Largeur(champ(h.Edit13), 10) + " " + champ(h.Edit14));
  }
  for (const char* l :
       {"", "**** Message envoyé par Tulm-Nimbra ****", "",
        "[Tulm-Nimbra] Veuillez trouver en piece jointe le fichier Hprim Net ...", ""})
    lignes.push_back(l);
  Tampons.RichEdit1 = Lignes_Joint(lignes);
}
