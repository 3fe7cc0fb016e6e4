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
class TCompte_Form;
class TForm_Destinataire;

class TForm_Send : public QDialog {
  Q_OBJECT

 public:
  // Binds the account's progress callbacks to Gauge1 for the window's lifetime.
  TForm_Send(TForm_Destinataire& destinataire, TCompte_Form& compte, QWidget* parent = nullptr);
  ~TForm_Send() override;

  QLabel* Panel1;        // fills the window: "Envoi en cours ..." in red bold
  QProgressBar* Gauge1;  // the transfer, percentage in its middle
  QTimer* Timer1;        // closes the window 100 ms after the outcome is known

  // The main window's Log: appends a line to the response file when it is active.
  std::function<bool(const std::string&)> Log;
  // Sets and repaints the main window's status caption (Panel2).
  std::function<void(const std::string&)> Legende_Principale;

 protected:
  void showEvent(QShowEvent* evenement) override;

 private:
  // Runs Courrier_Envoi and reports its outcome; an error that escapes it is shown and counts
  // as a failure.
  void FormActivate();
  void Timer1Timer();

  TForm_Destinataire& destinataire_;
  TCompte_Form& compte_;
};
