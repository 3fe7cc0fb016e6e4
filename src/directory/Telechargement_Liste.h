// The fetching of the recipients' revocation lists for Controle_Confiance: http:// with Qt
// Network, ldap:// through the directory client. A list comes from the address that the
// certificate names, or from nowhere: a redirect is never followed.
#pragma once

#include "certtools/Confiance_Certificat.h"

#include <QDeadlineTimer>

#include <string>

// What the fetches of lists of one run may wait in all, and what one address may stay silent,
// in seconds.
constexpr int Attente_Listes = 30;
constexpr int Silence_Liste = 10;

// The bytes at an http:// or ldap:// URI, each answer awaited Silence_Liste at most and none
// past `echeance`: Recue; Redirigee with the address the server gave in `erreur`; Echouee with
// why (an HTTP status other than 200, a network error, silence, a scheme it does not know, more
// than 64 MiB). Needs a Qt application object.
Issue_Telechargement Liste_Telecharge_Uri(const std::string& uri, const QDeadlineTimer& echeance,
                                          std::string& octets, std::string& erreur);

// The Liste_Telecharge of one run (a sending, a check, a listing): all its fetches share
// `secondes` of waiting. The fetch that spends them, unless it got its list, and every one
// after it give Delai_Depasse, these at once.
Liste_Telecharge Listes_Telechargement(int secondes = Attente_Listes);
