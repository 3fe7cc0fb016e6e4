/*
 * Converts and cuts texts, finds the program's folders, and reads, replaces or extends files.
 * Texts and paths stay Windows-1252 bytes inside; Texte_Qt and Texte_Ansi convert them where Qt
 * needs or gives a QString. The data folder is worked out from the program folder by
 * Donnees_Cherche, remembered in Donnees_Memoire, and made on disk only by Dossier_Donnees;
 * Dossier_Programme_Definit resets both remembered folders. Whole-file reads pass through
 * Lecture_Ouvre, replacements through Fichier_Prepare and a commit, additions and new files
 * through Ecrit_Ferme. Failures to read or write are thrown as std::runtime_error with a French
 * message.
 */
#include "util/MedOutil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>

// ---- Text helpers -------------------------------------------------------------------------

std::string Texte_Majuscules(const std::string& texte) {
  std::string resultat = texte;
  // Plain range tests, since the result of toupper would depend on the C locale.
  for (char& c : resultat)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return resultat;
}

std::string Champ_Extrait(const std::string& texte, char separateur, std::uint16_t numero) {
  std::size_t debut = 0;
  // Each turn steps over one separator. In "a;;c", field 1 starts at 2 where the next separator
  // also stands, so its length is 0; field 2 starts at 3 and runs to the end; field 3 finds no
  // separator left. After a final separator `debut` equals the size, which substr still accepts.
  for (unsigned i = 0; i < numero; ++i) {
    const auto p = texte.find(separateur, debut);
    if (p == std::string::npos) return {};
    debut = p + 1;
  }
  const auto fin = texte.find(separateur, debut);
  return texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
}

std::string Caractere_Remplace(const std::string& texte, char ancien, char nouveau) {
  std::string resultat = texte;
  for (char& c : resultat)
    if (c == ancien) c = nouveau;
  return resultat;
}

std::string Texte_Largeur(const std::string& texte, std::uint8_t largeur) {
  // substr does the cutting and resize the padding: "abc" gives "ab" for 2 and "abc  " for 5.
  std::string resultat = texte.substr(0, largeur);
  resultat.resize(largeur, ' ');
  return resultat;
}

std::string Texte_Retire(const std::string& retire, const std::string& texte) {
  std::string resultat = texte;
  // An empty text is found at 0 every time and erasing it changes nothing, so the loop below would
  // never end.
  if (retire.empty()) return resultat;
  // The search starts again from the beginning because a removal can form a new match further
  // left: taking "ab" out of "aabb" leaves "ab", which goes in turn.
  for (auto p = resultat.find(retire); p != std::string::npos; p = resultat.find(retire))
    resultat.erase(p, retire.size());
  return resultat;
}

std::string Texte_Imprimable(std::string texte) {
  for (char& c : texte) {
    // Where char is signed, an accented letter is negative and would pass the test below 0x20, so
    // the comparisons need the unsigned value.
    const auto octet = static_cast<unsigned char>(c);
    if ((octet < 0x20 && octet != '\t' && octet != '\r' && octet != '\n') || octet == 0x7F ||
        octet == 0x81 || octet == 0x8D || octet == 0x8F || octet == 0x90 || octet == 0x9D)
      c = ' ';
  }
  return texte;
}

std::vector<std::string> Lignes_Coupe(const std::string& texte) {
  std::vector<std::string> lignes;
  Lignes_Parcourt(texte, [&](std::size_t debut, std::size_t longueur, std::size_t) {
    lignes.emplace_back(texte, debut, longueur);
    return true;
  });
  return lignes;
}

std::vector<std::string> Lignes_Coupe_Toutes(const std::string& texte) {
  std::vector<std::string> lignes;
  // The bound is the full size instead of the first NUL: the bytes a, NUL, b make one line of
  // three bytes here, and the line "a" in Lignes_Coupe.
  Lignes_Parcourt_Jusqua(texte, texte.size(),
                         [&](std::size_t debut, std::size_t longueur, std::size_t) {
                           lignes.emplace_back(texte, debut, longueur);
                           return true;
                         });
  return lignes;
}

