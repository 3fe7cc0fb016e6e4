#include "util/Interface_Fenetres.h"

#include "util/MedOutil.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QThread>
#include <QTranslator>

namespace {

class Bureau : public Interface_Utilisateur {
 public:
  void Message(const std::string& texte) override {
    QMessageBox boite(QMessageBox::NoIcon, QStringLiteral("Tulm-Nimbra"), Texte_Qt(texte),
                      QMessageBox::Ok);
    boite.exec();
  }
  bool Question_OuiNon(const std::string& texte) override {
    QMessageBox boite(QMessageBox::Question, QStringLiteral("Confirmation"), Texte_Qt(texte),
                      QMessageBox::Yes | QMessageBox::No);
    return boite.exec() == QMessageBox::Yes;
  }
  int Fenetre_Modale(QDialog& fenetre) override { return fenetre.exec(); }
  void Messages_Traite() override { QCoreApplication::processEvents(); }
  void Attente(int millisecondes) override { QThread::msleep(millisecondes); }
};

// Nobody sits in front of the screen: messages go to standard error in the terminal's
// encoding, questions are answered No, and a window that needs a person plays its part alone.
class Console : public Bureau {
 public:
  void Message(const std::string& texte) override { Console_Ecrit(texte); }
  bool Question_OuiNon(const std::string& texte) override {
    Message(texte);
    return false;
  }
  int Fenetre_Modale(QDialog& fenetre) override {
    if (auto* seule = dynamic_cast<Reponse_Console*>(&fenetre)) return seule->Console_Repond();
    return fenetre.exec();
  }
};

}  // namespace

std::unique_ptr<Interface_Utilisateur> Interface_Bureau() { return std::make_unique<Bureau>(); }
std::unique_ptr<Interface_Utilisateur> Interface_Console() { return std::make_unique<Console>(); }

void Traductions_Installe() {
  auto* traductions = new QTranslator(QCoreApplication::instance());
  if (traductions->load(QStringLiteral("qtbase_fr"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(traductions);
}
