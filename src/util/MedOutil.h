// Text, file and window routines shared by the whole program.
//
// Every text of the program is a byte string in its code page, Windows-1252, exactly as files,
// response lines and mail carry it. Positions count from 1 where a routine speaks of positions.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QFile;
class QProcess;
class QString;

// ---- Text helpers -------------------------------------------------------------------------

// The text with a to z replaced by A to Z; every other byte, accented letters included, unchanged.
std::string Texte_Majuscules(const std::string& texte);

// Field N (from 0) of a text cut at a separator: the whole text for 0 when there is no
// separator, an empty text past the last field; two separators in a row make an empty field.
std::string Champ_Extrait(const std::string& texte, char separateur, std::uint16_t numero);

// The text with every occurrence of one character replaced by another.
std::string Caractere_Remplace(const std::string& texte, char ancien, char nouveau);

// The text padded with blanks, or cut, to exactly `largeur` characters (0 to 255).
std::string Texte_Largeur(const std::string& texte, std::uint8_t largeur);

// The text with every occurrence of `retire` removed, also those that a removal brings together.
// An empty `retire` leaves the text unchanged. Kept as one of the shared text routines that the
// program's design names, though no routine of the program calls it today: only the tests do.
std::string Texte_Retire(const std::string& retire, const std::string& texte);

// The text with every control character shown as a blank: C0 but TAB, CR and LF, DEL, and the
// five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), which are the
// only ones that become C1 controls on the way to UTF-8. For texts from outside (servers,
// certificates, file names) on their way to a person or into a file.
std::string Texte_Imprimable(std::string texte);

// Lines of a text: cut at CR LF, lone CR or lone LF; a final line break starts no extra empty
// line; a NUL byte ends the text.
std::vector<std::string> Lignes_Coupe(const std::string& texte);

// Lines of a text as Lignes_Coupe cuts them, a NUL byte kept as any other byte.
std::vector<std::string> Lignes_Coupe_Toutes(const std::string& texte);

// Walks the first `taille` bytes of a text as lines: calls f(debut, longueur, suivante) with
// the line's position, its length and the position where the next line starts; f returns
// false to stop the walk.
template <class F>
void Lignes_Parcourt_Jusqua(const std::string& texte, std::size_t taille, F&& f) {
  for (std::size_t debut = 0; debut < taille;) {
    std::size_t p = debut;
    while (p < taille && texte[p] != '\r' && texte[p] != '\n') ++p;
    std::size_t suivante = p + 1;
    if (p + 1 < taille && texte[p] == '\r' && texte[p + 1] == '\n') ++suivante;
    if (!f(debut, p - debut, suivante)) return;
    debut = suivante;
  }
}

// Walks the lines of a text as Lignes_Coupe cuts them, without copying them (see
// Lignes_Parcourt_Jusqua).
template <class F>
void Lignes_Parcourt(const std::string& texte, F&& f) {
  const auto nul = texte.find('\0');
  Lignes_Parcourt_Jusqua(texte, nul == std::string::npos ? texte.size() : nul, std::forward<F>(f));
}

// The lines joined, each one (the last included) followed by CR LF.
std::string Lignes_Joint(const std::vector<std::string>& lignes);

// Lignes_Joint(Lignes_Coupe(texte)) in one pass, for texts of many megabytes: every line end
// becomes CR LF and the last line gets one.
std::string Lignes_Normalise(const std::string& texte);

// Lignes_Normalise for a text that arrives piece by piece: a CR LF split between two pieces
// stays one line end.
class Lignes_Normaliseur {
 public:
  // Appends the piece, every line end made CR LF, to `sortie`; false, and nothing more
  // appended, once a NUL byte has ended the text.
  bool Ajoute(const char* octets, std::size_t taille, std::string& sortie);
  // Appends the CR LF of a last line left open.
  void Fin(std::string& sortie);

 private:
  bool cr_ = false;
  bool en_ligne_ = false;
  bool fini_ = false;
};

// The local date of an instant (seconds since 1970, UTC) as "dd/mm/yyyy".
std::string Date_Texte(std::int64_t instant);

// ---- Code page: conversions at the edges --------------------------------------------------

// Windows-1252 bytes to and from the text of a widget. A character that the code page lacks
// becomes "?"; the five bytes the code page leaves undefined keep their code point both ways.
QString Texte_Qt(const std::string& texte);
std::string Texte_Ansi(const QString& texte);

