/*
 * Turns sender, recipient, subject and date into finished header lines, and makes message
 * identifiers. The main path is Entetes_Message: the sender text is split into name and address,
 * the values are quoted or encoded where plain text would not do, and Ligne_Plie then folds each
 * of the four lines and splits it at CR LF. Encoding has to come before folding, because the
 * encoder puts its own CR LF and tab between encoded words and Ligne_Plie turns those into
 * separate lines. No state is kept between calls.
 */
#include "mail/Entetes.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTime>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

// The program's code page is Windows-1252, a Western one: the Chinese, Japanese and Korean
// charsets and their "B" form never apply, so every encoded word is "ISO-8859-1" in "Q" form.
const std::string Ouverture = "=?ISO-8859-1?Q?";
constexpr std::size_t Longueur_Mot_Max = 75;
constexpr std::size_t Colonne_Max = 78;

bool Espace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Control characters, tab, CR and LF count as well as accented bytes, so inside an encoded stretch
// they are escaped too.
bool Hors_Ascii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 32 || u > 126;
}
// std::strchr also finds the terminating NUL of its list, so a NUL byte has to be ruled out first;
// Atome does the same.
bool Special(char c) { return c != '\0' && std::strchr("()<>[]@,;:\\.\"", c) != nullptr; }

bool A_Encoder(const std::string& texte, std::size_t debut, std::size_t fin, bool speciaux) {
  for (std::size_t i = debut; i < fin; ++i)
    if (Hors_Ascii(texte[i]) || (speciaux && Special(texte[i]))) return true;
  return false;
}

// Encodes one stretch, blanks included, as one or more encoded words. "=", "?" and "_" are escaped
// even in plain text because they have a meaning of their own in the "Q" form, where "_" stands
// for a blank.
std::string Tranche_Encode(const std::string& tranche, bool speciaux) {
  std::string mots = Ouverture;
  std::size_t longueur = Ouverture.size();
  for (char c : tranche) {
    // Room for the longest unit, "=E9", and its NUL. The cast to unsigned char below keeps a
    // negative char from printing as eight hex digits.
    char unite[4];
    if (c == ' ') {
      std::strcpy(unite, "_");
    } else if (Hors_Ascii(c) || c == '=' || c == '?' || c == '_' || (speciaux && Special(c))) {
      std::snprintf(unite, sizeof unite, "=%02X", static_cast<unsigned char>(c));
    } else {
      unite[0] = c;
      unite[1] = '\0';
    }
    const std::size_t taille = std::strlen(unite);
    // The 2 is the room for the closing "?=". Ouverture takes 15 of the 75 characters, which
    // leaves 58: as many plain letters, or 19 escaped bytes (57 characters), the 20th opening a
    // new word. Whole units are tested, so an escape is never split between two words.
    if (longueur + taille + 2 > Longueur_Mot_Max) {
      mots += "?=\r\n\t" + Ouverture;
      longueur = Ouverture.size();
    }
    mots += unite;
    longueur += taille;
  }
  return mots + "?=";
}

// The characters of an RFC 5322 atom: ASCII letters and digits (std::isalnum would follow the
// locale) and these.
bool Atome(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr);
}

bool Dot_Atom(const std::string& texte) {
  if (texte.empty() || texte.front() == '.' || texte.back() == '.') return false;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // Reading i + 1 stays inside the text because a final "." was refused above. "a..b" fails
    // here.
    if (texte[i] == '.' ? texte[i + 1] == '.' : !Atome(texte[i])) return false;
  }
  return true;
}

// A quoted string of printable ASCII whose every "\" escapes the next character.
bool Chaine_Citee(const std::string& texte) {
  // The size test keeps a lone double quote from passing as both the opening and the closing one.
  if (texte.size() < 2 || texte.front() != '"' || texte.back() != '"') return false;
  const std::size_t fin = texte.size() - 1;
  for (std::size_t i = 1; i < fin; ++i) {
    if (Hors_Ascii(texte[i]) || texte[i] == '"') return false;
    // A "\" just before the last quote escapes it and leaves the string unclosed, so "\"a\\\"" is
    // refused.
    if (texte[i] == '\\' && (++i == fin || Hors_Ascii(texte[i]))) return false;
  }
  return true;
}

