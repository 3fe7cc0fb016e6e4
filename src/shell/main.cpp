// The program's entry: the companion check, the seam for a desktop or a console, the windows.
#include "shell/word.h"
#include "util/Interface_Fenetres.h"
#include "util/MedOutil.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  // Without a display the program still runs, on the offscreen platform, and speaks on the
  // console instead of showing boxes.
  const bool console = Mode_Console();
  if (console) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Standard error carries the message boxes for the caller: Qt's own chatter stays off it.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& texte) {
      if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(texte));
    });
  }

  QApplication application(argc, argv);
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Start"));

  // A running companion application is brought forward instead.
  if (const auto compagnon = Fenetre_Titre("Velmora-CPS")) {
    Fenetre_Montre(compagnon, false);
    return 0;
  }
  QGuiApplication::setApplicationDisplayName(QStringLiteral("Tulm-Nimbra"));

  const auto seam = console ? Interface_Console() : Interface_Bureau();
  Interface_Definit(seam.get());

  std::vector<std::string> arguments;
  const QStringList liste = QCoreApplication::arguments();
  for (qsizetype i = 1; i < liste.size(); ++i) arguments.push_back(Texte_Ansi(liste[i]));

  TForm1 fenetre(std::move(arguments));
  fenetre.show();
  const int code = application.exec();
  Interface_Definit(nullptr);
  return code;
}
