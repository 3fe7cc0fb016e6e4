/*
 * Replaces the program's user interface with queues that a test fills beforehand and lists that it
 * reads afterwards.
 */
#include "Interface_Script.h"

#include <QCoreApplication>
#include <QDialog>
#include <QTimer>

// Interface_Definit hands back the seam it replaces, so nested instances must be destroyed in
// reverse order.
Interface_Script::Interface_Script() : avant_(Interface_Definit(this)) {}
Interface_Script::~Interface_Script() { Interface_Definit(avant_); }

void Interface_Script::Message(const std::string& texte) { Messages.push_back(texte); }

bool Interface_Script::Question_OuiNon(const std::string& texte) {
  Questions.push_back(texte);
  if (Reponses.empty()) return false;
  const bool r = Reponses.front();
  Reponses.pop_front();
  return r;
}

int Interface_Script::Fenetre_Modale(QDialog& fenetre) {
  if (!Actions.empty()) {
    auto action = std::move(Actions.front());
    Actions.pop_front();
    // Queued before exec(), which blocks: the timer fires inside the window's own event loop.
    QTimer::singleShot(0, &fenetre, [&fenetre, action] { action(fenetre); });
  }
  return fenetre.exec();
}

void Interface_Script::Messages_Traite() { QCoreApplication::processEvents(); }

void Interface_Script::Attente(int millisecondes) { Attentes.push_back(millisecondes); }
