// Platform routines of POSIX systems: the code page through iconv, the executable's path and its
// replacement, the terminal, standard error, the pipe of a child, the files of a folder through
// readdir and the opening of a regular file alone.
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QFile>
#include <QProcess>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One converter per direction and thread, opened once: opening one costs far more than
// converting a path or a name.
iconv_t Convertisseur(bool depuis_cp1252) {
  using Garde = std::unique_ptr<void, int (*)(iconv_t)>;
  const auto ouvre = [](const char* vers, const char* depuis) {
    const iconv_t cd = iconv_open(vers, depuis);
    return Garde(cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd, iconv_close);
  };
  thread_local const Garde vers_utf8 = ouvre("UTF-8", "WINDOWS-1252");
  thread_local const Garde depuis_utf8 = ouvre("WINDOWS-1252", "UTF-8");
  const iconv_t cd = depuis_cp1252 ? vers_utf8.get() : depuis_utf8.get();
  if (!cd) throw std::runtime_error("iconv_open");
  // Back to the initial state: the last text may have ended on an error.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return cd;
}

// Converts with iconv, one character at a time where the target lacks it: bytes that
// Windows-1252 leaves undefined map to the code point of the same value (as Windows itself
// does), characters that it lacks become "?".
std::string Convertit(const std::string& texte, bool depuis_cp1252) {
  // ASCII is the same in both, and most texts (paths, names, index lines) are nothing else.
  if (std::all_of(texte.begin(), texte.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return texte;
  const iconv_t cd = Convertisseur(depuis_cp1252);
  std::string sortie;
  sortie.reserve(texte.size() * 2);
  char tampon[4096];
  char* entree = const_cast<char*>(texte.data());
  std::size_t reste = texte.size();
  while (reste > 0) {
    char* out = tampon;
    std::size_t place = sizeof tampon;
    const std::size_t r = iconv(cd, &entree, &reste, &out, &place);
    sortie.append(tampon, out - tampon);
    if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (depuis_cp1252) {
      // An undefined byte of the code page: its code point, written in UTF-8.
      const auto octet = static_cast<unsigned char>(*entree);
      sortie += static_cast<char>(0xC0 | (octet >> 6));
      sortie += static_cast<char>(0x80 | (octet & 0x3F));
      ++entree;
      --reste;
    } else {
      // A UTF-8 character that the code page lacks, or a broken sequence: one "?" for it.
      const auto octet = static_cast<unsigned char>(*entree);
      std::size_t longueur = octet >= 0xF0 ? 4 : octet >= 0xE0 ? 3 : octet >= 0xC0 ? 2 : 1;
      if (longueur > reste) longueur = reste;
      if (longueur == 2 && octet <= 0xC2 && reste >= 2) {
        // U+0080 to U+00BF: the five undefined bytes come back as themselves.
        const unsigned code = ((octet & 0x1F) << 6) | (entree[1] & 0x3F);
        if (code == 0x81 || code == 0x8D || code == 0x8F || code == 0x90 || code == 0x9D)
          sortie += static_cast<char>(code);
        else
          sortie += '?';
      } else {
        sortie += '?';
      }
      entree += longueur;
      reste -= longueur;
    }
  }
  return sortie;
}

// Whether QDir::Files | QDir::Hidden keeps the entry. The type that readdir gives spares a stat
// of every plain file; QDir keeps a link to a FIFO or a device as it keeps one to a file.
bool Entree_Fichier(int dossier, const dirent& entree) {
  unsigned char type = entree.d_type;
  struct stat etat;
  if (type == DT_UNKNOWN) {
    if (fstatat(dossier, entree.d_name, &etat, AT_SYMLINK_NOFOLLOW) != 0) return false;
    type = S_ISREG(etat.st_mode) ? DT_REG : S_ISLNK(etat.st_mode) ? DT_LNK : DT_UNKNOWN;
  }
  if (type == DT_REG) return true;
  return type == DT_LNK && fstatat(dossier, entree.d_name, &etat, 0) == 0 && !S_ISDIR(etat.st_mode);
}

bool Ascii(const char* nom) {
  for (; *nom; ++nom)
    if (static_cast<unsigned char>(*nom) >= 0x80) return false;
  return true;
}

}  // namespace

std::string Texte_Utf8(const std::string& texte) { return Convertit(texte, true); }

std::string Texte_Depuis_Utf8(const std::string& utf8) { return Convertit(utf8, false); }

std::vector<std::string> Fichiers_Dossier(const std::string& dossier) {
  std::vector<std::string> noms;
  const std::unique_ptr<DIR, int (*)(DIR*)> flux(
      opendir(QFile::encodeName(Chemin_Systeme(dossier)).constData()), closedir);
  if (!flux) return noms;
  while (const dirent* entree = readdir(flux.get())) {
    // QDir leaves out a name that is no valid UTF-8, and decodes the others its own way.
    if (!Ascii(entree->d_name)) return Fichiers_Dossier_Qt(dossier);
    if (Entree_Fichier(dirfd(flux.get()), *entree)) noms.emplace_back(entree->d_name);
  }
  return noms;
}

std::string Fichier_Ouvre(QFile& fichier, Ouverture ouverture) {
  const QByteArray chemin = QFile::encodeName(fichier.fileName());
  const char* const Pas_Ordinaire = "ce n'est pas un fichier ordinaire";
  // Looked at before the open, so that no device is ever opened; the open itself cannot wait
  // for the other end of a FIFO, and what it opened is looked at again.
  struct stat etat;
  if (stat(chemin.constData(), &etat) == 0 && !S_ISREG(etat.st_mode)) return Pas_Ordinaire;
  const bool ajout = ouverture == Ouverture::Ajout;
  const int descripteur = open(
      chemin.constData(),
      O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (ajout ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY), 0666);
  if (descripteur < 0) return Texte_Ansi(qt_error_string(errno));
  if (fstat(descripteur, &etat) != 0 || !S_ISREG(etat.st_mode)) {
    close(descripteur);
    return Pas_Ordinaire;
  }
  fcntl(descripteur, F_SETFL, fcntl(descripteur, F_GETFL) & ~O_NONBLOCK);
  const QIODevice::OpenMode mode =
      ajout ? QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered
            : QIODevice::ReadOnly;
  if (!fichier.open(descripteur, mode, QFileDevice::AutoCloseHandle)) {
    close(descripteur);
    return Texte_Ansi(fichier.errorString());
  }
  return {};
}

bool Entree_Terminal() { return isatty(0) != 0; }

void Echo_Terminal(bool muet) {
  termios reglage;
  if (tcgetattr(0, &reglage) != 0) return;
  if (muet)
    reglage.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  else
    reglage.c_lflag |= ECHO;
  tcsetattr(0, TCSANOW, &reglage);
}

namespace {

// What Terminal_Garde gives back, and the signals it watches with their actions before it.
termios terminal_garde;
std::string terminal_adieu;
constexpr int Signaux_Fin[] = {SIGINT, SIGHUP, SIGTERM, SIGQUIT};
struct Signal_Avant {
  struct sigaction Action;
  bool Remplace = false;
};
Signal_Avant signaux_avant[std::size(Signaux_Fin)];

extern "C" void Terminal_Interrompu(int signal) {
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal_garde);
  [[maybe_unused]] const ssize_t ecrits =
      write(STDERR_FILENO, terminal_adieu.data(), terminal_adieu.size());
  // SA_RESETHAND put the default action back: the program ends of the same signal.
  raise(signal);
}

}  // namespace

