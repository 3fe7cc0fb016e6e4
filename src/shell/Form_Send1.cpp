/*
 * Runs one sending inside a modal, frameless window and closes it without any click. Showing the
 * window queues FormActivate, which calls Courrier_Envoi with three callbacks that drive the gauge
 * while the message goes. The outcome is kept in envoye_, passed as a sentence to legende_, and
 * then Timer1 is started to close the dialog. The dialog's result is the same after a success and
 * a failure, so the caller has to ask Envoye().
 */
#include "shell/Form_Send1.h"

#include "mail/Compte_Messagerie.h"
#include "recipients/Form_Destinataire1.h"
#include "shell/Deroulement_Envoi.h"
#include "util/Fenetre_Place.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

// QProgressBar counts in int while the transfer is counted in 64 bits. A count of 3,000,000,000
// becomes 2,147,483,647 and a negative one becomes 0, instead of wrapping round.
int Borne(qint64 valeur) { return static_cast<int>(std::clamp<qint64>(valeur, 0, INT_MAX)); }

}  // namespace

TForm_Send::TForm_Send(TForm_Destinataire& destinataire, const Compte_Messagerie& compte,
                       std::function<void(const std::string&)> legende, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      destinataire_(destinataire),
      compte_(compte),
      legende_(std::move(legende)) {
  setObjectName(QStringLiteral("Form_Send"));

  Panel1 = new QLabel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  Panel1->setText(Texte_Qt("Envoi en cours ..."));
  QPalette rouge = Panel1->palette();
  rouge.setColor(QPalette::WindowText, Qt::red);
  Panel1->setPalette(rouge);
  QFont gras = Panel1->font();
  gras.setBold(true);
  gras.setPointSize(gras.pointSize() + 4);
  Panel1->setFont(gras);

  Gauge1 = new QProgressBar(Panel1);
  Gauge1->setObjectName(QStringLiteral("Gauge1"));
  Gauge1->setRange(0, 100);
  Gauge1->setValue(0);
  Gauge1->setTextVisible(true);
  Gauge1->setFormat(QStringLiteral("%p%"));
  Gauge1->setAlignment(Qt::AlignCenter);
  Label1 = new QLabel(Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  // The dialog's own font: set field by field, or the panel's bold and size would pass down.
  QFont avis = font();
  avis.setBold(false);
  avis.setPointSize(font().pointSize());
  Label1->setFont(avis);
  Label1->hide();
  auto* interieur = new QVBoxLayout(Panel1);
  // The top margin of 40 leaves room for the panel's own text, which is drawn at its top edge
  // behind this layout.
  interieur->setContentsMargins(16, 40, 16, 16);
  interieur->addWidget(Gauge1);
  interieur->addWidget(Label1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(Attente_Fermeture);
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, &TForm_Send::Timer1Timer);

  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->addWidget(Panel1);
  setFixedSize(380, 110);
}

// Notices pile up one a line, and the window is resized for all of them at each call. The height
// is measured for a width of 348, that is 380 less the layout's side margins of 16 each.
void TForm_Send::Avis_Ajoute(const std::string& texte) {
  const QString avis = Texte_Qt(texte);
  Label1->setText(Label1->text().isEmpty() ? avis : Label1->text() + '\n' + avis);
  Label1->show();
  // The gauge keeps its place; the window grows by the notices' lines.
  setFixedSize(380, 110 + 6 + Label1->heightForWidth(380 - 32));
}

void TForm_Send::showEvent(QShowEvent* evenement) {
  QDialog::showEvent(evenement);
  Fenetre_Place(*this);
  // Once the window is up and painted, the sending starts.
  QTimer::singleShot(0, this, &TForm_Send::FormActivate);
}

void TForm_Send::FormActivate() {
  Panel1->setText(Texte_Qt("Envoi en cours ..."));
  Panel1->repaint();
  repaint();
  Smtp_Progression progression;
  // The three callbacks use repaint(), which draws at once, so the gauge moves even while
  // Courrier_Envoi has not yet returned to the event loop.
  progression.Debut = [this](qint64 maximum) {
    Gauge1->setMaximum(Borne(maximum));
    Gauge1->repaint();
  };
  progression.Avance = [this](qint64 ecrits) {
    Gauge1->setValue(Borne(ecrits));
    Gauge1->repaint();
  };
  progression.Fin = [this] {
    Gauge1->setValue(0);
    Gauge1->repaint();
  };
  // Reset before the try, so that an exception leaves false here even when an earlier showing had
  // succeeded.
  envoye_ = false;
  try {
    envoye_ = destinataire_.Courrier_Envoi(compte_, progression);
  } catch (const std::exception& erreur) {
    Interface().Message(erreur.what());
  }
  // An empty std::function would throw when called, hence the test.
  if (legende_)
    legende_(envoye_ ? "Fichier envoyé avec succès ..." : "Erreur dans l'envoi du fichier ...");
  Timer1->start();
}

void TForm_Send::Timer1Timer() {
  Timer1->stop();
  accept();
}
