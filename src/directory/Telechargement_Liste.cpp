#include "directory/Telechargement_Liste.h"

#include "directory/Liste_Ldap.h"
#include "util/MedOutil.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>

namespace {

constexpr qint64 Taille_Maximale = 64LL * 1024 * 1024;

// Less than this left of a run's waits gets no list: the waits are spent.
constexpr qint64 Reste_Minimum = 100;

Issue_Telechargement Http_Lit(const std::string& uri, const QDeadlineTimer& echeance,
                              std::string& octets, std::string& erreur) {
  QNetworkAccessManager reseau;
  QNetworkRequest requete(QUrl(QString::fromStdString(uri)));
  requete.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // Declared after the manager, so the reply is destroyed before it.
  const std::unique_ptr<QNetworkReply> reponse(reseau.get(requete));
  QEventLoop boucle;
  bool trop = false;
  bool muet = false;
  QObject::connect(reponse.get(), &QNetworkReply::finished, &boucle, &QEventLoop::quit);
  // Silence is measured from the last thing heard; the deadline bounds a slow trickle too.
  // Precise timers: a coarse one may end a wait early, with the run's waits not yet spent.
  QTimer silence;
  silence.setSingleShot(true);
  silence.setTimerType(Qt::PreciseTimer);
  // The flag is what later tells this abort from a network error; abort() makes the reply finish,
  // which quits the loop.
  QObject::connect(&silence, &QTimer::timeout, &boucle, [&] {
    muet = true;
    reponse->abort();
  });
  silence.start(std::chrono::seconds(Silence_Liste));
  QObject::connect(reponse.get(), &QNetworkReply::metaDataChanged, &boucle,
                   [&] { silence.start(); });
  QObject::connect(reponse.get(), &QNetworkReply::downloadProgress, &boucle,
                   [&](qint64 recus, qint64) {
                     silence.start();
                     if (recus <= Taille_Maximale) return;
                     trop = true;
                     reponse->abort();
                   });
  QTimer fin;
  fin.setSingleShot(true);
  fin.setTimerType(Qt::PreciseTimer);
  QObject::connect(&fin, &QTimer::timeout, &boucle, [&] { reponse->abort(); });
  // A deadline without end reports -1 ms remaining, which is no interval for a timer.
  if (!echeance.isForever()) fin.start(std::chrono::milliseconds(echeance.remainingTime()));
  // A reply already finished has sent its signal, and the loop would wait for a quit that never
  // comes.
  if (!reponse->isFinished()) boucle.exec();

  const QVariant cible = reponse->attribute(QNetworkRequest::RedirectionTargetAttribute);
  if (cible.isValid()) {
    erreur = Texte_Ansi(reponse->url().resolved(cible.toUrl()).toString(QUrl::FullyEncoded));
    return Issue_Telechargement::Redirigee;
  }
  const int statut = reponse->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (trop) {
    erreur = "liste de plus de 64 Mio";
    return Issue_Telechargement::Echouee;
  }
  if (muet) {
    erreur = "pas de réponse en " + std::to_string(Silence_Liste) + " s";
    return Issue_Telechargement::Echouee;
  }
  // Status 0 means that no HTTP answer came, so Qt's text is the reason. A 404 also sets error(),
  // but is reported below by its number.
  if (reponse->error() != QNetworkReply::NoError && statut == 0) {
    erreur = Texte_Ansi(reponse->errorString());
    return Issue_Telechargement::Echouee;
  }
  if (statut != 200) {
    erreur = "HTTP " + std::to_string(statut);
    return Issue_Telechargement::Echouee;
  }
  const QByteArray corps = reponse->readAll();
  octets.assign(corps.constData(), static_cast<std::size_t>(corps.size()));
  return Issue_Telechargement::Recue;
}

}  // namespace

Issue_Telechargement Liste_Telecharge_Uri(const std::string& uri, const QDeadlineTimer& echeance,
                                          std::string& octets, std::string& erreur) {
  const QString adresse = QString::fromStdString(uri);
  if (adresse.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
    return Http_Lit(uri, echeance, octets, erreur);
  if (adresse.startsWith(QStringLiteral("ldap://"), Qt::CaseInsensitive))
    return Liste_Ldap_Lit(uri, Silence_Liste, echeance, octets, erreur)
               ? Issue_Telechargement::Recue
               : Issue_Telechargement::Echouee;
  erreur = "adresse non prise en charge";
  return Issue_Telechargement::Echouee;
}

Liste_Telecharge Listes_Telechargement(int secondes) {
  // Shared by the copies of the callback: what is left of the run's waits, in milliseconds.
  const auto reste = std::make_shared<qint64>(secondes * 1000LL);
  return [reste](const std::string& uri, std::string& octets, std::string& erreur) {
    if (*reste < Reste_Minimum) return Issue_Telechargement::Delai_Depasse;
    QElapsedTimer chrono;
    chrono.start();
    const Issue_Telechargement issue =
        Liste_Telecharge_Uri(uri, QDeadlineTimer(*reste, Qt::PreciseTimer), octets, erreur);
    *reste -= chrono.elapsed();
    // With 30 s and silent servers, the first two fetches take 10 s each and give Echouee; the
    // third leaves about nothing and gives Delai_Depasse. A list received is still returned when
    // it used up the rest.
    if (issue != Issue_Telechargement::Recue && *reste < Reste_Minimum)
      return Issue_Telechargement::Delai_Depasse;
    return issue;
  };
}
