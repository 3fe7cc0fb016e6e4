// The revocation lists (CRL) of the recipients' authorities: read from the distribution points
// that a certificate names, and kept in the folder "@Revocations/" of the data folder until
// their next update, one file per list (named after the SHA-256 of its address), so that a run
// that finds a list still current asks no server.
//
// The lists are fetched through a callback (Liste_Telecharge).
#pragma once

#include "certtools/Liste_Telecharge.h"

#include <openssl/x509.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Fin_Liste {
  void operator()(X509_CRL* l) const { X509_CRL_free(l); }
};
using Liste_Revocation = std::unique_ptr<X509_CRL, Fin_Liste>;

// The URIs of the certificate's CRL distribution points that can be fetched (http:// and
// ldap://), in the certificate's order.
std::vector<std::string> Points_Distribution(X509* certificat);

// Dossier_Donnees() + "@Revocations" + the separator.
std::string Dossier_Revocations();

// The bytes of a list (DER, else PEM), kept in the folder or fetched, judged for the
// certificates issued by `emetteur` at `maintenant` as Liste_Obtient judges them before
// libcrypto does: the list when it is current and whole (no delta list), else none with why in
// `refus`. Never throws.
Liste_Revocation Liste_Juge(const std::string& octets, X509* emetteur, std::int64_t maintenant,
                            std::string& refus);

// Why libcrypto cannot judge the certificate with the list (an unknown critical extension, a
// list for another distribution point...); empty when it judged it, revoked or not.
using Jugement_Liste = std::function<std::string(X509_CRL* liste)>;

// A current and whole list for the certificates issued by `emetteur`, that `jugement` accepts:
// Liste_Juge's. Each point of `certificat` is tried in order, first in the folder and then
// through `telecharge`, a redirect never followed. With `garde`, a kept list that is refused is
// removed, and only a list accepted is kept. None when no point gives one: `erreur` then says
// why, point by point, or is "délai dépassé" once the run's waits are spent. A file of the
// folder that cannot be read is said on standard error; never throws.
Liste_Revocation Liste_Obtient(X509* certificat, X509* emetteur, std::int64_t maintenant,
                               const Liste_Telecharge& telecharge, const Jugement_Liste& jugement,
                               bool garde, std::string& erreur);
