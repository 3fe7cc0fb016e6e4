/*
 * Puts message boxes and modal dialogs on screen with Qt, and answers or closes them when nobody
 * does. Message and Question_OuiNon hand their box to Boite_Montre; Fenetre_Modale adds a count in
 * the title, then lets Fenetre_Travail run the dialog. The count ticks in the event loop that
 * exec() runs and watches the application's events for someone acting in its window. It keeps a
 * plain reference to that window, so it must be destroyed first.
 */
#include "util/Interface_Fenetres.h"

#include "util/MedOutil.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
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
  // The flags are passed again because setParent with a parent alone would make the window a child
  // drawn inside `dessus`.
  if (!fenetre.parentWidget()) fenetre.setParent(dessus, fenetre.windowFlags());
  if (dessus->windowFlags() & Qt::WindowStaysOnTopHint)
    fenetre.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

class Bureau : public Interface_Qt {
 public:
  explicit Bureau(int delai) : delai_(delai) {}

  void Message(const std::string& texte) override {
    QMessageBox boite(QMessageBox::NoIcon, QStringLiteral("Tulm-Nimbra"),
                      Texte_Qt(Texte_Imprimable(texte)), QMessageBox::Ok);
    Boite_Montre(boite, QMessageBox::Ok);
  }
  bool Question_OuiNon(const std::string& texte) override {
    QMessageBox boite(QMessageBox::Question, QStringLiteral("Confirmation"),
                      Texte_Qt(Texte_Imprimable(texte)), QMessageBox::Yes | QMessageBox::No);
    return Boite_Montre(boite, QMessageBox::No) == QMessageBox::Yes;
  }
  int Fenetre_Modale(QDialog& fenetre) override {
    std::unique_ptr<Compte_Rebours> rebours;
    if (delai_ > 0)
      rebours = std::make_unique<Compte_Rebours>(fenetre, delai_, Titre_Decompte(fenetre),
                                                 [&fenetre] { fenetre.reject(); });
    return Fenetre_Travail(fenetre);
  }
  int Fenetre_Travail(QDialog& fenetre) override {
    QWidget* const dessus = Fenetre_Dessus();
    // Done before exec(), since changing a flag of a window already shown hides it.
    if (dessus && dessus != &fenetre && (dessus->windowFlags() & Qt::WindowStaysOnTopHint))
      fenetre.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return fenetre.exec();
  }

 private:
  // Shows the box in front; when nobody answers, `reponse` does, its button counting down.
  int Boite_Montre(QMessageBox& boite, QMessageBox::StandardButton reponse) {
    Devant_Place(boite, Fenetre_Dessus());
    std::unique_ptr<Compte_Rebours> rebours;
    if (delai_ > 0) {
      QAbstractButton* const bouton = boite.button(reponse);
      // Each tick starts from this saved text, so " (120 s)" gives way to " (119 s)" instead of
      // piling up.
      const QString texte = bouton->text();
      rebours = std::make_unique<Compte_Rebours>(
          boite, delai_,
          [bouton, texte](int reste) {
            bouton->setText(reste > 0 ? texte + QStringLiteral(" (%1 s)").arg(reste) : texte);
          },
          [bouton] { bouton->click(); });
    }
    return boite.exec();
  }

  int delai_;
};

}  // namespace

std::unique_ptr<Interface_Utilisateur> Interface_Bureau(int delai) {
  return std::make_unique<Bureau>(delai);
}

Compte_Rebours::Compte_Rebours(QWidget& fenetre, int secondes, std::function<void(int)> affiche,
                               std::function<void()> echeance)
    : fenetre_(fenetre),
      reste_(secondes),
      affiche_(std::move(affiche)),
      echeance_(std::move(echeance)) {
  minuterie_.setInterval(1000);
  minuterie_.setTimerType(Qt::PreciseTimer);
  connect(&minuterie_, &QTimer::timeout, this, [this] { Seconde(); });
  // A filter on the window alone would miss the keys and clicks that go to its child widgets.
  qApp->installEventFilter(this);
  affiche_(reste_);
  minuterie_.start();
}

Compte_Rebours::~Compte_Rebours() { qApp->removeEventFilter(this); }

// From 2, one tick shows 1; the next reaches 0, puts the plain text back through Arrete, then runs
// echeance_.
void Compte_Rebours::Seconde() {
  if (--reste_ > 0) {
    affiche_(reste_);
    return;
  }
  Arrete();
  echeance_();
}

void Compte_Rebours::Arrete() {
  // The active timer is the only mark of a running count, so a second call does nothing and
  // affiche_(0) runs once.
  if (!minuterie_.isActive()) return;
  minuterie_.stop();
  qApp->removeEventFilter(this);
  affiche_(0);
}

// window() climbs from a button to its top-level window, so a click on any child counts. Returning
// false lets the event go on to its target.
bool Compte_Rebours::eventFilter(QObject* objet, QEvent* evenement) {
  const QEvent::Type type = evenement->type();
  if (type == QEvent::KeyPress || type == QEvent::MouseButtonPress)
    if (auto* widget = qobject_cast<QWidget*>(objet); widget && widget->window() == &fenetre_)
      Arrete();
  return false;
}

std::function<void(int)> Titre_Decompte(QWidget& fenetre) {
  // The title is read once, here. The function returned keeps a reference to the window and must
  // not outlive it.
  const QString titre = fenetre.windowTitle();
  return [&fenetre, titre](int reste) {
    fenetre.setWindowTitle(
        reste > 0 ? titre + Texte_Qt(" - fermeture dans ") + QString::number(reste) + " s" : titre);
  };
}
