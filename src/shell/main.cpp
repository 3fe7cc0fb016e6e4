// The program's entry: the check, the usage and the version; then the windows when a display is
// there, else the console run.
#include "shell/Envoi_Console.h"
#include "shell/Lancement.h"
#include "shell/Options_Programme.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = Arguments_Lit(argc, argv);
  // The check, the usage and the version need no window, and no display.
  if (const auto code = Option_Traite(arguments, argc, argv)) return *code;

  if (!Mode_Console(!arguments.empty()))
    if (const auto code = Fenetres_Lance(argv, arguments)) return *code;

  // Without a display the program runs on Qt Core alone and speaks on the console instead of
  // showing boxes; standard error carries those for the caller, so Qt's own chatter stays off it.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& texte) {
    if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(texte));
  });
  int argc_qt = 1;
  char* argv_qt[] = {argv[0], nullptr};
  QCoreApplication application(argc_qt, argv_qt);
  QCoreApplication::setApplicationName(QStringLiteral("Tulm-Nimbra"));
  Traductions_Installe();
  const auto seam = Interface_Console();
  const Interface_En_Vigueur en_vigueur(seam.get());
  return Console_Execute(arguments);
}
