/*
 * Builds the main window and carries one command-line run from start to exit status. The first
 * show queues Intake, which gives the arguments to deroulement_ and, when there is a file to send,
 * starts Timer1; the timer clicks the hidden BitBtn1, whose handler runs the workflow. The
 * workflow calls back into this class for its questions, its captions and the sending panel, and
 * its ending either quits the event loop or leaves the window open. Handlers that may throw run
 * inside Gere.
 */
#include "shell/word.h"

#include "addressbook/Carnet1.h"
#include "certtools/Index_Certificats.h"
#include "hprim/Form_ParamHprim1.h"
#include "hprim/HPRIMSender.h"
#include "mail/Compte.h"
#include "shell/Form_Send1.h"
#include "shell/Question.h"
#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/Interface_Fenetres.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <exception>

namespace {

const char* const Legende_Fenetre = "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0";

}  // namespace

// Members are initialised in the order the header declares them, so deroulement_ exists before
// Form_Send is handed its recipient and account. The two lambdas end up using Question_Form and
// Panel2, and Panel2 is only set in the body below, so neither may be called while the windows are
// being constructed.
TForm1::TForm1(std::vector<std::string> arguments, int delai)
    // The other windows are created once here; the address book comes before the question
    // dialog, which keeps a reference to it.
    : arguments_(std::move(arguments)),
      delai_(delai),
      Compte_Form(std::make_unique<TCompte_Form>(
          Legende_Fenetre,
          [this](const std::string& question) { return Question_Pose(question, true); })),
      HPRIM_Form(std::make_unique<THPRIM_Form>()),
      Form_Carnet(std::make_unique<TForm_Carnet>()),
      Question_Form(std::make_unique<TQuestion_Form>(*Form_Carnet)),
      Form_Send(std::make_unique<TForm_Send>(deroulement_.Destinataire(), deroulement_.Compte,
                                             [this](const std::string& texte) { Legende(texte); })),
      Form_ParamHPrim(std::make_unique<TForm_ParamHPrim>()) {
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

  // Stays hidden: click() works on a hidden button, and the timer uses it to start the workflow.
  BitBtn1 = new QPushButton(Texte_Qt(" HPrim Net"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->hide();

  // Covers the whole window and, being created after GroupBox1, lies above it. Intake hides it in
  // interactive mode, which uncovers the options.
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
  Timer1->setInterval(Attente_Depart);
  Timer1->setTimerType(Qt::PreciseTimer);

  CoolTrayIcon1 = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_DriveNetIcon), this);
  CoolTrayIcon1->setObjectName("CoolTrayIcon1");
  CoolTrayIcon1->setToolTip(Texte_Qt("Tulm-Nimbra"));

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

  // Comes after setFixedSize, since centring needs the final width and height.
  Fenetre_Place(*this);
}

// Defined here because the header only forward-declares the window types, and unique_ptr needs
// them complete to delete them.
TForm1::~TForm1() = default;

