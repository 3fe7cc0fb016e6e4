#include "shell/word.h"

#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Verrou.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

#include <exception>

namespace {

const char* const Legende_Fenetre = "Tulm-Nimbra - www.tulm-nimbra.fr - Ver 3.0";

// The folder part of a path: everything up to and including its last separator.
std::string Dossier_De(const std::string& chemin) {
  const auto p = chemin.find_last_of(Separateur());
  return p == std::string::npos ? std::string() : chemin.substr(0, p + 1);
}

}  // namespace

TForm1::TForm1(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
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

void TForm1::BitBtn1Click() { Fin_Programme(); }
