// The tests' stand-in for the openssl tool: put into a program folder under the tool's name, it
// plays the scenario written beside it (its own path, extension replaced by ".scenario"), one
// directive a line, in order, then ends with code 0:
//   sortie TEXT        TEXT on standard output (\n, \r, \t and \\ stand for their characters)
//   erreur TEXT        likewise on standard error
//   repete N           the next directive N times
//   arguments          each argument, followed by LF, on standard output
//   argument N FILE    argument N (the first is 1) and LF appended to FILE
//   droits N           the permission bits of the file named by argument N, octal, and LF
//   entree             reads standard input to its end (ends with code 124 after 60 s without)
//   attend FILE        waits until FILE exists (ends with code 1 after 60 s without)
//   pause MS           waits MS milliseconds
//   reel               runs the real tool with the same arguments and streams; ends with its code
//   code N             ends with code N
//   meurt              dies abnormally: killed by SIGKILL, or terminated with an access
//                      violation's status on Windows
// Relative file names are taken from the current folder. Output is binary: no CR is added.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#include <csignal>
#endif

namespace {

void Sorties_Vide() {
  std::fflush(stdout);
  std::fflush(stderr);
}

[[noreturn]] void Termine(int code) {
  Sorties_Vide();
  std::exit(code);
}

[[noreturn]] void Refuse(const std::string& raison) {
  std::fprintf(stderr, "outil_factice: %s\n", raison.c_str());
  Termine(125);
}

#ifdef _WIN32

std::string Utf8(const wchar_t* large) {
  const int taille = WideCharToMultiByte(CP_UTF8, 0, large, -1, nullptr, 0, nullptr, nullptr);
  std::string texte(taille > 0 ? taille - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, large, -1, texte.data(), taille, nullptr, nullptr);
  return texte;
}

// The words as the caller gave them, in UTF-8, the program's own name left out.
std::vector<std::string> Arguments_Lit(int, char**) {
  int nombre = 0;
  wchar_t** mots = CommandLineToArgvW(GetCommandLineW(), &nombre);
  std::vector<std::string> arguments;
  for (int i = 1; i < nombre; ++i) arguments.push_back(Utf8(mots[i]));
  LocalFree(mots);
  return arguments;
}

std::filesystem::path Chemin_Propre(char**) {
  std::wstring chemin(MAX_PATH, L'\0');
  chemin.resize(GetModuleFileNameW(nullptr, chemin.data(), MAX_PATH));
  return chemin;
}

void Binaire() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The caller's command line, its first word replaced by the real tool: the words reach the tool
// exactly as they were quoted.
[[noreturn]] void Reel_Execute(char**) {
  std::wstring ligne = GetCommandLineW();
  std::size_t fin = 0;
  if (!ligne.empty() && ligne[0] == L'"')
    fin = ligne.find(L'"', 1) + 1;
  else
    fin = ligne.find_first_of(L" \t");
  const std::wstring reel = std::filesystem::path(TULM_OPENSSL).make_preferred().wstring();
  ligne = L"\"" + reel + L"\"" + (fin == std::wstring::npos ? L"" : ligne.substr(fin));
  STARTUPINFOW depart{};
  depart.cb = sizeof depart;
  depart.dwFlags = STARTF_USESTDHANDLES;
  depart.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  depart.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  depart.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION processus{};
  Sorties_Vide();
  if (!CreateProcessW(reel.c_str(), ligne.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &depart, &processus))
    Refuse("cannot start " TULM_OPENSSL);
  WaitForSingleObject(processus.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(processus.hProcess, &code);
  Termine(static_cast<int>(code));
}

[[noreturn]] void Meurt() {
  Sorties_Vide();
  TerminateProcess(GetCurrentProcess(), 0xC0000005);
  std::abort();
}

#else

std::vector<std::string> Arguments_Lit(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// The path the caller started: a link in the program folder stays that link.
std::filesystem::path Chemin_Propre(char** argv) { return argv[0]; }

void Binaire() {}

[[noreturn]] void Reel_Execute(char** argv) {
  Sorties_Vide();
  argv[0] = const_cast<char*>(TULM_OPENSSL);
  execv(TULM_OPENSSL, argv);
  Refuse("cannot start " TULM_OPENSSL);
}

[[noreturn]] void Meurt() {
  Sorties_Vide();
  raise(SIGKILL);
  std::abort();
}

#endif

std::string Echappements_Traduit(const std::string& texte) {
  std::string resultat;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (texte[i] != '\\' || i + 1 == texte.size()) {
      resultat += texte[i];
      continue;
    }
    switch (texte[++i]) {
      case 'n':
        resultat += '\n';
        break;
      case 'r':
        resultat += '\r';
        break;
      case 't':
        resultat += '\t';
        break;
      default:
        resultat += texte[i];
    }
  }
  return resultat;
}

const std::string& Argument(const std::vector<std::string>& arguments, const std::string& rang) {
  const std::size_t n = std::stoul(rang);
  if (n == 0 || n > arguments.size()) Refuse("no argument " + rang);
  return arguments[n - 1];
}

std::filesystem::path Chemin_Utf8(const std::string& chemin) {
  return std::u8string(chemin.begin(), chemin.end());
}

// Standard input to its end; a caller that never closes it leaves the tool with code 124.
void Entree_Lit() {
  static std::atomic<bool> lue = false;
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    if (lue) return;
    std::fprintf(stderr, "outil_factice: standard input still open after 60 s\n");
    Sorties_Vide();
    std::_Exit(124);
  }).detach();
  char tampon[4096];
  while (std::fread(tampon, 1, sizeof tampon, stdin) > 0) {
  }
  lue = true;
}

