// The program's entry: the check, the usage and the version; then the windows when a display is
// there, else the console run.
#include "shell/Envoi_Console.h"
#include "shell/Fenetres_Entree.h"
#include "shell/Options_Programme.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// Runs the program in the windows' module; none when the module cannot be loaded (which is
// said on standard error).
std::optional<int> Fenetres_Execute(char* programme, const std::vector<std::string>& arguments) {
  std::string erreur;
  auto* const entree = reinterpret_cast<Fenetres_Entree*>(
      Module_Fonction(Fenetres_Module, Fenetres_Symbole, erreur));
  if (!entree) {
    Console_Ecrit("Les fenêtres de Tulm-Nimbra ne peuvent être chargées : " + erreur);
    return std::nullopt;
  }
  return entree(programme, arguments);
}

}  // namespace

int main(int argc, char** argv) {
  // Taken before Qt sees them: Qt would remove its own options ("-reverse", "-style X") from a
  // path given without quotes. An empty first parameter is interactive mode.
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Texte_Depuis_Utf8(argv[i]));
  if (!arguments.empty() && arguments.front().empty()) arguments.clear();
  // The check, the usage and the version need no window, and no display.
  if (const auto code = Option_Traite(arguments, argc, argv)) return *code;

  if (!Mode_Console()) {
    if (const auto code = Fenetres_Execute(argv[0], arguments)) return *code;
    // Without its windows the program can still run a command line, not the interactive mode.
    if (arguments.empty()) return 1;
  }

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
  Interface_Definit(seam.get());
  const int code = Console_Execute(arguments);
  Interface_Definit(nullptr);
  return code;
}
