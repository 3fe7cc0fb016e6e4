/*
 * Turns the bytes of an SMTP server into replies, then reads the extensions out of an EHLO reply.
 * Ligne_Coupe takes lines from the buffer one by one, Ligne_Reponse_Ajoute gathers them until one
 * ends the reply, and Extensions_Lit works on the gathered Lignes. All state lives in the caller's
 * buffer and reply, so each new reply needs a fresh Smtp_Reponse.
 */
#include "mail/Smtp_Reponse.h"

#include <QString>
#include <QStringList>

#include <cctype>

namespace {

// isdigit is undefined for negative values other than EOF, which a plain char above 127 can give.
bool Chiffre(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

}  // namespace

bool Ligne_Coupe(std::string& tampon, std::string& ligne) {
  const std::size_t fin = tampon.find('\n');
  if (fin == std::string::npos) return false;
  ligne.assign(tampon, 0, fin);
  tampon.erase(0, fin + 1);
  if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
  return true;
}

Ligne_Reponse Ligne_Reponse_Ajoute(Smtp_Reponse& reponse, const std::string& ligne) {
  if (ligne.size() < 3 || !Chiffre(ligne[0]) || !Chiffre(ligne[1]) || !Chiffre(ligne[2]))
    return Ligne_Reponse::Incomprise;
  if (!reponse.Texte.empty()) reponse.Texte += '\n';
  reponse.Texte += ligne;
  // Tested after the append: Texte may pass the limit by one line, which does not reach Lignes.
  if (reponse.Texte.size() > Reponse_Max) return Ligne_Reponse::Sans_Fin;
  // "250-SIZE 1000" gives "SIZE 1000"; a bare "250" gives an empty entry.
  reponse.Lignes.push_back(ligne.size() > 4 ? ligne.substr(4) : std::string());
  if (ligne.size() > 3 && ligne[3] == '-') return Ligne_Reponse::Suite;
  reponse.Code = (ligne[0] - '0') * 100 + (ligne[1] - '0') * 10 + (ligne[2] - '0');
  return Ligne_Reponse::Derniere;
}

Smtp_Extensions Extensions_Lit(const Smtp_Reponse& ehlo) {
  Smtp_Extensions extensions;
  for (const std::string& ligne : ehlo.Lignes) {
    const QStringList mots = QString::fromLatin1(ligne.data(), static_cast<qsizetype>(ligne.size()))
                                 .toUpper()
                                 .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (mots.isEmpty()) continue;
    if (mots[0] == QLatin1String("STARTTLS")) extensions.Starttls = true;
    // "AUTH" without a mechanism offers nothing.
    if (mots[0] == QLatin1String("AUTH") && mots.size() > 1) {
      extensions.Auth = true;
      // A further AUTH line adds to the mechanisms already noted.
      extensions.Plain = extensions.Plain || mots.contains(QLatin1String("PLAIN"));
      extensions.Login = extensions.Login || mots.contains(QLatin1String("LOGIN"));
      extensions.External = extensions.External || mots.contains(QLatin1String("EXTERNAL"));
    }
    if (mots[0] == QLatin1String("SIZE")) {
      bool ok = false;
      const qint64 limite = mots.size() > 1 ? mots[1].toLongLong(&ok) : 0;
      extensions.Taille = ok && limite > 0 ? limite : 0;
    }
  }
  return extensions;
}