// Windows-1252 bytes to and from UTF-8 (the terminal, the LDAP wire, the file system).
std::string Texte_Utf8(const std::string& texte);
std::string Texte_Depuis_Utf8(const std::string& utf8);

// A path of the program (Windows-1252) as the file system names it.
QString Chemin_Systeme(const std::string& chemin);

// ---- Files and folders --------------------------------------------------------------------

// The folder of the running executable with a trailing separator, also before Qt's
// application object exists. Tests may point it at a
// folder of their own with Dossier_Programme_Definit (an empty text goes back to the default).
std::string Dossier_Programme();
void Dossier_Programme_Definit(const std::string& dossier);

// The name of the file beside the executable that names the data folder: "TulmDonnees.txt".
extern const char* const Fichier_Donnees_Nom;

// The folder of the laboratory's files (settings, account, index, certificates, revocation
// lists, book, journal, lock and scratch files), with a trailing separator: the program folder,
// unless the file Fichier_Donnees_Nom beside the executable names another one. Its first line
// that is neither empty nor begins with "#" is the folder: "${NAME}" and "%NAME%" give the
// variable's value, "${NAME:-other}" the value or, when it is unset or empty, the other text; a
// "~" that begins the line or the other text is the home folder; a relative path is taken
// against the program folder. A named folder that is missing is made, owner only, with the
// missing folders above it. Read once per program folder. Throws std::runtime_error, saying
// why in French, when the file cannot be read, names no folder or a variable that is not set,
// or when the folder cannot be made.
std::string Dossier_Donnees();

// The same folder, without making it: for a text that only says where it is.
std::string Dossier_Donnees_Nom();

// The running executable's own path as the system gives it, found without Qt's application
// object (platform code).
QString Executable_Chemin();

// True when a process of this id runs now (platform code). A process of another user counts.
bool Processus_Vivant(std::int64_t pid);
// The program's parameters (argv[1] on) in its code page (platform code): argv read as UTF-8 on
// Linux; on Windows the wide command line, whatever the system's ANSI code page.
std::vector<std::string> Arguments_Systeme(int argc, char** argv);

// The file name of the program `nom` on this platform: "openssl" gives "openssl.exe" on
// Windows (platform code).
std::string Executable_Nom(const std::string& nom);

// Gives the standard output of the child that `processus` will start a pipe of 1 MB, where the
// platform allows: the child goes on writing while a block is read (platform code).
void Tuyau_Agrandit(QProcess& processus);

// The platform's path separator: "/" on Linux, "\\" on Windows.
char Separateur();

// The line end of the platform's own text tools, "\n" here and "\r\n" on Windows (platform
// code): for a file that people read there with them, never for one the calling program reads.
const char* Fin_Ligne_Systeme();

// The path made absolute against the folder the program was started in, which stays its
// current folder; an absolute or empty path comes back unchanged.
std::string Chemin_Absolu(const std::string& chemin);

// A path given by a setting: an absolute one as it stands, a relative one taken against the
// data folder (not the folder the program was started in); an empty path stays empty.
std::string Chemin_Reglage(const std::string& chemin);

bool Dossier_Existe(const std::string& dossier);

// True when a regular file, or a link to one, is at the path. A folder, a FIFO, a device or a
// socket is no file here: reading one could block or never end.
bool Fichier_Existe(const std::string& chemin);

// True when anything is at the path, a dangling link included.
bool Chemin_Occupe(const std::string& chemin);

// Deletes whatever is at the path unless it is a folder; a link goes, never its target.
// True when something was there and was deleted.
bool Fichier_Efface(const std::string& chemin);

// The names of the files of a folder as QDir lists them with QDir::Files | QDir::Hidden, in the
// order in which the file system gives them: regular files, hidden ones included, and links to
// anything that exists but a folder. None when the folder cannot be read.
std::vector<std::string> Fichiers_Dossier(const std::string& dossier);
// The same listing through QDir itself (where the platform has no faster way, or the names need
// QDir's own decoding).
std::vector<std::string> Fichiers_Dossier_Qt(const std::string& dossier);

// The part of a path before its N-th separator; empty when it holds fewer than N.
std::string Chemin_Niveau(const std::string& chemin, unsigned niveau);

