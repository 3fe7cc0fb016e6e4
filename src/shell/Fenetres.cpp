// The windows' module: the desktop's seam, the main window and its event loop.
#include "shell/Fenetres_Entree.h"
#include "shell/word.h"
#include "util/Interface_Fenetres.h"
#include "util/MedOutil.h"

#include <QApplication>

#include <type_traits>

extern "C" Q_DECL_EXPORT int Tulm_Fenetres(char* programme,
                                           const std::vector<std::string>& arguments) {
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
  Interface_Definit(seam.get());
  TForm1 fenetre(arguments);
  fenetre.show();
  const int code = application.exec();
  Interface_Definit(nullptr);
  return code;
}

// Every entry has the signature the program expects.
static_assert(std::is_same_v<decltype(Tulm_Fenetres), Fenetres_Entree>);
