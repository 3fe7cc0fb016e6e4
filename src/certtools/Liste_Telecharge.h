// How the certificate units fetch a revocation list: they know no network client, so the
// directory's fetching (http://, and ldap:// through the directory client) is handed to them.
#pragma once

#include <functional>
#include <string>

enum class Issue_Telechargement {
  Recue,         // the bytes are in `octets`
  Echouee,       // `erreur` says why
  Redirigee,     // the server sent the address elsewhere: `erreur` is where, and it was not asked
  Delai_Depasse  // the run's waits for lists are spent: nothing more is asked
};

// Fetches the bytes published at `uri` (http:// or ldap://); texts in the program code page.
// Its waits are bounded, and share one bound for all the fetches of a run.
using Liste_Telecharge = std::function<Issue_Telechargement(
    const std::string& uri, std::string& octets, std::string& erreur)>;
