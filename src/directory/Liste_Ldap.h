// A revocation list published in an LDAP directory, as a certificate's distribution point
// names it: "ldap://host[:port]/dn?attribute", the host left out meaning the directory of the
// settings.
#pragma once

#include <QDeadlineTimer>

#include <string>

// Reads the first value of the URI's attribute ("certificateRevocationList;binary" when it
// names none) of the entry `dn`, anonymously over plain LDAP version 3: the list is signed, so
// the channel needs no protection. Waits at most `delai` seconds for each answer, and never
// past `echeance`. True with the bytes in `octets`; false with why in `erreur`.
bool Liste_Ldap_Lit(const std::string& uri, int delai, const QDeadlineTimer& echeance,
                    std::string& octets, std::string& erreur);
