#include "Dossier_Test.h"

#include <QDir>
#include <QFile>

#include <windows.h>

const char* const Outil_Fin_Ligne = "\r\n";

// A link would be a shortcut (.lnk), which no process starts; the DLLs the tool needs are found
// through the search path.
bool Outil_Place(const QString& dossier, const QString& outil) {
  const QString place = dossier + QStringLiteral("/openssl.exe");
  QFile::remove(place);
  return QFile::copy(outil, place);
}

// Wine's kernel32 gives the Unix name of a Windows path; Windows has no such call, and its own
// programs take the Windows path.
QString Chemin_Hote(const QString& chemin) {
  using Conversion = char*(__cdecl*)(const wchar_t*);
  static const auto unix_nom = reinterpret_cast<Conversion>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_nom) return chemin;
  const std::wstring large = QDir::toNativeSeparators(chemin).toStdWString();
  char* nom = unix_nom(large.c_str());
  if (!nom) return chemin;
  const QString resultat = QString::fromUtf8(nom);
  HeapFree(GetProcessHeap(), 0, nom);
  return resultat;
}
