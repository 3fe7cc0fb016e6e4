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

  // Software that starts a command run may leave nobody in front of the screen. A wrong value
  // is the run's to refuse, in a box that must close too.
  int delai = arguments.empty() ? 0 : Fenetres_Delai();
  if (delai < 0) delai = Fenetres_Delai_Defaut;
  const auto seam = Interface_Bureau(delai);
  const Interface_En_Vigueur en_vigueur(seam.get());
  TForm1 fenetre(arguments, delai);
  fenetre.show();
  return application.exec();
}