std::string Lignes_Joint(const std::vector<std::string>& lignes) {
  std::size_t taille = 0;
  // The 2 is for the CR LF of each line, so the text is allocated once. No lines at all give an
  // empty text, without a line end.
  for (const auto& l : lignes) taille += l.size() + 2;
  std::string texte;
  texte.reserve(taille);
  for (const auto& l : lignes) {
    texte += l;
    texte += "\r\n";
  }
  return texte;
}

// The line end is written as soon as its CR is seen, and cr_ remembers that across calls. With
// "a\r" then "\nb", the first piece gives "a" and CR LF, and the second drops its LF and adds "b".
bool Lignes_Normaliseur::Ajoute(const char* octets, std::size_t taille, std::string& sortie) {
  if (fini_) return false;
  for (std::size_t i = 0; i < taille; ++i) {
    const char c = octets[i];
    if (c == '\0') {
      fini_ = true;
      return false;
    }
    if (c == '\n' && cr_) {
      // Cleared so that only one LF is dropped: "\r\n\n" is two line ends, the second an empty
      // line.
      cr_ = false;
      continue;
    }
    cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      sortie += "\r\n";
      // en_ligne_ is true only while bytes follow the last line end; Fin relies on it to close an
      // open line and to add nothing after a finished one.
      en_ligne_ = false;
    } else {
      sortie += c;
      en_ligne_ = true;
    }
  }
  return true;
}

void Lignes_Normaliseur::Fin(std::string& sortie) {
  if (en_ligne_) sortie += "\r\n";
  // A second call then adds nothing.
  en_ligne_ = false;
}

std::string Lignes_Normalise(const std::string& texte) {
  std::string resultat;
  // An LF that becomes CR LF adds one byte, so a 32nd more is enough when lines average 32 bytes
  // or more: 3200 bytes reserve 3302. Shorter lines only cost a new allocation.
  resultat.reserve(texte.size() + texte.size() / 32 + 2);
  Lignes_Normaliseur n;
  n.Ajoute(texte.data(), texte.size(), resultat);
  n.Fin(resultat);
  return resultat;
}

// ---- Code page ----------------------------------------------------------------------------

namespace {

// The character of every byte of the code page, as Texte_Utf8 gives it one byte at a time: the
// code page has no state and no byte beyond the Basic Multilingual Plane, so a text converts
// byte by byte, without a UTF-8 text between.
const std::array<char16_t, 256>& Caracteres_Cp1252() {
  // Filled at the first call and kept for the whole run; the language makes that first
  // initialisation happen once, even between threads.
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> caracteres{};
    for (int octet = 0; octet < 256; ++octet) {
      // The length of 1 is given explicitly, so byte 0 is converted like the others instead of
      // ending the text.
      const std::string utf8 = Texte_Utf8(std::string(1, static_cast<char>(octet)));
      caracteres[octet] = QString::fromStdString(utf8).front().unicode();
    }
    return caracteres;
  }();
  return table;
}

}  // namespace

QString Texte_Qt(const std::string& texte) {
  const auto& caracteres = Caracteres_Cp1252();
  // One byte gives exactly one QChar, so the size is known beforehand and the loop fills every
  // position left uninitialised.
  QString resultat(static_cast<qsizetype>(texte.size()), Qt::Uninitialized);
  QChar* c = resultat.data();
  for (const char octet : texte) *c++ = QChar(caracteres[static_cast<unsigned char>(octet)]);
  return resultat;
}

std::string Texte_Ansi(const QString& texte) { return Texte_Depuis_Utf8(texte.toStdString()); }

QString Chemin_Systeme(const std::string& chemin) { return Texte_Qt(chemin); }

std::string Date_Texte(std::int64_t instant) {
  // The day depends on the machine's time zone: instant 0 is 01/01/1970 in Paris but 31/12/1969 in
  // New York.
  return Texte_Ansi(QDateTime::fromSecsSinceEpoch(instant).toLocalTime().date().toString(
      QStringLiteral("dd/MM/yyyy")));
}

// ---- Files and folders --------------------------------------------------------------------

