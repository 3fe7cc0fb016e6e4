// Platform routines on Windows: the executable's path, the terminal, the files of a folder
// through QDir, and windows of other programs through user32.
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QString>

#include <io.h>
#include <windows.h>
#include <string>

namespace {

struct Recherche {
  std::string texte;
  bool exact = false;
  HWND trouvee = nullptr;
};

// Every match overwrites the result: the enumeration runs from the top of the stacking order
// down, so the lowest matching window wins.
BOOL CALLBACK Fenetre_Suivante(HWND fenetre, LPARAM parametre) {
  auto* r = reinterpret_cast<Recherche*>(parametre);
  char titre[256] = {};
  GetWindowTextA(fenetre, titre, 255);
  const bool convient =
      r->exact ? r->texte == titre : Texte_Majuscules(titre).find(r->texte) != std::string::npos;
  if (convient) r->trouvee = fenetre;
  return TRUE;
}

std::uintptr_t Enumere(Recherche r) {
  EnumWindows(Fenetre_Suivante, reinterpret_cast<LPARAM>(&r));
  return reinterpret_cast<std::uintptr_t>(r.trouvee);
}

}  // namespace

std::vector<std::string> Fichiers_Dossier(const std::string& dossier) {
  return Fichiers_Dossier_Qt(dossier);
}

std::uintptr_t Fenetre_Cherche(const std::string& recherche) {
  if (recherche.empty()) return 0;
  return Enumere({Texte_Majuscules(recherche), false, nullptr});
}

std::uintptr_t Fenetre_Titre(const std::string& titre) { return Enumere({titre, true, nullptr}); }

void Fenetre_Montre(std::uintptr_t fenetre, bool maximisee) {
  if (!fenetre) return;
  const HWND f = reinterpret_cast<HWND>(fenetre);
  ShowWindow(f, maximisee ? SW_SHOWMAXIMIZED : SW_SHOW);
  SetForegroundWindow(f);
}

void Fenetre_Focus(std::uintptr_t fenetre) {
  if (fenetre) PostMessageA(reinterpret_cast<HWND>(fenetre), WM_SETFOCUS, 0, 0);
}

bool Entree_Terminal() { return _isatty(0) != 0; }

void Echo_Terminal(bool muet) {
  const HANDLE entree = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(entree, &mode)) return;
  SetConsoleMode(entree,
                 muet ? mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT) : mode | ENABLE_ECHO_INPUT);
}

QString Executable_Chemin() {
  std::wstring chemin(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size()));
  return QString::fromWCharArray(chemin.data(), static_cast<int>(n));
}

bool Affichage_Joignable(const std::string&) { return true; }

bool Processus_Vivant(std::int64_t pid) {
  if (pid <= 0 || pid > 0xFFFFFFFF) return false;
  const HANDLE processus =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // Refused: it exists, under another user.
  if (!processus) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool vivant = GetExitCodeProcess(processus, &code) && code == STILL_ACTIVE;
  CloseHandle(processus);
  return vivant;
}

const char* Fin_Ligne_Systeme() { return "\r\n"; }
