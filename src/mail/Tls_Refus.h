// Why the SMTP server's certificate was refused, in French, and what to look at.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>

#include <string>
#include <vector>

// The weaknesses of a certificate that the TLS library's security level refuses: an RSA or DSA
// key under 2048 bits, an elliptic-curve key under 224 bits, a signature made with MD5 or
// SHA-1. Each one a French phrase ("clé RSA de 1024 bits, trop faible"); empty when none.
std::vector<std::string> Certificat_Faiblesses(const QSslCertificate& certificat);

// A distinguished name as "CN=..., O=..., C=...": the subject's, or with `emetteur` the issuer's.
std::string Nom_Distingue(const QSslCertificate& certificat, bool emetteur = false);

// The text of a certificate refused during the handshake with `hote`: "Certificat du serveur
// refusé : " and each reason in French (an authority not trusted, a name other than the
// host's, expired, not yet valid, a weak key or signature), then the certificate's subject and
// issuer, then the setting to look at: "Smtp Certificat AC" (`fichier_ac`, or the system's
// authorities when empty), and "Smtp :" when the name differs. Lines joined by LF. A null
// certificate gives the reasons alone.
std::string Tls_Refus(const QList<QSslError>& erreurs, const QSslCertificate& certificat,
                      const std::string& hote, const std::string& fichier_ac);
