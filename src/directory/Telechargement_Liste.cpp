#include "directory/Telechargement_Liste.h"

#include "directory/Liste_Ldap.h"
#include "util/MedOutil.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

constexpr qint64 Taille_Maximale = 64LL * 1024 * 1024;

bool Http_Lit(const std::string& uri, std::string& octets, std::string& erreur) {
  QNetworkAccessManager reseau;
  QNetworkRequest requete(QUrl(QString::fromStdString(uri)));
  requete.setTransferTimeout(Attente_Liste * 1000);
  const std::unique_ptr<QNetworkReply> reponse(reseau.get(requete));
  QEventLoop boucle;
  bool trop = false;
  QObject::connect(reponse.get(), &QNetworkReply::finished, &boucle, &QEventLoop::quit);
  QObject::connect(reponse.get(), &QNetworkReply::downloadProgress, &boucle,
                   [&](qint64 recus, qint64) {
                     if (recus <= Taille_Maximale) return;
                     trop = true;
                     reponse->abort();
                   });
  // The whole of the fetch is bounded too, not only each silence.
  QTimer::singleShot(Attente_Liste * 1000, &boucle, [&] { reponse->abort(); });
  if (!reponse->isFinished()) boucle.exec();
  const int statut = reponse->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (trop) {
    erreur = "liste de plus de 64 Mio";
    return false;
  }
  if (reponse->error() != QNetworkReply::NoError && statut == 0) {
    erreur = Texte_Ansi(reponse->errorString());
    return false;
  }
  if (statut != 200) {
    erreur = "HTTP " + std::to_string(statut);
    return false;
  }
  const QByteArray corps = reponse->readAll();
  octets.assign(corps.constData(), static_cast<std::size_t>(corps.size()));
  return true;
}

}  // namespace

bool Liste_Telecharge_Uri(const std::string& uri, std::string& octets, std::string& erreur) {
  const QString adresse = QString::fromStdString(uri);
  if (adresse.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
    return Http_Lit(uri, octets, erreur);
  if (adresse.startsWith(QStringLiteral("ldap://"), Qt::CaseInsensitive))
    return Liste_Ldap_Lit(uri, Attente_Liste, octets, erreur);
  erreur = "adresse non prise en charge";
  return false;
}