// The ending is recorded before the message, because a box can hold this call until a person
// answers. A throw skips the rest of the handler, so an error in Intake leaves Timer1 unstarted.
// Only exceptions derived from std::exception are caught.
template <typename F>
void TForm1::Gere(F&& gestionnaire) {
  try {
    gestionnaire();
  } catch (const std::exception& e) {
    // An error of the intake, or of a file of the data folder, is an ending of the run.
    deroulement_.Erreur_Termine();
    Interface().Message(e.what());
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again when the window returns from the tray; without this flag the command
  // would be taken a second time.
  if (intake_faite_) return;
  intake_faite_ = true;
  // After the window has come up, as an activation handler would run.
  QTimer::singleShot(0, this, [this] { Gere([this] { Intake(); }); });
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Without a tray the window just stays minimised, since once hidden there would be no icon to
  // bring it back. The hide is queued so that it does not run inside the state change itself.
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
  // Done last, so that a Word window, when one is found, ends up with the focus instead of this
  // one.
  if (const auto word = Fenetre_Cherche("Microsoft Word")) {
    Fenetre_Montre(word, true);
    Fenetre_Focus(word);
  }
}

bool TForm1::Log(const std::string& texte) { return deroulement_.Reponse_Ajoute(texte); }

int TForm1::Code_Sortie() const {
  return Sortie_Code(deroulement_.Issue(), deroulement_.Destinataire().Envoi_Resultat,
                     arguments_.empty());
}

// Read on the sending window while the message goes: a box would wait for a click.
void TForm1::Avertit(const std::string& texte) { Form_Send->Avis_Ajoute(texte); }

// The first text is not used here; an empty box text means the run ends without a message.
void TForm1::Fin_Explique(const std::string&, const std::string& boite) {
  if (!boite.empty()) Interface().Message(boite);
}

// Only tells the event loop to stop and then returns, so a caller must itself leave off working,
// as Intake does.
void TForm1::Fin_Programme() { QCoreApplication::exit(Code_Sortie()); }

void TForm1::Legende(const std::string& texte) {
  Panel2->setText(Texte_Qt(texte));
  // Draws at once: the workflow may keep the event loop waiting, and a queued paint would come too
  // late.
  Panel2->repaint();
}

void TForm1::Intake() {
  // The command first: a data folder that cannot be had is then an ending of the command.
  const bool suite = deroulement_.Commande_Prend(arguments_);
  Dossiers_Force(Dossier_Certificats());
  if (deroulement_.Interactif()) Panel2->hide();
  Compte_Charge(deroulement_.Compte);
  // A refused command still passes through the folder and account steps above before the program
  // ends.
  if (!suite) {
    Fin_Programme();
    return;
  }
  if (!deroulement_.Fichier_Envoi().empty()) Timer1->start();
}

void TForm1::BitBtn1Click() {
  deroulement_.Lance();
  // Some endings leave the window open for the person to read and close.
  if (!deroulement_.Fenetre_Gardee())
    Fin_Programme();
  else if (delai_ > 0)
    rebours_ = std::make_unique<Compte_Rebours>(*this, delai_, Titre_Decompte(*this),
                                                [this] { Fin_Programme(); });
}

// One dialog serves every question, so `vide` clears the earlier answer and makes typing visible
// again. The modal result is not read: whatever text the field holds afterwards is the answer.
std::string TForm1::Question_Pose(const std::string& question, bool vide) {
  Question_Form->Question_Label->setText(Texte_Qt(question));
  if (vide) {
    Question_Form->Question_Edit->clear();
    Question_Form->Question_Edit->setEchoMode(QLineEdit::Normal);
  }
  Interface().Fenetre_Modale(*Question_Form);
  return Texte_Ansi(Question_Form->Question_Edit->text());
}

std::string TForm1::Adresse_Demande(const std::string& question) {
  // The dialog keeps its text between showings.
  return Question_Pose(question, false);
}

// Entete_Valide, not the modal result, decides whether there is a header. The order of the lines
// is that of the fields: ten stand alone and the last four are joined in pairs, so fourteen fields
// give twelve lines. Edit14 starts with the identity and is read back, so a correction typed there
// is kept.
std::optional<std::vector<std::string>> TForm1::Entete_Demande(const std::string& identite) {
  THPRIM_Form& h = *HPRIM_Form;
  h.Edit14->setText(Texte_Qt(identite));
  Interface().Fenetre_Modale(h);
  if (!h.Entete_Valide) return std::nullopt;
  const auto champ = [](const QLineEdit* e) { return Texte_Ansi(e->text()); };
  std::vector<std::string> lignes;
  for (const QLineEdit* e :
       {h.Edit1, h.Edit2, h.Edit3, h.Edit4, h.Edit5, h.Edit6, h.Edit7, h.Edit8, h.Edit9, h.Edit10})
    lignes.push_back(champ(e));
  lignes.push_back(Texte_Largeur(champ(h.Edit11), 10) + " " + champ(h.Edit12));
  lignes.push_back(Texte_Largeur(champ(h.Edit13), 10) + " " + champ(h.Edit14));
  return lignes;
}

// Returns once the panel has closed; success comes from Envoye(), not from the modal result. The
// repaint restores the caption the panel may have covered.
bool TForm1::Envoi_Lance() {
  Interface().Fenetre_Travail(*Form_Send);
  Panel2->repaint();
  return Form_Send->Envoye();
}