// The text without its RFC 5322 comments: parenthesised, nested, "\" escaping the next
// character; double-quoted stretches are left alone.
std::string Commentaires_Retire(const std::string& texte) {
  std::string resultat;
  int profondeur = 0;
  bool guillemets = false;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (profondeur > 0) {
      // Inside a comment double quotes mean nothing; only "\" and parentheses count, so "\)" does
      // not close it. A comment left open swallows the rest of the text.
      if (c == '\\')
        ++i;
      else if (c == '(')
        ++profondeur;
      else if (c == ')')
        --profondeur;
      continue;
    }
    // The escaped pair is copied whole, so that an escaped double quote does not end the quoted
    // stretch.
    if (guillemets && c == '\\' && i + 1 < texte.size()) {
      resultat += c;
      resultat += texte[++i];
      continue;
    }
    if (c == '"') guillemets = !guillemets;
    if (!guillemets && c == '(') {
      profondeur = 1;
      continue;
    }
    resultat += c;
  }
  return resultat;
}

std::string Sans_Blancs(const std::string& texte) {
  const auto debut = texte.find_first_not_of(" \t");
  if (debut == std::string::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(" \t") - debut + 1);
}

// Position of the first `c` outside double quotes, or npos.
std::size_t Cherche_Hors_Guillemets(const std::string& texte, char c, std::size_t depuis = 0) {
  bool guillemets = false;
  for (std::size_t i = depuis; i < texte.size(); ++i) {
    if (texte[i] == '"') guillemets = !guillemets;
    if (!guillemets && texte[i] == c) return i;
  }
  return std::string::npos;
}

// The folding scan: pieces end after a break character once the counter passes the column, or
// at a CR LF blank already present; the blanks that follow a cut begin the next piece.
std::string Coupures_Insere(const std::string& ligne) {
  const std::size_t n = ligne.size();
  std::string resultat;
  std::size_t debut = 0;
  std::size_t coupure = std::string::npos;
  // Starts at 1, so it is one more than the characters read on the first line: it passes 78 once
  // 78 of them are read.
  std::size_t compteur = 1;
  bool guillemets = false;
  for (std::size_t pos = 0; pos < n;) {
    const char c = ligne[pos];
    bool existante = false;
    if (c == '\r' && ligne.compare(pos, 3, "\r\n ") == 0) {
      existante = true;
      pos += 2;
      coupure = pos;
    } else if (c == ' ' || c == '\t' || c == ',') {
      if (!guillemets) coupure = pos;
    } else if (c == '"') {
      guillemets = !guillemets;
    }
    ++pos;
    ++compteur;
    const bool trop_long =
        compteur > Colonne_Max && coupure != std::string::npos && coupure > debut;
    // No cut is made inside double quotes, though the counter goes on; an overlong quoted stretch
    // is cut, once closed, at the last break noted outside it. The `coupure > debut` test above
    // keeps a break already used from serving twice.
    if (guillemets || !(existante || trop_long)) continue;
    // The characters read since the break already belong to the next line; the count includes the
    // blank that begins it.
    compteur = pos - coupure;
    resultat.append(ligne, debut, coupure - debut + 1);
    while (pos < n && (Espace(ligne[pos]) || ligne[pos] == ',')) ++pos;
    // An existing CR LF blank was copied just above and needs no second one. With fewer than two
    // characters unread no break is added: in a 79-character line the counter passes the column
    // with one character to go.
    if (!existante && n - pos >= 2) resultat += "\r\n ";
    // Restarts after the break character, not at `pos`, so the blanks and commas skipped above are
    // still copied.
    debut = coupure + 1;
  }
  resultat.append(ligne, debut, std::string::npos);
  return resultat;
}

}  // namespace

