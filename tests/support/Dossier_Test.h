// A fresh program folder for one test: a temporary folder holding the openssl tool (a link to
// the system's on Linux, a copy of openssl.exe on Windows), put in force as Dossier_Programme()
// for the test's lifetime.
#pragma once

#include <QTemporaryDir>

#include <string>
#include <vector>

// Puts the program `outil`, the real tool by default, into `dossier` as the tool that the program
// runs (platform code of the tests), in place of any already there; false when it cannot.
bool Outil_Place(const QString& dossier, const QString& outil = QStringLiteral(TULM_OPENSSL));

// The line end of the real tool's text output (platform code of the tests): LF, and CR LF on
// Windows, where openssl.exe writes in text mode.
extern const char* const Outil_Fin_Ligne;

// A path of the tests as the peers' programs (Python, slapd: Linux programs) name it (platform
// code of the tests): the path itself on Linux; under Wine the Unix path of a Windows one.
QString Chemin_Hote(const QString& chemin);

// The files of a folder (hidden ones included) in the order QDir lists them, for the tests that
// compare the program's own listing with Qt's.
std::vector<std::string> Liste_QDir(const std::string& dossier);

// A file held open as another program (an editor, an antivirus) holds it, where that stops its
// replacement: on Windows, opened without FILE_SHARE_DELETE (platform code of the tests). Tenu()
// is false where an open file stops no rename (POSIX).
class Fichier_Tenu {
 public:
  explicit Fichier_Tenu(const std::string& chemin);
  ~Fichier_Tenu();
  Fichier_Tenu(const Fichier_Tenu&) = delete;
  Fichier_Tenu& operator=(const Fichier_Tenu&) = delete;
  bool Tenu() const { return poignee_ != nullptr; }

 private:
  void* poignee_ = nullptr;
};

class Dossier_Test {
 public:
  Dossier_Test();
  ~Dossier_Test();
  // The folder with a trailing separator, as Dossier_Programme() gives it.
  std::string Chemin() const;
  // Dossier_Programme() + name, each "/" of the name made the system's separator, as the
  // program's own paths have it.
  std::string operator/(const std::string& nom) const;

 private:
  QTemporaryDir dossier_;
};