namespace {
// The folder set by Dossier_Programme_Definit; empty means that none is imposed. Being local to
// the function, it is built on first use, whatever the order in which static objects start.
std::string& Dossier_Impose() {
  static std::string dossier;
  return dossier;
}
}  // namespace

char Separateur() { return QDir::separator().toLatin1(); }

std::string Dossier_Programme() {
  std::string dossier = Dossier_Impose();
  // Before Qt's application object exists (the choice of the windows), from the system.
  if (dossier.empty())
    dossier = Texte_Ansi(QDir::toNativeSeparators(
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                     : QFileInfo(Executable_Chemin()).absolutePath()));
  // An imposed folder may come without its separator. The empty test comes first because back()
  // needs at least one character.
  if (dossier.empty() || dossier.back() != Separateur()) dossier += Separateur();
  return dossier;
}

const char* const Fichier_Donnees_Nom = "TulmDonnees.txt";

namespace {

// The data folder of the last program folder asked for, and whether it is known to exist.
struct Donnees_Connues {
  // The program folder for which Dossier was worked out; another one makes the memory stale. An
  // empty Dossier means nothing is remembered yet.
  std::string Programme;
  std::string Dossier;
  // True once Dossier_Donnees has seen the folder on disk; it spares later calls the test.
  bool Fait = false;
};

Donnees_Connues& Donnees_Memoire() {
  static Donnees_Connues connues;
  return connues;
}

std::string Variable_Lit(const std::string& nom) {
  // An unset variable and an empty one both give an empty text, so callers treat them alike.
  return Texte_Ansi(qEnvironmentVariable(nom.c_str()));
}

// "~" at the start of a text, alone or before a separator, is the home folder.
std::string Maison_Developpe(const std::string& texte) {
  // "~/labo" keeps its separator after the home folder. "~labo" comes back unchanged, as no
  // separator follows the "~".
  if (texte.empty() || texte[0] != '~' || (texte.size() > 1 && texte[1] != '/' && texte[1] != '\\'))
    return texte;
  return Texte_Ansi(QDir::homePath()) + texte.substr(1);
}

// Bounds the name in "%NAME%" only; "${...}" takes whatever stands before its brace.
bool Nom_Variable(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The line of the data-folder file with its variables and its "~" replaced. A "%" that does
// not open a "%NAME%" is a "%" of the path.
std::string Donnees_Developpe(const std::string& ligne, const std::string& fichier) {
  const auto absente = [&](const std::string& nom) {
    return std::runtime_error("Dossier des données : la variable " + nom + " que nomme " + fichier +
                              " n'est pas définie");
  };
  // The "~" is replaced before the variables are read, and values go straight to `sortie`: a "~",
  // "%" or "${" inside a variable's value stays as it is.
  const std::string texte = Maison_Developpe(ligne);
  std::string sortie;
  for (std::size_t p = 0; p < texte.size();) {
    if (texte.compare(p, 2, "${") == 0) {
      // The first "}" closes the expression, so the text after ":-" cannot hold one.
      const auto fin = texte.find('}', p + 2);
      if (fin == std::string::npos)
        throw std::runtime_error("Dossier des données : accolade non fermée dans " + fichier);
      const std::string dedans = texte.substr(p + 2, fin - p - 2);
      // In "${LABO:-~/tulm}" the mark is found at 4 of the inner text: the name is "LABO" and the
      // other text starts at 6. Without a mark, substr takes the whole inner text as the name.
      const auto defaut = dedans.find(":-");
      const std::string nom = dedans.substr(0, defaut);
      std::string valeur = Variable_Lit(nom);
      if (valeur.empty()) {
        // Only a missing ":-" is an error; "${LABO:-}" accepts an empty value.
        if (defaut == std::string::npos) throw absente(nom);
        valeur = Maison_Developpe(dedans.substr(defaut + 2));
      }
      sortie += valeur;
      p = fin + 1;
      continue;
    }
    if (texte[p] == '%') {
      std::size_t fin = p + 1;
      while (fin < texte.size() && Nom_Variable(texte[fin])) ++fin;
      // Both ends are needed: a name of at least one character and a closing "%". In "50%/x" the
      // name is empty, so the "%" is copied below as an ordinary character.
      if (fin > p + 1 && fin < texte.size() && texte[fin] == '%') {
        const std::string nom = texte.substr(p + 1, fin - p - 1);
        const std::string valeur = Variable_Lit(nom);
        if (valeur.empty()) throw absente(nom);
        sortie += valeur;
        p = fin + 1;
        continue;
      }
    }
    sortie += texte[p++];
  }
  return sortie;
}

std::string Donnees_Cherche(const std::string& programme) {
  const std::string fichier = programme + Fichier_Donnees_Nom;
  // Without the file, the program folder itself comes back; Dossier_Donnees recognises it by that
  // equality and creates nothing.
  if (!Fichier_Existe(fichier)) return programme;
  std::string octets = Fichier_Lit(fichier);
  // Notepad begins its UTF-8 files with a byte order mark.
  if (octets.compare(0, 3, "\xEF\xBB\xBF") == 0) octets.erase(0, 3);
  std::string ligne;
  for (const std::string& l : Lignes_Coupe(Texte_Depuis_Utf8(octets))) {
    const auto debut = l.find_first_not_of(" \t");
    if (debut == std::string::npos || l[debut] == '#') continue;
    // Blanks at both ends go, those inside stay: in "  /data/x  " the text starts at 2 and its
    // last character is at 8, so 7 characters are kept. The lines after this one are ignored.
    ligne = l.substr(debut, l.find_last_not_of(" \t") + 1 - debut);
    break;
  }
  if (ligne.empty())
    throw std::runtime_error("Dossier des données : " + fichier + " ne nomme aucun dossier");
  // absoluteFilePath leaves an absolute path alone, and cleanPath resolves the dots: "../donnees"
  // against "/opt/tulm/" gives "/opt/donnees".
  const QString chemin =
      QDir::cleanPath(QDir(Chemin_Systeme(programme))
                          .absoluteFilePath(Chemin_Systeme(Donnees_Developpe(ligne, fichier))));
  std::string dossier = Texte_Ansi(QDir::toNativeSeparators(chemin));
  // cleanPath drops a final separator except at a root, hence the test before adding one.
  if (dossier.back() != Separateur()) dossier += Separateur();
  return dossier;
}

}  // namespace

void Dossier_Programme_Definit(const std::string& dossier) {
  Dossier_Impose() = dossier;
  // Forgotten even when the same folder is set again, so the next request reads the data-folder
  // file afresh.
  Donnees_Memoire() = {};
}

std::string Dossier_Donnees_Nom() {
  Donnees_Connues& connues = Donnees_Memoire();
  const std::string programme = Dossier_Programme();
  // Donnees_Cherche runs before the assignment: when it throws, the memory is unchanged and the
  // next call tries again.
  if (connues.Dossier.empty() || connues.Programme != programme)
    connues = {programme, Donnees_Cherche(programme), false};
  return connues.Dossier;
}

std::string Dossier_Donnees() {
  // Must come before Fait is read: this call refreshes the memory and puts Fait back to false when
  // the program folder has changed.
  const std::string dossier = Dossier_Donnees_Nom();
  Donnees_Connues& connues = Donnees_Memoire();
  if (connues.Fait || dossier == connues.Programme) return dossier;
  if (!Dossier_Existe(dossier)) Dossiers_Force(dossier, true);
  // Dossiers_Force reports no failure, so the folder is looked for again. Fait is still false when
  // this throws, and a later call makes a new attempt.
  if (!Dossier_Existe(dossier))
    throw std::runtime_error("Dossier des données : impossible de créer " + dossier);
  connues.Fait = true;
  return dossier;
}

std::string Chemin_Reglage(const std::string& chemin) {
  // An absolute path returns before Dossier_Donnees is called, so it neither creates the data
  // folder nor meets its errors.
  if (chemin.empty() || QDir::isAbsolutePath(Chemin_Systeme(chemin))) return chemin;
  return Dossier_Donnees() + chemin;
}

std::string Chemin_Absolu(const std::string& chemin) {
  if (chemin.empty() || QDir::isAbsolutePath(Chemin_Systeme(chemin))) return chemin;
  // The current folder is read at each call, so a relative path must be converted before anything
  // changes that folder.
  std::string dossier = Texte_Ansi(QDir::toNativeSeparators(QDir::currentPath()));
  if (dossier.empty() || dossier.back() != Separateur()) dossier += Separateur();
  return dossier + chemin;
}

bool Dossier_Existe(const std::string& dossier) {
  return QFileInfo(Chemin_Systeme(dossier)).isDir();
}

bool Fichier_Existe(const std::string& chemin) {
  // isFile() follows links and holds only for regular files.
  return QFileInfo(Chemin_Systeme(chemin)).isFile();
}

bool Chemin_Occupe(const std::string& chemin) {
  const QFileInfo info(Chemin_Systeme(chemin));
  // exists() looks at a link's target and is false when the link dangles, so the link itself is
  // tested too.
  return info.exists() || info.isSymLink();
}

bool Fichier_Efface(const std::string& chemin) {
  const QFileInfo info(Chemin_Systeme(chemin));
  // The link test comes first so that a link to a folder, or to nothing, can still be removed;
  // without a link, a missing path or a real folder is refused.
  if (!info.isSymLink() && (!info.exists() || info.isDir())) return false;
  return QFile::remove(Chemin_Systeme(chemin));
}

std::vector<std::string> Fichiers_Dossier_Qt(const std::string& dossier) {
  const QStringList noms =
      QDir(Chemin_Systeme(dossier)).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  std::vector<std::string> liste;
  liste.reserve(static_cast<std::size_t>(noms.size()));
  for (const QString& nom : noms) liste.push_back(Texte_Ansi(nom));
  return liste;
}

std::string Chemin_Niveau(const std::string& chemin, unsigned niveau) {
  unsigned compte = 0;
  // For "/a/b/", level 2 gives "/a" and level 3 "/a/b". Level 1 gives an empty text, the same
  // answer as for a path with too few separators.
  for (std::size_t p = 0; p < chemin.size(); ++p)
    if (chemin[p] == Separateur() && ++compte == niveau) return chemin.substr(0, p);
  return {};
}

void Dossiers_Force(const std::string& chemin, bool prive) {
  // "/" at the start of an absolute path stands where a drive prefix stands elsewhere.
  const unsigned premier = !chemin.empty() && chemin[0] == '/' && Separateur() == '/' ? 2 : 1;
  // Shorter prefixes come first, so each folder's parent is tried before it. "/a/b/" starts at 2
  // and makes "/a", then "/a/b"; level 4 is empty and ends the loop. Starting at 1 would end it at
  // once.
  for (unsigned n = premier;; ++n) {
    const std::string prefixe = Chemin_Niveau(chemin, n);
    if (prefixe.empty()) break;
    if (Dossier_Existe(prefixe)) continue;
    // The rights are given with the creation, so the folder never exists with wider ones.
    if (prive)
      QDir().mkdir(Chemin_Systeme(prefixe),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    else
      QDir().mkdir(Chemin_Systeme(prefixe));
  }
}

namespace {

// Opens an existing file to read it; false when there is none.
bool Lecture_Ouvre(QFile& fichier, const std::string& chemin) {
  // Keeps a missing file, which readers turn into an empty text, apart from one that is there but
  // refused, which throws.
  if (!fichier.exists()) return false;
  if (const std::string refus = Fichier_Ouvre(fichier, Ouverture::Lecture); !refus.empty())
    throw std::runtime_error("Impossible de lire " + chemin + " : " + refus);
  return true;
}

}  // namespace

std::string Fichier_Lit(const std::string& chemin) {
  QFile fichier(Chemin_Systeme(chemin));
  if (!Lecture_Ouvre(fichier, chemin)) return {};
  const QByteArray octets = fichier.readAll();
  // Built from pointer and size, so that NUL bytes inside the file are kept.
  return std::string(octets.constData(), static_cast<std::size_t>(octets.size()));
}

std::string Texte_Lit(const std::string& chemin) {
  QFile fichier(Chemin_Systeme(chemin));
  if (!Lecture_Ouvre(fichier, chemin)) return {};
  const auto taille = static_cast<std::size_t>(fichier.size());
  std::string resultat;
  resultat.reserve(taille + taille / 32 + 2);
  Lignes_Normaliseur n;
  // Read in blocks of 1 MiB (1 << 20 bytes), so only one raw block is held beside the growing
  // result. The same `n` serves all blocks because its state carries a line end across them.
  std::vector<char> tampon(1 << 20);
  for (qint64 lu; (lu = fichier.read(tampon.data(), static_cast<qint64>(tampon.size()))) > 0;)
    if (!n.Ajoute(tampon.data(), static_cast<std::size_t>(lu), resultat)) break;
  n.Fin(resultat);
  return resultat;
}

std::vector<std::string> Lignes_Lit(const std::string& chemin) {
  return Lignes_Coupe(Fichier_Lit(chemin));
}

std::vector<std::string> Lignes_Lit_Toutes(const std::string& chemin) {
  return Lignes_Coupe_Toutes(Fichier_Lit(chemin));
}

namespace {

// Separate from Echec_Ecriture because Fichiers_Ecrit adds to this text before it throws.
std::string Echec_Texte(const QFileDevice& fichier, const std::string& chemin) {
  return "Impossible d'écrire " + chemin + " : " + Texte_Ansi(fichier.errorString());
}

[[noreturn]] void Echec_Ecriture(const QFileDevice& fichier, const std::string& chemin) {
  throw std::runtime_error(Echec_Texte(fichier, chemin));
}

// The file's new bytes written beside it, ready to be renamed over it. QSaveFile follows a link
// and renames over its target: a FIFO, a device or a folder under the name is refused first, as
// Fichier_Ouvre refuses to read one (as root, the rename would replace a device).
std::unique_ptr<QSaveFile> Fichier_Prepare(const std::string& chemin, const std::string& octets,
                                           bool prive) {
  // Both tests follow links: a link to a regular file passes, and so does a path where nothing
  // exists yet.
  const QFileInfo place(Chemin_Systeme(chemin));
  if (place.exists() && !place.isFile())
    throw std::runtime_error("Impossible d'écrire " + chemin +
                             " : ce n'est pas un fichier ordinaire");
  auto fichier = std::make_unique<QSaveFile>(Chemin_Systeme(chemin));
  const auto taille = static_cast<qint64>(octets.size());
  bool ok = fichier->open(QIODevice::WriteOnly);
  // The rights are narrowed before the first byte is written, so private content never sits under
  // wider ones. Each step runs only if the one before succeeded, which leaves the first error for
  // the message.
  if (ok && prive) ok = fichier->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  if (ok) ok = fichier->write(octets.data(), taille) == taille;
  // Through to the disk now: a full disk shows before anything is renamed.
  if (ok) ok = fichier->flush();
  // Throwing destroys the QSaveFile without a commit, which discards the new bytes and leaves the
  // old file in place.
  if (!ok) Echec_Ecriture(*fichier, chemin);
  return fichier;
}

// Puts back what a file held before it was replaced: its bytes, or nothing.
void Fichier_Restaure(const Fichier_Nouveau& nouveau, const std::optional<std::string>& ancien) {
  // No value means there was no file; an empty text means there was an empty one, which is written
  // back.
  if (ancien)
    Fichier_Ecrit(nouveau.Chemin, *ancien, nouveau.Prive);
  else
    Fichier_Efface(nouveau.Chemin);
}

}  // namespace

// Works in three passes: remember the old bytes, prepare every file, then commit in order. A
// failure in the first two throws before anything is replaced.
void Fichiers_Ecrit(const std::vector<Fichier_Nouveau>& fichiers) {
  // The last file is never put back: only the others' old bytes are read.
  std::vector<std::optional<std::string>> anciens(fichiers.size());
  // Written i + 1 < size because size - 1 would wrap round to a huge number for an empty list.
  for (std::size_t i = 0; i + 1 < fichiers.size(); ++i)
    if (Fichier_Existe(fichiers[i].Chemin)) anciens[i] = Fichier_Lit(fichiers[i].Chemin);
  std::vector<std::unique_ptr<QSaveFile>> prets;
  for (const Fichier_Nouveau& f : fichiers)
    prets.push_back(Fichier_Prepare(f.Chemin, f.Octets, f.Prive));
  for (std::size_t i = 0; i < prets.size(); ++i) {
    if (prets[i]->commit()) continue;
    std::string erreur = Echec_Texte(*prets[i], fichiers[i].Chemin);
    try {
      // Only the files before the failed one were replaced. If the second of three fails, i is 1
      // and file 0 is put back; the third is never committed.
      for (std::size_t j = 0; j < i; ++j) Fichier_Restaure(fichiers[j], anciens[j]);
    } catch (const std::runtime_error& e) {
      // A failed restoration is added to the first error instead of taking its place.
      erreur += " ; " + std::string(e.what());
    }
    throw std::runtime_error(erreur);
  }
}

void Fichier_Ecrit(const std::string& chemin, const std::string& octets, bool prive) {
  const std::unique_ptr<QSaveFile> fichier = Fichier_Prepare(chemin, octets, prive);
  if (!fichier->commit()) Echec_Ecriture(*fichier, chemin);
}

void Lignes_Ecrit(const std::string& chemin, const std::vector<std::string>& lignes, bool prive) {
  Fichier_Ecrit(chemin, Lignes_Joint(lignes), prive);
}

namespace {

// Writes the bytes in one call, so that a line appended never mixes with another run's.
void Ecrit_Ferme(QFile& fichier, const std::string& chemin, const std::string& octets) {
  const auto taille = static_cast<qint64>(octets.size());
  // A partial write counts as a failure too.
  if (fichier.write(octets.data(), taille) != taille) Echec_Ecriture(fichier, chemin);
  fichier.close();
  // Bytes still in the buffer are written by close(), so their error can only be seen after it.
  if (fichier.error() != QFileDevice::NoError) Echec_Ecriture(fichier, chemin);
}

// False when the file's last byte is not a line end: a last line that someone else left open.
bool Fin_De_Ligne_Finale(const std::string& chemin) {
  if (!Fichier_Existe(chemin)) return true;
  QFile fichier(Chemin_Systeme(chemin));
  // Starts as a line end, so an empty or unreadable file asks for no extra one.
  char dernier = '\n';
  if (fichier.open(QIODevice::ReadOnly) && fichier.size() > 0 && fichier.seek(fichier.size() - 1))
    fichier.getChar(&dernier);
  return dernier == '\n' || dernier == '\r';
}

}  // namespace

void Ligne_Ajoute(const std::string& chemin, const std::string& ligne, const std::string& fin,
                  Genre_Fichier genre) {
  // The missing line end goes into the same text: after a file ending in "a", adding "b" with CR
  // LF writes CR LF, "b", CR LF as one block of five bytes.
  const std::string octets = (Fin_De_Ligne_Finale(chemin) ? "" : fin) + ligne + fin;
  QFile fichier(Chemin_Systeme(chemin));
  // An Ordinaire path goes through the regular-file check of Fichier_Ouvre; the other kind is
  // opened directly, unbuffered, so the block goes to the system without waiting for close().
  if (genre == Genre_Fichier::Ordinaire) {
    if (const std::string refus = Fichier_Ouvre(fichier, Ouverture::Ajout); !refus.empty())
      throw std::runtime_error("Impossible d'écrire " + chemin + " : " + refus);
  } else if (!fichier.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
    Echec_Ecriture(fichier, chemin);
  }
  Ecrit_Ferme(fichier, chemin, octets);
}

void Fichier_Cree(const std::string& chemin, const std::string& octets, bool prive) {
  QFile fichier(Chemin_Systeme(chemin));
  // O_CREAT | O_EXCL: refused when anything, a dangling link included, is at the path.
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::NewOnly;
  // The owner-only rights are part of the creation itself, so there is no moment when others could
  // open the file.
  const bool ouvert = prive ? fichier.open(mode, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                            : fichier.open(mode);
  if (!ouvert) Echec_Ecriture(fichier, chemin);
  Ecrit_Ferme(fichier, chemin, octets);
}