Boite_Mail Boite_Analyse(const std::string& texte) {
  const std::string t = Sans_Blancs(texte);
  const std::size_t chevron = Cherche_Hors_Guillemets(t, '<');
  // Without "<" the whole text is the address and the name stays empty.
  if (chevron == std::string::npos) return {{}, Sans_Blancs(Commentaires_Retire(t))};

  Boite_Mail boite;
  std::string nom = Sans_Blancs(t.substr(0, chevron));
  if (nom.size() >= 2 && nom.front() == '"' && nom.back() == '"') {
    for (std::size_t i = 1; i + 1 < nom.size(); ++i) {
      // A "\" that is the last character between the quotes has nothing to escape and is kept.
      if (nom[i] == '\\' && i + 2 < nom.size()) ++i;
      boite.Nom += nom[i];
    }
  } else {
    boite.Nom = nom;
  }
  // Without a closing ">" the address runs to the end of the text.
  const std::size_t ferme = t.find('>', chevron + 1);
  boite.Adresse = Sans_Blancs(Commentaires_Retire(
      t.substr(chevron + 1, ferme == std::string::npos ? std::string::npos : ferme - chevron - 1)));
  if (ferme != std::string::npos && t.find('@', ferme + 1) != std::string::npos)
    throw std::invalid_argument("Adresse de l'expéditeur incorrecte : " + texte);
  return boite;
}

std::string Adresse_Ecrite(const std::string& adresse) {
  const std::size_t arobase = adresse.rfind('@');
  const std::string locale = adresse.substr(0, arobase);
  if (adresse.empty() || Dot_Atom(locale) || Chaine_Citee(locale)) return adresse;
  std::string citee = "\"";
  for (char c : locale) {
    if (c == '\\' || c == '"') citee += '\\';
    citee += c;
  }
  return citee + "\"" + (arobase == std::string::npos ? "" : adresse.substr(arobase));
}

std::string Expediteur_Valeur(const Boite_Mail& boite) {
  if (boite.Nom.empty()) return Adresse_Ecrite(boite.Adresse);
  const std::string adresse = " <" + Adresse_Ecrite(boite.Adresse) + ">";
  // Specials alone do not call for encoding, since the quoted form carries them. Once a name is
  // encoded nothing is quoted, so they must be encoded too: "Dr. Zoé" gives
  // "=?ISO-8859-1?Q?Dr=2E_Zo=E9?=".
  if (A_Encoder(boite.Nom, 0, boite.Nom.size(), false))
    return Mots_Encodes(boite.Nom, true) + adresse;
  std::string nom = "\"";
  for (char c : boite.Nom) {
    if (c == '\\' || c == '"') nom += '\\';
    nom += c;
  }
  return nom + "\"" + adresse;
}

// Neighbouring words that need encoding are merged into one stretch, blanks between them included,
// because readers drop the white space between two encoded words. "été à Paris" gives
// "=?ISO-8859-1?Q?=E9t=E9_=E0?= Paris".
std::string Mots_Encodes(const std::string& texte, bool speciaux) {
  struct Mot {
    std::size_t debut, fin;
    bool encode;
  };
  std::vector<Mot> mots;
  for (std::size_t i = 0; i < texte.size();) {
    while (i < texte.size() && Espace(texte[i])) ++i;
    if (i == texte.size()) break;
    std::size_t j = i;
    while (j < texte.size() && !Espace(texte[j])) ++j;
    mots.push_back({i, j, A_Encoder(texte, i, j, speciaux)});
    i = j;
  }

  std::string resultat;
  std::size_t copie = 0;
  for (std::size_t k = 0; k < mots.size(); ++k) {
    if (!mots[k].encode) continue;
    std::size_t dernier = k;
    while (dernier + 1 < mots.size() && mots[dernier + 1].encode) ++dernier;
    // Without a plain word after it, the stretch runs to the end of the text.
    const std::size_t fin = dernier + 1 < mots.size() ? mots[dernier].fin : texte.size();
    // Copies the plain words and blanks since the previous stretch untouched; `copie` marks how
    // far the text has been written.
    resultat.append(texte, copie, mots[k].debut - copie);
    resultat += Tranche_Encode(texte.substr(mots[k].debut, fin - mots[k].debut), speciaux);
    copie = fin;
    k = dernier;
  }
  resultat.append(texte, copie, std::string::npos);
  return resultat;
}