Terminal_Garde::Terminal_Garde(const std::string& adieu) {
  if (tcgetattr(STDIN_FILENO, &terminal_garde) != 0) return;
  terminal_adieu = Texte_Utf8(adieu);
  actif_ = true;
  struct sigaction action {};
  action.sa_handler = Terminal_Interrompu;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (std::size_t i = 0; i < std::size(Signaux_Fin); ++i) {
    Signal_Avant& avant = signaux_avant[i];
    avant.Remplace = sigaction(Signaux_Fin[i], nullptr, &avant.Action) == 0 &&
                     avant.Action.sa_handler != SIG_IGN &&
                     sigaction(Signaux_Fin[i], &action, nullptr) == 0;
  }
}

Terminal_Garde::~Terminal_Garde() {
  if (!actif_) return;
  for (std::size_t i = 0; i < std::size(Signaux_Fin); ++i)
    if (signaux_avant[i].Remplace) sigaction(Signaux_Fin[i], &signaux_avant[i].Action, nullptr);
  tcsetattr(STDIN_FILENO, TCSANOW, &terminal_garde);
}

std::vector<std::string> Arguments_Systeme(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Texte_Depuis_Utf8(argv[i]));
  return arguments;
}

std::string Executable_Nom(const std::string& nom) { return nom; }

QString Executable_Chemin() {
  char chemin[4096];
  const ssize_t n = readlink("/proc/self/exe", chemin, sizeof chemin);
  return n > 0 ? QFile::decodeName(QByteArray(chemin, static_cast<int>(n))) : QString();
}

bool Processus_Vivant(std::int64_t pid) {
  if (pid <= 0 || static_cast<pid_t>(pid) != pid) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

const char* Fin_Ligne_Systeme() { return "\n"; }

void Erreur_Standard_Ecrit(const std::string& texte) {
  std::cerr << Texte_Utf8(texte) << std::flush;
}

void Tuyau_Agrandit(QProcess& processus) {
  // A pipe of 1 MB in place of 64 KB (a refusal leaves the default).
  processus.setChildProcessModifier([] { fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20); });
}
