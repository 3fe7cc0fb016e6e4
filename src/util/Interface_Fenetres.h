// The desktop's seam, on Qt Widgets: message boxes and modal windows, and the count that closes
// them when nobody answers.
#pragma once

#include "util/Interface.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

// The desktop's seam. With `delai` seconds above 0, every box and modal window that waits for a
// person (not Fenetre_Travail's) closes by itself after that long, answered as the console mode
// answers: a message OK, a question No, a window Rejected. The time left shows on the box's
// answering button ("&Non (119 s)") or in the window's title. 0 waits.
std::unique_ptr<Interface_Utilisateur> Interface_Bureau(int delai = 0);

// Counts down the last seconds of a window that waits for a person. `affiche` gets the seconds
// left at once and then every second, and 0 when the count ends or stops; `echeance` runs when
// they are spent. A key or a click in the window stops the count: a person is there.
class Compte_Rebours : public QObject {
 public:
  Compte_Rebours(QWidget& fenetre, int secondes, std::function<void(int)> affiche,
                 std::function<void()> echeance);
  ~Compte_Rebours() override;
  Compte_Rebours(const Compte_Rebours&) = delete;
  Compte_Rebours& operator=(const Compte_Rebours&) = delete;

 protected:
  bool eventFilter(QObject* objet, QEvent* evenement) override;

 private:
  void Seconde();
  void Arrete();

  QWidget& fenetre_;
  int reste_;
  std::function<void(int)> affiche_;
  std::function<void()> echeance_;
  QTimer minuterie_;
};

// What a count shows in a window's title: the title, then " - fermeture dans 119 s".
std::function<void(int)> Titre_Decompte(QWidget& fenetre);
