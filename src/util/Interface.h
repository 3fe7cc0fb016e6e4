// The seam between the program and the person in front of it.
//
// Everything that shows a message, asks a question, shows a window modally, lets pending window
// messages through or waits goes through Interface(). The desktop answers with Qt, the console
// mode (no display) answers on standard error and standard input, and the tests answer with a
// script of their own.
#pragma once

#include <string>

class QDialog;

// A modal window that can still do its job when nobody sits in front of the screen (console
// mode): the question dialog reads a line from a terminal, the header window gives up.
class Reponse_Console {
 public:
  virtual ~Reponse_Console() = default;
  // Plays the window's part without a person; gives QDialog::Accepted or Rejected.
  virtual int Console_Repond() = 0;
};

class Interface_Utilisateur {
 public:
  virtual ~Interface_Utilisateur() = default;

  // A message box with one OK button; the text stands as given, blanks included.
  virtual void Message(const std::string& texte) = 0;
  // A confirmation box with Yes and No; true for Yes.
  virtual bool Question_OuiNon(const std::string& texte) = 0;
  // Shows the window modally and gives its result (QDialog::Accepted or Rejected).
  virtual int Fenetre_Modale(QDialog& fenetre) = 0;
  // Processes the pending window messages once.
  virtual void Messages_Traite() = 0;
  // Blocks for the given number of milliseconds.
  virtual void Attente(int millisecondes) = 0;
};

// The seam in force. The program puts one in force before its first window
// (Interface_Fenetres.h); with none, a call throws std::logic_error.
Interface_Utilisateur& Interface();
// Puts a seam in force and gives the one it replaces (ownership stays with the caller);
// nullptr leaves none.
Interface_Utilisateur* Interface_Definit(Interface_Utilisateur* interface);

// Writes the text and a line end to standard error, in the terminal's encoding (UTF-8): what
// the program says when no person reads a box.
void Console_Ecrit(const std::string& texte);

// True when standard input is a terminal (a person can type an answer there).
bool Entree_Terminal();

// True when no display is available: WAYLAND_DISPLAY is unset and DISPLAY is unset or names
// no X server that accepts a connection (Linux).
bool Mode_Console();

// True when an X server accepts a connection on this display (platform code; asked once per
// display name, the answer is kept).
bool Affichage_Joignable(const std::string& affichage);