// The names come from fixed tables, so the locale has no influence. The moment must be valid: days
// and months count from 1, and an invalid date gives 0.
std::string Date_Valeur(const QDateTime& moment) {
  static const char* const Jours[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static const char* const Mois[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const QDate d = moment.date();
  const QTime t = moment.time();
  const int decalage = moment.offsetFromUtc() / 60;
  // The sign is written apart, so hours and minutes are taken from the absolute value: -210
  // minutes gives "-0330".
  const int absolu = std::abs(decalage);
  char texte[64];
  std::snprintf(texte, sizeof texte, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d",
                Jours[d.dayOfWeek() - 1], d.day(), Mois[d.month() - 1], d.year(), t.hour(),
                t.minute(), t.second(), decalage >= 0 ? '+' : '-', absolu / 60, absolu % 60);
  return texte;
}

std::string Message_Id_Cree(const std::string& expediteur, const std::string& machine) {
  std::string domaine = machine;
  if (!Nom_Qualifie(domaine)) {
    // A sender text that cannot be parsed does not stop the identifier: the domain is emptied and
    // the Dot_Atom test below replaces it with "localhost", as it does for an accented domain.
    try {
      const std::string adresse = Boite_Analyse(expediteur).Adresse;
      const std::size_t arobase = adresse.rfind('@');
      domaine = arobase == std::string::npos ? std::string() : adresse.substr(arobase + 1);
    } catch (const std::invalid_argument&) {
      domaine.clear();
    }
    if (!Dot_Atom(domaine)) domaine = "localhost";
  }
  quint32 aleatoire[2];
  QRandomGenerator::system()->fillRange(aleatoire);
  char unique[96];
  std::snprintf(unique, sizeof unique, "%s.%lld.%08x%08x",
                QDateTime::currentDateTimeUtc()
                    .toString(QStringLiteral("yyyyMMddHHmmsszzz"))
                    .toLatin1()
                    .constData(),
                static_cast<long long>(QCoreApplication::applicationPid()), aleatoire[0],
                aleatoire[1]);
  return "<" + std::string(unique) + "@" + domaine + ">";
}

std::vector<std::string> Ligne_Plie(const std::string& ligne) {
  const std::string coupee = Coupures_Insere(ligne);
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = coupee.find("\r\n", debut);
    std::string morceau = coupee.substr(debut, fin == std::string::npos ? fin : fin - debut);
    // For a line of blanks only, npos + 1 wraps to 0 and the whole line is erased.
    morceau.erase(morceau.find_last_not_of(" \t") + 1);
    // A cut that lands on the tab joining two encoded words leaves a line of white space only;
    // kept, it would be the empty line that ends the header.
    if (!morceau.empty() || lignes.empty()) lignes.push_back(std::move(morceau));
    if (fin == std::string::npos) break;
    debut = fin + 2;
  }
  return lignes;
}

// The recipient is taken as a bare address: unlike the sender it does not go through
// Boite_Analyse, so no name or comment is split off. The extra lines are not folded; the caller
// gives them ready to send.
std::vector<std::string> Entetes_Message(const std::string& expediteur, const std::string& sujet,
                                         const std::string& destinataire, const QDateTime& moment,
                                         const std::vector<std::string>& supplementaires) {
  std::vector<std::string> lignes;
  for (const std::string& ligne :
       {"From: " + Expediteur_Valeur(Boite_Analyse(expediteur)), "Subject: " + Mots_Encodes(sujet),
        "To: " + Adresse_Ecrite(destinataire), "Date: " + Date_Valeur(moment)})
    for (auto& morceau : Ligne_Plie(ligne)) lignes.push_back(std::move(morceau));
  lignes.insert(lignes.end(), supplementaires.begin(), supplementaires.end());
  return lignes;
}
