#include "mail/Mime.h"

#include "certtools/Empreinte.h"
#include "util/MedOutil.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace {

// Kept byte for byte: the receiving side splits the entity on this boundary.
const std::string Frontiere = "=_MoreStuf_2zzz1234sadvnqw3nerasdf";
constexpr qint64 Octets_Ligne = 57;
constexpr qint64 Lignes_Bloc = 1024;
constexpr std::size_t Taille_Passage = 64 * 1024;

// Gathers the entity's bytes and hands them on in pieces of about Taille_Passage.
class Sortie {
 public:
  explicit Sortie(const std::function<void(std::string_view)>& ecrit) : ecrit_(ecrit) {
    texte_.reserve(Taille_Passage + 8192);
  }
  void Ligne(const std::string& ligne) {
    texte_ += ligne;
    texte_ += "\r\n";
    Passe();
  }
  void Ajoute(const char* octets, std::size_t taille) {
    texte_.append(octets, taille);
    Passe();
  }
  void Fin() {
    if (!texte_.empty()) ecrit_(texte_);
    texte_.clear();
  }

 private:
  void Passe() {
    if (texte_.size() < Taille_Passage) return;
    ecrit_(texte_);
    texte_.clear();
  }
  const std::function<void(std::string_view)>& ecrit_;
  std::string texte_;
};

// The file in Base64, 76 characters a line, read in blocks so that the file never sits whole
// in memory; gives its size and digest, taken from the same reading.
Piece_Lue Base64_Ajoute(Sortie& sortie, const std::string& chemin) {
  QFile fichier(Chemin_Systeme(chemin));
  Empreinte_Sha256 empreinte;
  Piece_Lue lue;
  const auto fin = [&] {
    lue.Empreinte = empreinte.Hexa();
    return lue;
  };
  if (!fichier.open(QIODevice::ReadOnly))
    throw std::runtime_error("Impossible de lire " + chemin + " : " +
                             Texte_Ansi(fichier.errorString()));
  QByteArray bloc(Octets_Ligne * Lignes_Bloc, Qt::Uninitialized);
  for (;;) {
    qint64 lus = 0;
    while (lus < bloc.size()) {
      const qint64 r = fichier.read(bloc.data() + lus, bloc.size() - lus);
      if (r < 0)
        throw std::runtime_error("Impossible de lire " + chemin + " : " +
                                 Texte_Ansi(fichier.errorString()));
      if (r == 0) break;
      lus += r;
    }
    if (lus == 0) return fin();
    empreinte.Ajoute(bloc.constData(), static_cast<std::size_t>(lus));
    lue.Taille += lus;
    // Whole blocks are a multiple of 3 bytes, so "=" fill can only end the last one.
    const QByteArray code = QByteArray::fromRawData(bloc.constData(), lus).toBase64();
    for (qsizetype p = 0; p < code.size(); p += 76) {
      sortie.Ajoute(code.constData() + p,
                    static_cast<std::size_t>(std::min<qsizetype>(76, code.size() - p)));
      sortie.Ajoute("\r\n", 2);
    }
    if (lus < bloc.size()) return fin();
  }
}

// The attribute-char of RFC 2231: printable ASCII but blanks, "*", "'", "%" and the tspecials.
bool Caractere_Attribut(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 32 && u < 127 && std::strchr("*'%()<>@,;:\\\"/[]?=", c) == nullptr;
}

// The line of one parameter of the attachment: `nom="valeur"`, or for a value that a quoted
// string cannot carry as it is (a byte outside printable ASCII, a double quote, a "\") the
// extended form `nom*=windows-1252''valeur` with every other byte percent-encoded.
std::string Parametre(const std::string& nom, const std::string& valeur) {
  const bool simple = std::all_of(valeur.begin(), valeur.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u < 127 && c != '"' && c != '\\';
  });
  if (simple) return "        " + nom + "=\"" + valeur + "\"";
  std::string ligne = "        " + nom + "*=windows-1252''";
  for (char c : valeur) {
    if (Caractere_Attribut(c)) {
      ligne += c;
    } else {
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
      ligne += code;
    }
  }
  return ligne;
}

}  // namespace

std::string Nom_Piece(const std::string& chemin) {
  // "/" separates on Windows too, beside the backslash.
  const std::size_t p = chemin.find_last_of(std::string("/:") + Separateur());
  return "Tulm999-" + (p == std::string::npos ? chemin : chemin.substr(p + 1));
}

std::vector<Piece_Lue> Entite_Mime_Ecrit(const std::string& corps,
                                         const std::vector<Piece_Jointe>& pieces,
                                         const std::function<void(std::string_view)>& ecrit) {
  std::vector<Piece_Lue> lues;
  const std::string separation = "--" + Frontiere;
  Sortie e(ecrit);
  const std::string type = "Content-Type: multipart/mixed; boundary=\"" + Frontiere + "\"";
  e.Ajoute(type.data(), type.size());
  // LF then CR, not CR LF: every reader takes them as two line ends, and the second one is the
  // empty line without which the preamble would read as a header line.
  e.Ajoute("\n\r", 2);
  e.Ligne("This is a multi-part message in MIME format");
  e.Ligne("");
  e.Ligne(separation);
  // The body lines are in the program's code page, as they are.
  e.Ligne("Content-Type: text/plain; charset=\"windows-1252\"");
  e.Ligne("Content-Transfer-Encoding: 8bit");
  e.Ligne("");
  for (const std::string& ligne : Lignes_Coupe(corps)) {
    if (!ligne.empty() && ligne[0] == '.') e.Ajoute(".", 1);
    e.Ligne(ligne);
  }
  for (const Piece_Jointe& piece : pieces) {
    e.Ligne("");
    e.Ligne(separation);
    e.Ligne("Content-Type: application/octet-stream;");
    e.Ligne(Parametre("name", piece.Nom));
    e.Ligne("Content-Transfer-Encoding: base64");
    e.Ligne("Content-Disposition: attachment;");
    e.Ligne(Parametre("filename", piece.Nom));
    for (const std::string& entete : piece.Entetes) e.Ligne(entete);
    e.Ligne("");
    lues.push_back(Base64_Ajoute(e, piece.Chemin));
  }
  e.Ligne("");
  e.Ligne(separation + "--");
  e.Fin();
  return lues;
}
