// Platform routines on Windows: the code page through the system's own conversions, the
// executable's path, the terminal and standard error, the desktop, the files of a folder through
// QDir, and windows of other programs through user32.
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <windows.h>
// After windows.h, which it needs.
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <string>

namespace {

constexpr UINT Page_Programme = 1252;

bool Ascii(const std::string& texte) {
  return std::all_of(texte.begin(), texte.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::wstring Large(const std::string& texte, UINT page) {
  if (texte.empty()) return {};
  const int n =
      MultiByteToWideChar(page, 0, texte.data(), static_cast<int>(texte.size()), nullptr, 0);
  std::wstring large(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(page, 0, texte.data(), static_cast<int>(texte.size()), large.data(), n);
  return large;
}

// WC_NO_BEST_FIT_CHARS: a character that the code page lacks becomes "?", never a look-alike
// ("Ł" is no "L").
std::string Etroit(const std::wstring& large, UINT page) {
  if (large.empty()) return {};
  const DWORD options = page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(page, options, large.data(), static_cast<int>(large.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string etroit(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(page, options, large.data(), static_cast<int>(large.size()), etroit.data(), n,
                      nullptr, nullptr);
  return etroit;
}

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

// Windows' own table of the code page maps its five undefined bytes to the code points of the
// same value, both ways; a broken UTF-8 sequence becomes U+FFFD, then "?".
std::string Texte_Utf8(const std::string& texte) {
  return Ascii(texte) ? texte : Etroit(Large(texte, Page_Programme), CP_UTF8);
}

std::string Texte_Depuis_Utf8(const std::string& utf8) {
  return Ascii(utf8) ? utf8 : Etroit(Large(utf8, CP_UTF8), Page_Programme);
}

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

std::string Fichier_Ouvre(QFile& fichier, Ouverture ouverture) {
  // No FIFO lives among the files here, and a device is no file name of the program's; a
  // folder is refused by name.
  const QFileInfo info(fichier.fileName());
  if (info.exists() && !info.isFile()) return "ce n'est pas un fichier ordinaire";
  const QIODevice::OpenMode mode =
      ouverture == Ouverture::Ajout
          ? QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered
          : QIODevice::ReadOnly;
  if (!fichier.open(mode)) return Texte_Ansi(fichier.errorString());
  return {};
}

bool Entree_Terminal() { return _isatty(0) != 0; }

void Echo_Terminal(bool muet) {
  const HANDLE entree = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(entree, &mode)) return;
  SetConsoleMode(entree,
                 muet ? mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT) : mode | ENABLE_ECHO_INPUT);
}

namespace {

// What Terminal_Garde gives back.
DWORD console_garde = 0;
std::string console_adieu;

BOOL WINAPI Console_Interrompue(DWORD) {
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), console_garde);
  Erreur_Standard_Ecrit(console_adieu);
  // The next handler, the system's, ends the program.
  return FALSE;
}

}  // namespace

Terminal_Garde::Terminal_Garde(const std::string& adieu) {
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &console_garde)) return;
  console_adieu = adieu;
  actif_ = true;
  SetConsoleCtrlHandler(Console_Interrompue, TRUE);
}

Terminal_Garde::~Terminal_Garde() {
  if (!actif_) return;
  SetConsoleCtrlHandler(Console_Interrompue, FALSE);
  SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), console_garde);
}

std::vector<std::string> Arguments_Systeme(int, char**) {
  int n = 0;
  wchar_t** mots = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> arguments;
  for (int i = 1; i < n; ++i) arguments.push_back(Etroit(mots[i], Page_Programme));
  LocalFree(mots);
  return arguments;
}

std::string Executable_Nom(const std::string& nom) { return nom + ".exe"; }

void Erreur_Standard_Ecrit(const std::string& texte) {
  // A windowed program has no console of its own: only handles that its caller redirected.
  const HANDLE sortie = GetStdHandle(STD_ERROR_HANDLE);
  if (sortie == nullptr || sortie == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  DWORD ecrits = 0;
  if (GetConsoleMode(sortie, &mode)) {
    const std::wstring large = Large(texte, Page_Programme);
    WriteConsoleW(sortie, large.data(), static_cast<DWORD>(large.size()), &ecrits, nullptr);
  } else {
    const std::string utf8 = Texte_Utf8(texte);
    WriteFile(sortie, utf8.data(), static_cast<DWORD>(utf8.size()), &ecrits, nullptr);
  }
}

void Tuyau_Agrandit(QProcess&) {}

bool Bureau_Disponible() {
  USEROBJECTFLAGS drapeaux{};
  DWORD taille = 0;
  const HWINSTA station = GetProcessWindowStation();
  return station &&
         GetUserObjectInformationW(station, UOI_FLAGS, &drapeaux, sizeof drapeaux, &taille) &&
         (drapeaux.dwFlags & WSF_VISIBLE);
}

QString Executable_Chemin() {
  std::wstring chemin(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, chemin.data(), static_cast<DWORD>(chemin.size()));
  return QString::fromWCharArray(chemin.data(), static_cast<int>(n));
}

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
