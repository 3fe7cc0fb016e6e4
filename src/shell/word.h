// The main window: start-up state, the response file, and the windows of the send workflow.
// It runs only with a display (without one, Envoi_Console.h runs the command line).
//
// In command mode (a path on the command line) the window shows its status panel, takes the
// command line and runs the send workflow once from Timer1; in interactive mode it offers the
// HPRIM parameters and the mail account.
#pragma once

#include "shell/Deroulement_Envoi.h"

#include <QWidget>

#include <memory>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

class Compte_Rebours;

class TCompte_Form;
class THPRIM_Form;
class TForm_Carnet;
class TForm_ParamHPrim;
class TForm_Send;
class TQuestion_Form;

class TForm1 : public QWidget, private Deroulement_Interface {
  Q_OBJECT
 public:
  // `arguments` are the command-line parameters after the program's name. With `delai` seconds
  // above 0, an ending that leaves the window open for a person closes it after that long.
  explicit TForm1(std::vector<std::string> arguments, int delai = 0);
  ~TForm1() override;

  // Appends one line to the response file when a correspondent is known (the response file
  // is active) and gives true; false, writing nothing, otherwise. Write errors throw.
  bool Log(const std::string& texte);

  // The exit status of the run (Sortie_Code).
  int Code_Sortie() const;

  // The run of the command line: what the intake took, how the workflow ended.
  const Deroulement_Envoi& Deroulement() const { return deroulement_; }

  QLabel* Panel2;
  QGroupBox* GroupBox1;
  QPushButton* Button1;
  QPushButton* Button7;
  QPushButton* BitBtn1;
  QTimer* Timer1;
  QSystemTrayIcon* CoolTrayIcon1;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What the send workflow asks of the windows.
  std::string Adresse_Demande(const std::string& question) override;
  std::optional<std::vector<std::string>> Entete_Demande(const std::string& identite) override;
  bool Envoi_Lance() override;
  void Legende(const std::string& texte) override;
  bool Reponse_Ecrit(const std::string& ligne) override { return Log(ligne); }
  void Avertit(const std::string& texte) override;
  void Fin_Explique(const std::string& ligne, const std::string& boite) override;

  // Shows the question dialog with this label (its answer field emptied first with `vide`) and
  // gives the answer, "" for none.
  std::string Question_Pose(const std::string& question, bool vide);
  void Intake();
  void BitBtn1Click();
  void Fin_Programme();
  void CoolTrayIcon1DblClick();
  // Runs a handler; an error that leaves it is shown in a message box, as every handler does.
  template <typename F>
  void Gere(F&& gestionnaire);

  Deroulement_Envoi deroulement_{*this};
  std::vector<std::string> arguments_;
  int delai_;
  std::unique_ptr<Compte_Rebours> rebours_;
  bool intake_faite_ = false;

 public:
  // The program's other windows, one instance each, living as long as the main window.
  std::unique_ptr<TCompte_Form> Compte_Form;
  std::unique_ptr<THPRIM_Form> HPRIM_Form;
  std::unique_ptr<TForm_Carnet> Form_Carnet;
  std::unique_ptr<TQuestion_Form> Question_Form;
  std::unique_ptr<TForm_Send> Form_Send;
  std::unique_ptr<TForm_ParamHPrim> Form_ParamHPrim;
};
