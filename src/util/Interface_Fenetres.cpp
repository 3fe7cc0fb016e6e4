#include "util/Interface_Fenetres.h"

#include "util/MedOutil.h"

#include <QDialog>
#include <QMessageBox>

namespace {

class Bureau : public Interface_Qt {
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
};

}  // namespace

std::unique_ptr<Interface_Utilisateur> Interface_Bureau() { return std::make_unique<Bureau>(); }
