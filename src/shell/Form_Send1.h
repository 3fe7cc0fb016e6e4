// The sending window: shown modally while the message is composed, enciphered and sent. It
// starts the sending itself, shows the transfer on its gauge, leaves the outcome in the main
// window's status caption and closes itself.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;
class TForm_Destinataire;
struct Compte_Messagerie;

class TForm_Send : public QDialog {
  Q_OBJECT

 public:
  // Sends for `destinataire` through `compte` (both must outlive the window); `legende` sets
  // the main window's status caption.
  TForm_Send(TForm_Destinataire& destinataire, const Compte_Messagerie& compte,
             std::function<void(const std::string&)> legende, QWidget* parent = nullptr);

  QLabel* Panel1;        // fills the window: "Envoi en cours ..." in red bold
  QProgressBar* Gauge1;  // the transfer, percentage in its middle
  QLabel* Label1;        // the run's notices under the gauge; hidden when there are none
  QTimer* Timer1;        // closes the window 100 ms after the outcome is known

  // Adds a notice of the run (a certificate near its end) under the gauge: it is read while
  // the message goes, and waits for nobody.
  void Avis_Ajoute(const std::string& texte);

  // True when the last showing sent the message.
  bool Envoye() const { return envoye_; }

 protected:
  void showEvent(QShowEvent* evenement) override;

 private:
  // Runs Courrier_Envoi and reports its outcome; an error that escapes it is shown and counts
  // as a failure.
  void FormActivate();
  void Timer1Timer();

  TForm_Destinataire& destinataire_;
  const Compte_Messagerie& compte_;
  std::function<void(const std::string&)> legende_;
  bool envoye_ = false;
};
