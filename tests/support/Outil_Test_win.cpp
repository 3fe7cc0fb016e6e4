#include "Annuaire_Test.h"
#include "Dossier_Test.h"
#include "Processus_Test.h"
#include "util/MedOutil.h"

#include <QDir>
#include <QFile>

// winsock2.h before windows.h, which would bring the old winsock.h.
#include <winsock2.h>

#include <iphlpapi.h>
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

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

Fichier_Tenu::Fichier_Tenu(const std::string& chemin) {
  const std::wstring large = QDir::toNativeSeparators(Chemin_Systeme(chemin)).toStdWString();
  const HANDLE poignee =
      CreateFileW(large.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (poignee != INVALID_HANDLE_VALUE) poignee_ = poignee;
}

Fichier_Tenu::~Fichier_Tenu() {
  if (poignee_) CloseHandle(poignee_);
}

// The process's TCP endpoints in a state that only its own closing ends: listening, opening,
// open, or left open after the peer closed.
int Sockets_Ouverts() {
  std::vector<char> table;
  DWORD taille = 0;
  DWORD erreur = ERROR_INSUFFICIENT_BUFFER;
  while (erreur == ERROR_INSUFFICIENT_BUFFER) {
    table.resize(taille);
    erreur = GetExtendedTcpTable(table.data(), &taille, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
  }
  if (erreur != NO_ERROR) throw std::runtime_error("table des connexions TCP");
  const auto* lignes = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  int n = 0;
  for (DWORD i = 0; i < lignes->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& ligne = lignes->table[i];
    const DWORD etat = ligne.dwState;
    if (ligne.dwOwningPid == GetCurrentProcessId() &&
        (etat == MIB_TCP_STATE_LISTEN || etat == MIB_TCP_STATE_SYN_SENT ||
         etat == MIB_TCP_STATE_SYN_RCVD || etat == MIB_TCP_STATE_ESTAB ||
         etat == MIB_TCP_STATE_CLOSE_WAIT))
      ++n;
  }
  return n;
}

// The temporary folders of the tests go with the run's prefix.
int Processus_Termine(int resultat) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(resultat));
  return resultat;
}
