#include "directory/Liste_Ldap.h"

#include "directory/Annuaire_Securite.h"
#include "directory/Ldap_Client.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QString>
#include <QUrl>

bool Liste_Ldap_Lit(const std::string& uri, int delai, const QDeadlineTimer& echeance,
                    std::string& octets, std::string& erreur) {
  // RFC 4516: ldap://host:port/dn?attributes?scope?filter, the dn and the attributes escaped.
  const QUrl url(QString::fromStdString(uri), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QStringLiteral("ldap"), Qt::CaseInsensitive) != 0) {
    erreur = "adresse LDAP illisible";
    return false;
  }
  Ldap_Ouverture o;
  o.Hote = url.host().isEmpty() ? Texte_Utf8(Reglage_Lit("Ldap Serveur", "annuaire.gip-cps.fr"))
                                : url.host().toStdString();
  o.Port = url.port(389);
  o.Delai = delai;
  o.Echeance = echeance;
  const std::string dn = url.path(QUrl::FullyDecoded).mid(1).toStdString();
  // Only the first attribute of the first field counts: "?cn,sn?base" gives "cn", and the scope
  // and filter are ignored.
  const QString premier = url.query(QUrl::FullyDecoded).section('?', 0, 0).section(',', 0, 0);
  const std::string attribut =
      premier.isEmpty() ? "certificateRevocationList;binary" : premier.toStdString();

  const Ldap_Connexion connexion = Ldap_Ouvre(o, erreur);
  if (!connexion) {
    erreur = "connexion impossible";
    return false;
  }
  bool trouvee = false;
  // The search covers the entry itself, not its subtree, so the filter merely has to match any
  // entry.
  const int code = Ldap_Cherche(
      *connexion, dn, false, "(objectClass=*)", {attribut}, 1, [&](Ldap_Entree& entree) {
        Ldap_Valeurs(
            entree,
            [&](const std::string& nom) {
              return !trouvee && QString::fromStdString(nom).compare(
                                     QString::fromStdString(attribut), Qt::CaseInsensitive) == 0;
            },
            [&](const std::string& valeur) {
              // The name test runs once per attribute, so a second value of the same attribute
              // still arrives here.
              if (trouvee) return;
              octets = valeur;
              trouvee = true;
            });
      });
  if (code != Ldap_Succes) {
    erreur = Ldap_Erreur(connexion.get(), code);
    return false;
  }
  // The search can succeed on an entry that lacks the attribute.
  if (!trouvee) {
    erreur = "aucune liste à cette adresse";
    return false;
  }
  return true;
}
