// The main window: start-up state, command intake, the response file and the send workflow.
//
// In command mode (a path on the command line) the window shows its status panel, the intake
// reads the command file and the send workflow runs once from Timer1; in interactive mode it
// offers the HPRIM parameters and the mail account.
#pragma once

#include "recipients/Form_Destinataire1.h"

#include <QWidget>

#include <memory>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

class TCompte_Form;
class THPRIM_Form;
class TForm_Carnet;
class TForm_Ldap;
class TForm_ParamHPrim;
class TForm_Send;
class TQuestion_Form;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  // `arguments` are the command-line parameters after the program's name.
  explicit TForm1(std::vector<std::string> arguments);
  ~TForm1() override;

  // Appends one line to the response file when a correspondent is known (the response file
  // is active) and gives true; false, writing nothing, otherwise. Write errors throw.
  bool Log(const std::string& texte);

  // The exit status of the run: 0 when the file was sent or in interactive mode, 1 otherwise.
  int Code_Sortie() const;

  std::string Ligne_Commande;
  std::string Correspondant;
  std::string Dossier_Commande;
  Tampons_Principaux Tampons;  // RichEdit1, ListBox1, IdMsg_AttacherSend, Fichier_Envoi

  QLabel* Panel2;
  QGroupBox* GroupBox1;
  QPushButton* Button1;
  QPushButton* Button7;
  QPushButton* BitBtn1;
  QTimer* Timer1;
  QSystemTrayIcon* CoolTrayIcon1;

  // The program's other windows, one instance each, living as long as the main window.
  std::unique_ptr<TCompte_Form> Compte_Form;
  std::unique_ptr<TForm_Destinataire> Form_Destinataire;
  std::unique_ptr<THPRIM_Form> HPRIM_Form;
  std::unique_ptr<TForm_Ldap> Form_Ldap;
  std::unique_ptr<TForm_Carnet> Form_Carnet;
  std::unique_ptr<TQuestion_Form> Question_Form;
  std::unique_ptr<TForm_Send> Form_Send;
  std::unique_ptr<TForm_ParamHPrim> Form_ParamHPrim;

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Intake();
  void BitBtn1Click();
  void Fin_Programme();
  // The two endings that leave the program open for a person to close; without a display
  // nobody can, so they end it.
  void Reste_Ouvert();
  void Corps_Ecrit(bool entete);
  void Legende(const std::string& texte);
  void CoolTrayIcon1DblClick();
  // Runs a handler; an error that leaves it is shown in a message box, as every handler does.
  template <typename F>
  void Gere(F&& gestionnaire);

  std::vector<std::string> arguments_;
  bool intake_faite_ = false;
  bool envoye_ = false;
};
