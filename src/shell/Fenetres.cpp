#include "shell/Fenetres.h"

#include "shell/word.h"
#include "util/Interface_Fenetres.h"
#include "util/MedOutil.h"

#include <QApplication>

int Fenetres_Execute(char* programme, const std::vector<std::string>& arguments) {
  int argc_qt = 1;
  char* argv_qt[] = {programme, nullptr};
  QApplication application(argc_qt, argv_qt);
  // The application's name, not its display name: Qt would append a display name to every
  // window title.
  QCoreApplication::setApplicationName(QStringLiteral("Tulm-Nimbra"));
  Traductions_Installe();

  // A running companion application is brought forward instead.
  if (const auto compagnon = Fenetre_Titre("Velmora-CPS")) {
    Fenetre_Montre(compagnon, false);
    return 0;
  }

  const auto seam = Interface_Bureau();
  const Interface_En_Vigueur en_vigueur(seam.get());
  TForm1 fenetre(arguments);
  fenetre.show();
  return application.exec();
}
