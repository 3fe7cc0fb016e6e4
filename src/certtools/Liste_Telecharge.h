// How the certificate units fetch a revocation list: the layers below the shell know no network
// client for http://, and ldap:// goes through the directory client.
#pragma once

#include <functional>
#include <string>

// Gives in `octets` the bytes published at `uri` (http:// or ldap://), true; false with the
// reason in `erreur` (program code page). Its waits are bounded.
using Liste_Telecharge =
    std::function<bool(const std::string& uri, std::string& octets, std::string& erreur)>;