void Directive_Joue(const std::string& mot, const std::string& reste,
                    const std::vector<std::string>& arguments, char** argv) {
  if (mot == "sortie") {
    std::fputs(Echappements_Traduit(reste).c_str(), stdout);
  } else if (mot == "erreur") {
    std::fputs(Echappements_Traduit(reste).c_str(), stderr);
  } else if (mot == "arguments") {
    for (const std::string& argument : arguments) std::printf("%s\n", argument.c_str());
  } else if (mot == "argument") {
    std::istringstream mots(reste);
    std::string rang, fichier;
    mots >> rang >> fichier;
    std::ofstream(fichier, std::ios::binary | std::ios::app) << Argument(arguments, rang) << '\n';
  } else if (mot == "droits") {
    const auto droits =
        std::filesystem::status(Chemin_Utf8(Argument(arguments, reste))).permissions();
    std::printf("%o\n", static_cast<unsigned>(droits & std::filesystem::perms::all));
  } else if (mot == "entree") {
    Sorties_Vide();
    Entree_Lit();
  } else if (mot == "attend") {
    Sorties_Vide();
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(reste)) {
      if (std::chrono::steady_clock::now() > limite) Termine(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  } else if (mot == "pause") {
    Sorties_Vide();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(reste)));
  } else if (mot == "reel") {
    Reel_Execute(argv);
  } else if (mot == "code") {
    Termine(std::stoi(reste));
  } else if (mot == "meurt") {
    Meurt();
  } else {
    Refuse("unknown directive " + mot);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Binaire();
  const std::vector<std::string> arguments = Arguments_Lit(argc, argv);
  const std::filesystem::path scenario = Chemin_Propre(argv).replace_extension(".scenario");
  std::ifstream lignes(scenario, std::ios::binary);
  if (!lignes) Refuse("no scenario " + scenario.string());
  std::string ligne;
  long fois = 1;
  while (std::getline(lignes, ligne)) {
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    if (ligne.empty()) continue;
    const std::size_t blanc = ligne.find(' ');
    const std::string mot = ligne.substr(0, blanc);
    const std::string reste = blanc == std::string::npos ? "" : ligne.substr(blanc + 1);
    if (mot == "repete") {
      fois = std::stol(reste);
      continue;
    }
    for (; fois > 0; --fois) Directive_Joue(mot, reste, arguments, argv);
    fois = 1;
  }
  Termine(0);
}
