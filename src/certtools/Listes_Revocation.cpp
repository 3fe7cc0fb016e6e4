/*
 * Finds a revocation list fit to judge a certificate, from the list addresses that the certificate
 * carries. Liste_Obtient takes the addresses in order; for each it tries the kept file, then the
 * download callback, and puts the bytes of either through the same checks: decoding, issuer,
 * signature, dates, then the caller's own judgement. The first list that passes ends the search,
 * and a fetched one may be stored for later runs; otherwise the reasons are gathered in one text.
 * Liste_Juge runs the checks alone, without folder or network.
 */
#include "certtools/Listes_Revocation.h"

#include "certtools/Certificat_X509.h"
#include "certtools/Empreinte.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <exception>

namespace {

struct Fin_Points {
  void operator()(CRL_DIST_POINTS* p) const { CRL_DIST_POINTS_free(p); }
};

std::string Minuscules(std::string texte) {
  for (char& c : texte)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return texte;
}

// A list in DER, else in PEM form.
Liste_Revocation Liste_Decode(const std::string& octets) {
  // d2i_X509_CRL takes the size as a long and BIO_new_mem_buf as an int, so anything above INT_MAX
  // is refused before the casts.
  if (octets.empty() || octets.size() > INT_MAX) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(octets.data());
  Liste_Revocation liste(d2i_X509_CRL(nullptr, &p, static_cast<long>(octets.size())));
  if (!liste) {
    const Flux_Bio bio(BIO_new_mem_buf(octets.data(), static_cast<int>(octets.size())));
    if (bio) liste.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
  }
  // A failed DER attempt leaves entries in the thread's libcrypto error queue even when PEM then
  // succeeds; they are dropped so that no later call finds them.
  ERR_clear_error();
  return liste;
}

std::string Liste_Der(X509_CRL* liste) {
  unsigned char* der = nullptr;
  const int taille = i2d_X509_CRL(liste, &der);
  if (taille <= 0) return {};
  std::string octets(reinterpret_cast<const char*>(der), static_cast<std::size_t>(taille));
  OPENSSL_free(der);
  return octets;
}

std::string Fichier_Liste(const std::string& uri) {
  unsigned char empreinte[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  // The hash gives a file name of fixed length without '/' or ':', whatever the address holds, and
  // the same address leads back to the same file.
  EVP_Digest(uri.data(), uri.size(), empreinte, &taille, EVP_sha256(), nullptr);
  return Dossier_Revocations() + Octets_Hexa(empreinte, taille) + ".crl";
}

// Why the list cannot stand for the certificates of `emetteur` now; empty when it can.
std::string Liste_Refus(X509_CRL* liste, X509* emetteur, std::int64_t maintenant) {
  if (!liste) return "liste de révocation illisible";
  if (X509_NAME_cmp(X509_CRL_get_issuer(liste), X509_get_subject_name(emetteur)) != 0)
    return "liste de révocation d'une autre autorité";
  // Equal names are not enough, since a list can state whichever issuer it likes: the signature
  // must verify under the issuer's own key.
  EVP_PKEY* cle = X509_get0_pubkey(emetteur);
  const bool signee = cle && X509_CRL_verify(liste, cle) == 1;
  ERR_clear_error();
  if (!signee) return "liste de révocation mal signée";
  // A delta names only the revocations since its base: alone, it would clear the others.
  if (X509_CRL_get_ext_by_NID(liste, NID_delta_crl, -1) >= 0)
    return "liste de révocation partielle (delta)";
  std::int64_t derniere = 0, suivante = 0;
  // A list dated exactly `maintenant` is in force, but one whose next update is exactly
  // `maintenant` is out of date: with dates 1000 and 2000, it serves from 1000 to 1999.
  if (!Instant_Lit(X509_CRL_get0_lastUpdate(liste), derniere) || derniere > maintenant)
    return "liste de révocation pas encore en vigueur";
  if (!Instant_Lit(X509_CRL_get0_nextUpdate(liste), suivante))
    return "liste de révocation sans date de mise à jour";
  if (suivante <= maintenant)
    return "liste de révocation périmée depuis le " + Date_Texte(suivante);
  return {};
}

}  // namespace

std::vector<std::string> Points_Distribution(X509* certificat) {
  std::vector<std::string> uris;
  const std::unique_ptr<CRL_DIST_POINTS, Fin_Points> points(static_cast<CRL_DIST_POINTS*>(
      X509_get_ext_d2i(certificat, NID_crl_distribution_points, nullptr, nullptr)));
  if (!points) return uris;
  for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
    const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
    // Type 0 is a full name; the other form, relative to the issuer's name, holds no address to
    // fetch.
    if (!point->distpoint || point->distpoint->type != 0) continue;
    const GENERAL_NAMES* noms = point->distpoint->name.fullname;
    for (int j = 0; j < sk_GENERAL_NAME_num(noms); ++j) {
      const GENERAL_NAME* nom = sk_GENERAL_NAME_value(noms, j);
      if (nom->type != GEN_URI) continue;
      const ASN1_IA5STRING* texte = nom->d.uniformResourceIdentifier;
      const std::string uri(reinterpret_cast<const char*>(texte->data),
                            static_cast<std::size_t>(texte->length));
      // Both schemes are seven characters long, so one prefix serves for both tests. Only the
      // prefix is put in lower case: the address is returned as written.
      const std::string debut = Minuscules(uri.substr(0, 7));
      if (debut == "http://" || debut == "ldap://") uris.push_back(uri);
    }
  }
  return uris;
}

