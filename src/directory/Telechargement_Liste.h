// The fetching of the recipients' revocation lists for Controle_Confiance: http:// with Qt
// Network, ldap:// through the directory client.
#pragma once

#include <string>

// What a run may wait for a list, in seconds: the reply delay of the sending.
constexpr int Attente_Liste = 30;

// Liste_Telecharge for Controle_Confiance: the bytes at an http:// or ldap:// URI, each wait
// bounded by Attente_Liste; false with why in `erreur` (an HTTP status other than 200, a
// network error, a scheme it does not know, more than 64 MiB). Needs a Qt application object.
bool Liste_Telecharge_Uri(const std::string& uri, std::string& octets, std::string& erreur);
