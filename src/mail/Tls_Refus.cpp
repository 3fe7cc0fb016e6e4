/*
 * Turns a server certificate's refusal into one French text for the user. Tls_Refus starts its
 * list of reasons with the certificate's own weaknesses, adds a phrase for each TLS error through
 * Motif, then names the certificate and the setting to look at. The weaknesses have to come first:
 * whether there are any decides what Motif does with an error that has no precise code. The
 * helpers keep no state between calls, apart from one compiled regular expression.
 */
#include "mail/Tls_Refus.h"

#include "util/MedOutil.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSslKey>
#include <QStringList>

#include <algorithm>

namespace {

// The day is that of the local time zone: 31/12 at 23:30 UTC reads 01/01 where clocks are an hour
// ahead.
std::string Date(const QDateTime& instant) {
  return Texte_Ansi(instant.toLocalTime().toString(QStringLiteral("dd/MM/yyyy")));
}

// The names the certificate answers to: its DNS names and addresses, else its common names.
std::string Noms_Portes(const QSslCertificate& certificat) {
  QStringList noms;
  const auto autres = certificat.subjectAlternativeNames();
  noms << autres.values(QSsl::DnsEntry) << autres.values(QSsl::IpAddressEntry);
  if (noms.isEmpty()) noms = certificat.subjectInfo(QSslCertificate::CommonName);
  // The separator carries the inner quotes and the outer two are added here, so names a and b come
  // out as "a", "b".
  return noms.isEmpty() ? "aucun nom"
                        : "\"" + Texte_Ansi(noms.join(QStringLiteral("\", \""))) + "\"";
}

// One broken chain can raise several of these codes. They share a single phrase, which Tls_Refus
// then lists once.
bool Autorite_Inconnue(QSslError::SslError erreur) {
  switch (erreur) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
      return true;
    default:
      return false;
  }
}

// One reason in French; "" for those that another reason already says.
std::string Motif(const QSslError& erreur, const QSslCertificate& certificat,
                  const std::string& hote, bool faible) {
  switch (erreur.error()) {
    case QSslError::CertificateExpired:
      return "il a expiré le " + Date(certificat.expiryDate());
    case QSslError::CertificateNotYetValid:
      return "il n'est valable qu'à partir du " + Date(certificat.effectiveDate());
    case QSslError::HostNameMismatch:
      return "il ne porte pas le nom \"" + hote + "\" du serveur (il porte " +
             Noms_Portes(certificat) + ")";
    case QSslError::CertificateRevoked:
      return "il a été révoqué";
    case QSslError::CertificateSignatureFailed:
    case QSslError::UnableToDecryptCertificateSignature:
      return "sa signature est invalide";
    case QSslError::InvalidPurpose:
    case QSslError::CertificateRejected:
      return "il n'est pas fait pour un serveur";
    case QSslError::UnspecifiedError:
      // What the security level refuses comes without a code of Qt's own.
      if (faible) return {};
      // With no weakness found, nothing else explains this error, so it goes on to Qt's own
      // wording below.
      break;
    default:
      break;
  }
  if (Autorite_Inconnue(erreur.error()))
    return "il est émis par une autorité à laquelle le programme ne se fie pas";
  return Texte_Ansi(erreur.errorString());
}

}  // namespace

std::vector<std::string> Certificat_Faiblesses(const QSslCertificate& certificat) {
  std::vector<std::string> faiblesses;
  // A null certificate has no key or signature to judge; the empty result also makes Tls_Refus
  // treat it as not weak.
  if (certificat.isNull()) return faiblesses;
  const QSslKey cle = certificat.publicKey();
  const int bits = cle.length();
  // Qt gives a length of -1 for a null key, and the test on zero keeps that from being reported as
  // a weak key. A 1024-bit RSA key is reported, one of exactly 2048 passes.
  if ((cle.algorithm() == QSsl::Rsa || cle.algorithm() == QSsl::Dsa) && bits > 0 && bits < 2048)
    faiblesses.push_back(std::string(cle.algorithm() == QSsl::Rsa ? "clé RSA" : "clé DSA") +
                         " de " + std::to_string(bits) + " bits, trop faible (2048 au moins)");
  if (cle.algorithm() == QSsl::Ec && bits > 0 && bits < 224)
    faiblesses.push_back("clé à courbe elliptique de " + std::to_string(bits) +
                         " bits, trop faible (224 au moins)");
  // QSslCertificate has no accessor for the signature algorithm, so its name is taken from the
  // text dump, at the first match. Without a match the capture is empty and no weakness is added.
  static const QRegularExpression signature(QStringLiteral("Signature Algorithm: *(\\S+)"));
  const QString algorithme = signature.match(certificat.toText()).captured(1);
  if (algorithme.startsWith(QLatin1String("md5"), Qt::CaseInsensitive) ||
      algorithme.startsWith(QLatin1String("sha1"), Qt::CaseInsensitive))
    faiblesses.push_back("signature " + Texte_Ansi(algorithme) + ", trop faible");
  return faiblesses;
}

std::string Nom_Distingue(const QSslCertificate& certificat, bool emetteur) {
  QStringList parties;
  const auto attributs =
      emetteur ? certificat.issuerInfoAttributes() : certificat.subjectInfoAttributes();
  for (const QByteArray& attribut : attributs) {
    const QStringList valeurs =
        emetteur ? certificat.issuerInfo(attribut) : certificat.subjectInfo(attribut);
    // An attribute may occur several times; each value gets its own part, as in "OU=a, OU=b".
    for (const QString& valeur : valeurs)
      parties << QString::fromLatin1(attribut) + QLatin1Char('=') + valeur;
  }
  return Texte_Ansi(parties.join(QStringLiteral(", ")));
}

std::string Tls_Refus(const QList<QSslError>& erreurs, const QSslCertificate& certificat,
                      const std::string& hote, const std::string& fichier_ac) {
  std::vector<std::string> motifs = Certificat_Faiblesses(certificat);
  const bool faible = !motifs.empty();
  bool nom = false;
  for (const QSslError& erreur : erreurs) {
    // Once set, it stays set whatever errors follow; it decides the last hint of the text.
    nom = nom || erreur.error() == QSslError::HostNameMismatch;
    const std::string motif = Motif(erreur, certificat, hote, faible);
    // Phrases are compared, not codes: a self-signed and an untrusted error give the same words
    // and leave one reason.
    if (!motif.empty() && std::find(motifs.begin(), motifs.end(), motif) == motifs.end())
      motifs.push_back(motif);
  }
  std::string texte = "Certificat du serveur refusé : ";
  for (std::size_t i = 0; i < motifs.size(); ++i) texte += (i ? " ; " : "") + motifs[i];
  texte += ".";
  if (certificat.isNull()) return texte;
  texte += "\nCertificat \"" + Nom_Distingue(certificat) + "\", émis par \"" +
           Nom_Distingue(certificat, true) + "\".";
  texte += "\nVérifiez le réglage \"Smtp Certificat AC\" (" +
           (fichier_ac.empty() ? std::string("vide : les autorités du système")
                               : "fichier " + fichier_ac) +
           ")";
  // The sentence is still open here; the full stop is added after this optional clause.
  if (nom) texte += " et le nom du serveur dans \"Smtp :\"";
  return texte + ".";
}
