// The program's entry: the companion check, the seam for a desktop or a console, the windows.
#include "shell/Options_Programme.h"
#include "shell/word.h"
#include "util/Interface_Fenetres.h"
#include "util/MedOutil.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  // Taken before Qt sees them: Qt would remove its own options ("-reverse", "-style X") from a
  // path given without quotes. An empty first parameter is interactive mode.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Texte_Depuis_Utf8(argv[i]));
  if (!arguments.empty() && arguments.front().empty()) arguments.clear();
  // The check, the usage and the version need no window, and no display.
  if (const auto code = Option_Traite(arguments, argc, argv)) return *code;

  // Without a display the program still runs, on the minimal platform (nothing is painted,
  // no font is loaded), and speaks on the console instead of showing boxes.
  const bool console = Mode_Console();
  if (console) {
    setenv("QT_QPA_PLATFORM", "minimal", 1);
    // Standard error carries the message boxes for the caller: Qt's own chatter stays off it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& texte) {
      if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(texte));
    });
  }

  int argc_qt = 1;
  char* argv_qt[] = {argv[0], nullptr};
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

  const auto seam = console ? Interface_Console() : Interface_Bureau();
  Interface_Definit(seam.get());

  TForm1 fenetre(std::move(arguments));
  fenetre.show();
  const int code = application.exec();
  Interface_Definit(nullptr);
  return code;
}
