// The seam between the program and the person in front of it.
//
// Everything that shows a message, asks a question, shows a window modally, lets pending window
// messages through or waits goes through Interface(). The desktop answers with Qt Widgets
// (Interface_Fenetres.h), the console mode (no display, no window) on standard error, and the
// tests with a script of their own.
#pragma once

#include <memory>
#include <string>

class QDialog;

class Interface_Utilisateur {
 public:
  virtual ~Interface_Utilisateur() = default;

  // A message box with one OK button; the text stands as given, blanks included.
  virtual void Message(const std::string& texte) = 0;
  // A confirmation box with Yes and No; true for Yes.
  virtual bool Question_OuiNon(const std::string& texte) = 0;
  // Shows the window modally and gives its result (QDialog::Accepted or Rejected).
  virtual int Fenetre_Modale(QDialog& fenetre) = 0;
  // Shows modally a window that does its work and closes itself (the sending panel): nobody
  // answers it, so no delay closes it. Fenetre_Modale unless a seam tells them apart.
  virtual int Fenetre_Travail(QDialog& fenetre) { return Fenetre_Modale(fenetre); }
  // Processes the pending window messages once.
  virtual void Messages_Traite() = 0;
  // Blocks for the given number of milliseconds.
  virtual void Attente(int millisecondes) = 0;
};

// What the program's own seams do alike: the pending events through Qt, a wait by sleeping.
class Interface_Qt : public Interface_Utilisateur {
 public:
  void Messages_Traite() override;
  void Attente(int millisecondes) override;
};

// The seam in force. The program puts one in force before it runs; with none, a call throws
// std::logic_error.
Interface_Utilisateur& Interface();
// Puts a seam in force and gives the one it replaces (ownership stays with the caller);
// nullptr leaves none.
Interface_Utilisateur* Interface_Definit(Interface_Utilisateur* interface);

// Puts a seam in force for its own lifetime and gives back the one it replaced when it goes,
// also when an exception leaves the scope.
class Interface_En_Vigueur {
 public:
  explicit Interface_En_Vigueur(Interface_Utilisateur* interface)
      : avant_(Interface_Definit(interface)) {}
  ~Interface_En_Vigueur() { Interface_Definit(avant_); }
  Interface_En_Vigueur(const Interface_En_Vigueur&) = delete;
  Interface_En_Vigueur& operator=(const Interface_En_Vigueur&) = delete;

 private:
  Interface_Utilisateur* avant_;
};

// The console mode's seam: messages go to standard error in the terminal's encoding, questions
// are answered No, and no window can be shown (Fenetre_Modale gives QDialog::Rejected).
std::unique_ptr<Interface_Utilisateur> Interface_Console();

// Installs Qt's own French texts on the application (the standard buttons "&Oui", "&Non",
// "Annuler", the network errors), from translations/qtbase_fr.qm of the program folder or else
// Qt's own folder; the English texts stay when neither holds them.
void Traductions_Installe();

// Writes the text and a line end to standard error, in the terminal's encoding (UTF-8): what
// the program says when no person reads a box.
void Console_Ecrit(const std::string& texte);

// True when standard input is a terminal (a person can type an answer there).
bool Entree_Terminal();

// Turns the echo of the terminal on standard input off (`muet`) or back on; nothing when standard
// input is no terminal (platform code).
void Echo_Terminal(bool muet);

// While one lives, the state of the terminal on standard input (its echo) is kept: given back
// when it ends, and before the program dies of Ctrl-C, a hang-up or a request to stop (the
// console's Ctrl-C or closing on Windows), `adieu` then written to standard error. A signal
// that was ignored stays so. Nothing when standard input is no terminal (platform code). One at
// a time.
class Terminal_Garde {
 public:
  explicit Terminal_Garde(const std::string& adieu);
  ~Terminal_Garde();
  Terminal_Garde(const Terminal_Garde&) = delete;
  Terminal_Garde& operator=(const Terminal_Garde&) = delete;

 private:
  bool actif_ = false;
};

// A question asked without a window: with a terminal on standard input, the question and a
// blank written to standard error and one line read there (UTF-8, its CR dropped); "" otherwise.
std::string Terminal_Demande(const std::string& question);

// True when the option file of the data folder says "[Fenetres] Non": the program shows no
// window, even with a display (for software that starts it unattended). An option file that
// cannot be read refuses none.
bool Fenetres_Refusees();

// True when the program must run without windows: no display available (see
// Bureau_Disponible), or, for a run with a command line (`commande`), "[Fenetres] Non". The
// interactive mode always has its windows when there is a display.
bool Mode_Console(bool commande);

// What "Fenetres Delai" gives when absent or empty.
inline constexpr int Fenetres_Delai_Defaut = 120;

// The seconds of "Fenetres Delai": how long a box or a window of a run with a command line waits
// for a person before it answers as the console mode does; 0 waits for ever. The default when
// absent or empty, or when the option file cannot be read; -1 when the value is not a whole
// number from 0 to 86400 (blanks around it ignored).
int Fenetres_Delai();

// The sentence that names a "Fenetres Delai" that Fenetres_Delai refuses, with its value.
std::string Delai_Refus();

// True when a person may see windows (platform code). Linux: WAYLAND_DISPLAY is set, or DISPLAY
// names an X server that accepts a connection (asked once per display name). Windows: the
// process's window station is the interactive one, which a service's is not.
bool Bureau_Disponible();

// Writes the text as it stands to standard error, in the encoding a reader of that handle
// expects (platform code): UTF-8 on Linux; on Windows a console gets its characters, a file or
// a pipe UTF-8 as on Linux.
void Erreur_Standard_Ecrit(const std::string& texte);
