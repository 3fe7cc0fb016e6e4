#include "util/Interface_Fenetres.h"

#include "util/MedOutil.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>

namespace {

// The window on top at this moment: the modal one in front (the sending panel, the account
// dialog), else the active window, else the last one shown.
QWidget* Fenetre_Dessus() {
  if (QWidget* modale = QApplication::activeModalWidget()) return modale;
  if (QWidget* active = QApplication::activeWindow()) return active;
  QWidget* derniere = nullptr;
  for (QWidget* fenetre : QApplication::topLevelWidgets())
    if (fenetre->isVisible() && fenetre->isWindow()) derniere = fenetre;
  return derniere;
}

// A window that must be seen over `dessus`: held by it, and kept above when it is kept above,
// which a window manager would otherwise place under a window "above the others".
void Devant_Place(QWidget& fenetre, QWidget* dessus) {
  if (!dessus || dessus == &fenetre) return;
  if (!fenetre.parentWidget()) fenetre.setParent(dessus, fenetre.windowFlags());
  if (dessus->windowFlags() & Qt::WindowStaysOnTopHint)
    fenetre.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

int Boite_Montre(QMessageBox& boite) {
  Devant_Place(boite, Fenetre_Dessus());
  return boite.exec();
}

class Bureau : public Interface_Qt {
 public:
  void Message(const std::string& texte) override {
    QMessageBox boite(QMessageBox::NoIcon, QStringLiteral("Tulm-Nimbra"),
                      Texte_Qt(Texte_Imprimable(texte)), QMessageBox::Ok);
    Boite_Montre(boite);
  }
  bool Question_OuiNon(const std::string& texte) override {
    QMessageBox boite(QMessageBox::Question, QStringLiteral("Confirmation"),
                      Texte_Qt(Texte_Imprimable(texte)), QMessageBox::Yes | QMessageBox::No);
    return Boite_Montre(boite) == QMessageBox::Yes;
  }
  int Fenetre_Modale(QDialog& fenetre) override {
    QWidget* const dessus = Fenetre_Dessus();
    if (dessus && dessus != &fenetre && (dessus->windowFlags() & Qt::WindowStaysOnTopHint))
      fenetre.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return fenetre.exec();
  }
};

}  // namespace

std::unique_ptr<Interface_Utilisateur> Interface_Bureau() { return std::make_unique<Bureau>(); }