// Creates every missing folder along a path that ends with a separator, `prive` making each
// one its owner's only. An absolute path's leading "/" plays the part of a drive prefix, which
// always exists; the last component of a path without a final separator is not created; errors
// are ignored.
void Dossiers_Force(const std::string& chemin, bool prive = false);

// How Fichier_Ouvre opens a file: to read it, or to append to it (created when missing).
enum class Ouverture { Lecture, Ajout };

// Opens the file that `fichier` names only when it is a regular file or a link to one (or, to
// append, when nothing is there yet), and never waits: a FIFO, a device or a folder under the
// name is refused at once, unopened. Empty when the file is open; else why not (platform code).
std::string Fichier_Ouvre(QFile& fichier, Ouverture ouverture);

// Reads a whole file: its bytes, or an empty text when it does not exist.
// Throws std::runtime_error when it exists but cannot be read, or is no regular file
// (Fichier_Ouvre).
std::string Fichier_Lit(const std::string& chemin);

// Reads a whole text file with every line end made CR LF, as Lignes_Normalise does, without
// holding the file twice in memory; a missing file gives an empty text. Throws as Fichier_Lit.
std::string Texte_Lit(const std::string& chemin);

// Reads a whole text file as lines (see Lignes_Coupe); a missing file gives no lines.
std::vector<std::string> Lignes_Lit(const std::string& chemin);

// Reads a whole text file as lines, a NUL byte kept as any other byte: for a file that is then
// written back whole, so that nothing after a NUL is lost.
std::vector<std::string> Lignes_Lit_Toutes(const std::string& chemin);

// Replaces a whole file atomically (written beside, then renamed), creating it when missing.
// `prive` makes the file readable and writable by its owner only.
// Throws std::runtime_error when the file cannot be written; the old file then stays whole.
void Fichier_Ecrit(const std::string& chemin, const std::string& octets, bool prive = false);

// A file's new bytes, for Fichiers_Ecrit.
struct Fichier_Nouveau {
  std::string Chemin;
  std::string Octets;
  bool Prive = false;  // readable and writable by its owner only
};

// Replaces several files as Fichier_Ecrit does, all of them or none: each is written beside its
// place first, then they are renamed over their places in their order; when a rename fails, the
// files already replaced get their old bytes back (or go, when there was none). Throws
// std::runtime_error, naming the file that could not be written, when they were not replaced.
void Fichiers_Ecrit(const std::vector<Fichier_Nouveau>& fichiers);

// Writes the lines, each followed by CR LF, as Fichier_Ecrit does.
void Lignes_Ecrit(const std::string& chemin, const std::vector<std::string>& lignes,
                  bool prive = false);

// What a path that the program appends to may be: a regular file of its own folders, or
// whatever the system opens there (a file the calling program names).
enum class Genre_Fichier { Ordinaire, Quelconque };

// Appends the line and its line end `fin` (CR LF unless told) at the end of a file in one write
// (a last line left without its line end gets one first), creating the file when missing and
// following a link to it. What the file holds is never moved or truncated, and nothing is
// created beside it, so its folder may be one where no file can be created. Throws
// std::runtime_error when the file cannot be opened or written, or, for an Ordinaire one, when
// it is no regular file (Fichier_Ouvre).
void Ligne_Ajoute(const std::string& chemin, const std::string& ligne,
                  const std::string& fin = "\r\n", Genre_Fichier genre = Genre_Fichier::Ordinaire);

// Creates a new file holding the bytes, `prive` making it its owner's only. Fails when anything
// is already at the path, a link included, so nothing is ever written through a link.
// Throws std::runtime_error when the file cannot be created or written.
void Fichier_Cree(const std::string& chemin, const std::string& octets, bool prive = false);

// ---- Windows of other programs ------------------------------------------------------------

// The handle of a top-level window whose title contains the search text without regard to the
// case of a to z (the lowest match in stacking order), or 0. An empty text, or no display,
// finds nothing.
std::uintptr_t Fenetre_Cherche(const std::string& recherche);

// A top-level window titled exactly `titre`, or 0 when there is none or no display.
std::uintptr_t Fenetre_Titre(const std::string& titre);

// Shows a window of another program: maximised or as it was, and brought to the foreground.
void Fenetre_Montre(std::uintptr_t fenetre, bool maximisee);

// Gives the keyboard focus to a window of another program.
void Fenetre_Focus(std::uintptr_t fenetre);