Liste_Revocation Liste_Juge(const std::string& octets, X509* emetteur, std::int64_t maintenant,
                            std::string& refus) {
  Liste_Revocation liste = Liste_Decode(octets);
  refus = Liste_Refus(liste.get(), emetteur, maintenant);
  if (!refus.empty()) liste.reset();
  return liste;
}

std::string Dossier_Revocations() { return Dossier_Donnees() + "@Revocations" + Separateur(); }

Liste_Revocation Liste_Obtient(X509* certificat, X509* emetteur, std::int64_t maintenant,
                               const Liste_Telecharge& telecharge, const Jugement_Liste& jugement,
                               bool garde, std::string& erreur) {
  erreur.clear();
  // Kept and fetched bytes both pass here. `jugement` runs only on a list that Liste_Juge
  // accepted, so it never gets null, and a reason from it drops the list.
  const auto accepte = [&](const std::string& octets, std::string& refus) {
    Liste_Revocation liste = Liste_Juge(octets, emetteur, maintenant, refus);
    if (liste) refus = jugement(liste.get());
    if (!refus.empty()) liste.reset();
    return liste;
  };
  const std::vector<std::string> uris = Points_Distribution(certificat);
  if (uris.empty()) erreur = "le certificat n'indique aucune liste de révocation";
  for (const std::string& uri : uris) {
    const std::string fichier = Fichier_Liste(uri);
    std::string octets;
    try {
      octets = Fichier_Lit(fichier);
    } catch (const std::exception& e) {
      // Fetched again as a missing one would be.
      Console_Ecrit(e.what());
    }
    std::string refus;
    if (!octets.empty()) {
      if (Liste_Revocation gardee = accepte(octets, refus)) return gardee;
      if (garde) Fichier_Efface(fichier);
    }

    // `refus` may still say why the kept list was refused; the callback needs it empty for its own
    // text.
    refus.clear();
    octets.clear();
    // With no callback set, the fetch counts as failed and the reason after the colon stays empty.
    switch (telecharge ? telecharge(uri, octets, refus) : Issue_Telechargement::Echouee) {
      case Issue_Telechargement::Delai_Depasse:
        // Ends the whole search, not this address alone, and replaces the reasons gathered so far.
        erreur = "délai dépassé";
        return {};
      case Issue_Telechargement::Redirigee:
        refus = "redirection vers " + refus;
        break;
      case Issue_Telechargement::Echouee:
        refus = "liste de révocation inaccessible : " + refus;
        break;
      case Issue_Telechargement::Recue: {
        Liste_Revocation liste = accepte(octets, refus);
        if (!liste) break;
        if (garde) {
          try {
            Dossiers_Force(Dossier_Revocations());
            // Written again from the parsed list, so the file holds DER even when the server sent
            // PEM.
            Fichier_Ecrit(fichier, Liste_Der(liste.get()));
          } catch (const std::exception&) {
            // Not kept: the next run fetches it again.
          }
        }
        erreur.clear();
        return liste;
      }
    }
    erreur += (erreur.empty() ? "" : " ; ") + refus + " (" + uri + ")";
  }
  return {};
}
