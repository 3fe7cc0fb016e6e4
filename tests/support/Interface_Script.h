// The UI seam as the tests drive it: message boxes are recorded, yes/no questions take the
// answers queued beforehand (No when none is left), modal windows run the actions queued for
// them, and waits are recorded without waiting.
#pragma once

#include "util/Interface.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

class Interface_Script : public Interface_Utilisateur {
 public:
  Interface_Script();   // puts itself in force
  ~Interface_Script();  // and puts back the seam it replaced

  std::vector<std::string> Messages;
  std::vector<std::string> Questions;
  std::vector<int> Attentes;
  std::deque<bool> Reponses;
  // Run once the window is up (fill fields, press buttons); each one serves one window. A
  // window with no action left runs by itself (the sending window closes alone).
  std::deque<std::function<void(QDialog&)>> Actions;

  void Message(const std::string& texte) override;
  bool Question_OuiNon(const std::string& texte) override;
  int Fenetre_Modale(QDialog& fenetre) override;
  void Messages_Traite() override;
  void Attente(int millisecondes) override;

 private:
  Interface_Utilisateur* avant_;
};
