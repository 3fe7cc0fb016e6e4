// Runs a program as a service runs it: on a window station of its own, which has no interactive
// desktop, with this tool's standard handles; gives its exit status.
//   station_service PROGRAM [ARGUMENTS...]
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// One argument of a command line, quoted as the C runtime reads it back.
std::wstring Argument(const wchar_t* texte) {
  std::wstring resultat = L"\"";
  std::size_t barres = 0;
  for (const wchar_t* c = texte; *c; ++c) {
    if (*c == L'\\') {
      ++barres;
      continue;
    }
    resultat.append(*c == L'"' ? barres * 2 + 1 : barres, L'\\');
    barres = 0;
    resultat += *c;
  }
  resultat.append(barres * 2, L'\\');
  return resultat + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: station_service PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  HWINSTA station = CreateWindowStationW(L"TulmService", 0, GENERIC_ALL, nullptr);
  HWINSTA interactive = GetProcessWindowStation();
  HDESK bureau = nullptr;
  if (station && SetProcessWindowStation(station)) {
    bureau = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    SetProcessWindowStation(interactive);
  }
  if (!bureau) {
    std::fprintf(stderr, "station_service: window station: error %lu\n", GetLastError());
    return 1;
  }
  std::wstring ligne = Argument(argv[1]);
  for (int i = 2; i < argc; ++i) ligne += L" " + Argument(argv[i]);
  STARTUPINFOW demarrage{};
  demarrage.cb = sizeof demarrage;
  demarrage.lpDesktop = const_cast<wchar_t*>(L"TulmService\\Default");
  demarrage.dwFlags = STARTF_USESTDHANDLES;
  demarrage.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  demarrage.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  demarrage.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {demarrage.hStdInput, demarrage.hStdOutput, demarrage.hStdError})
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION processus{};
  if (!CreateProcessW(nullptr, ligne.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &demarrage, &processus)) {
    std::fprintf(stderr, "station_service: %ls: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  WaitForSingleObject(processus.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(processus.hProcess, &code);
  CloseHandle(processus.hThread);
  CloseHandle(processus.hProcess);
  return static_cast<int>(code);
}
