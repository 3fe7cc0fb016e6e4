/*
 * Finds a host name fit to announce in mail. Nom_Machine gathers candidates from the system and
 * the resolver, and Nom_Qualifie, which looks only at the form of a name and makes no lookup,
 * picks the first acceptable one.
 */
#include "mail/Nom_Machine.h"

#include "util/MedOutil.h"

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>
#include <vector>

namespace {

bool Lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Chiffre(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool Nom_Qualifie(const std::string& nom) {
  if (nom.empty() || nom.size() > 253) return false;
  std::vector<std::string> etiquettes;
  for (std::size_t debut = 0;;) {
    const std::size_t point = nom.find('.', debut);
    // Empty labels are kept, so a leading, doubled or final dot, as in "pc.labo.fr.", makes the
    // name fail below.
    etiquettes.push_back(nom.substr(debut, point == std::string::npos ? point : point - debut));
    if (point == std::string::npos) break;
    debut = point + 1;
  }
  if (etiquettes.size() < 2) return false;
  for (const std::string& e : etiquettes) {
    if (e.empty() || e.size() > 63 || e.front() == '-' || e.back() == '-') return false;
    for (char c : e)
      if (!Lettre(c) && !Chiffre(c) && c != '-') return false;
  }
  const std::string& derniere = etiquettes.back();
  if (std::all_of(derniere.begin(), derniere.end(), Chiffre)) return false;
  const QString fin = Texte_Qt(derniere).toLower();
  return fin != QLatin1String("localhost") && fin != QLatin1String("localdomain");
}

std::string Nom_Machine() {
  // The lookups may block, and all of them run before the first candidate is tested. The result is
  // kept for the process, even when empty.
  static const std::string nom = [] {
    const QString court = QHostInfo::localHostName();
    std::vector<QString> candidats = {court};
    if (const QString domaine = QHostInfo::localDomainName(); !domaine.isEmpty())
      candidats.push_back(court + QLatin1Char('.') + domaine);
    // The name that /etc/hosts or the resolver gives first for the machine's own address, as
    // "hostname -f" finds it.
    for (const QHostAddress& adresse : QHostInfo::fromName(court).addresses())
      candidats.push_back(QHostInfo::fromName(adresse.toString()).hostName());
    for (const QString& candidat : candidats)
      if (Nom_Qualifie(Texte_Ansi(candidat))) return Texte_Ansi(candidat);
    return std::string();
  }();
  return nom;
}
