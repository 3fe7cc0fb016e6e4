/*
 * Judges whether a certificate chains up to the configured authorities for enciphering mail, then
 * whether a revocation list withdraws it. The constructor loads the authorities into one store,
 * which each Juge call reuses. Juge verifies the chain first and asks Liste_Obtient for a list
 * only if that succeeds and revocation is on, handing it a callback that tries a list through
 * Magasin::Verdict. Confiance_Reglee builds the checker from the settings, and Confiance_Refus
 * tries the same settings and words what is wrong with them.
 */
#include "certtools/Confiance_Certificat.h"

#include "certtools/Certificat_X509.h"
#include "certtools/Listes_Revocation.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <vector>

namespace {

struct Fin_Magasin {
  void operator()(X509_STORE* m) const { X509_STORE_free(m); }
};
struct Fin_Contexte {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
// Frees the stack alone, not the lists in it: Verdict pushes a list that its caller still owns.
struct Fin_Pile_Listes {
  void operator()(STACK_OF(X509_CRL) * p) const { sk_X509_CRL_free(p); }
};
using Contexte = std::unique_ptr<X509_STORE_CTX, Fin_Contexte>;

std::string Reglage_Revocation() { return Reglage_Lit("Smime Revocation", "Oui"); }

// Every certificate of a PEM text, in its order.
std::vector<Certificat> Certificats_Pem(const std::string& octets) {
  std::vector<Certificat> certificats;
  if (octets.size() > INT_MAX) return certificats;
  const Flux_Bio bio(BIO_new_mem_buf(octets.data(), static_cast<int>(octets.size())));
  // Reading stops at the first failed read, and reaching the end of the text counts as one, so an
  // error is queued even after a good file and is cleared below.
  while (bio) {
    Certificat x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!x) break;
    certificats.push_back(std::move(x));
  }
  ERR_clear_error();
  return certificats;
}

}  // namespace

// Holds roots and intermediates together in one store, so no separate set of intermediates is
// passed when a chain is built.
struct Controle_Confiance::Magasin {
  std::unique_ptr<X509_STORE, Fin_Magasin> Autorites{X509_STORE_new()};

  // A context that verifies `x` at `maintenant` against the authorities, for the S/MIME
  // encipherment purpose, with `drapeaux`.
  Contexte Prepare(X509* x, std::int64_t maintenant, unsigned long drapeaux) const {
    // The context borrows the store and `x` without owning them; both must outlive it.
    Contexte contexte(X509_STORE_CTX_new());
    if (!contexte || X509_STORE_CTX_init(contexte.get(), Autorites.get(), x, nullptr) != 1 ||
        X509_STORE_CTX_set_purpose(contexte.get(), X509_PURPOSE_SMIME_ENCRYPT) != 1)
      return {};
    X509_VERIFY_PARAM* parametres = X509_STORE_CTX_get0_param(contexte.get());
    // Validity dates are compared with the caller's instant, not with the clock.
    X509_VERIFY_PARAM_set_time(parametres, static_cast<time_t>(maintenant));
    X509_VERIFY_PARAM_set_flags(parametres, drapeaux);
    return contexte;
  }

  // libcrypto's verdict on `x` with the list alone: X509_V_OK, X509_V_ERR_CERT_REVOKED, or why
  // it could not judge with it.
  int Verdict(X509* x, X509_CRL* liste, std::int64_t maintenant) const {
    // Declared before the context so that it is destroyed after it: set0_crls below only lends the
    // stack.
    const std::unique_ptr<STACK_OF(X509_CRL), Fin_Pile_Listes> listes(sk_X509_CRL_new_null());
    // This flag asks for a list for the end certificate only, not for the authorities above it.
    // The whole chain is verified again along with it.
    const Contexte controle = Prepare(x, maintenant, X509_V_FLAG_CRL_CHECK);
    if (!controle || !listes || !sk_X509_CRL_push(listes.get(), liste))
      return X509_V_ERR_OUT_OF_MEM;
    X509_STORE_CTX_set0_crls(controle.get(), listes.get());
    const bool valide = X509_verify_cert(controle.get()) == 1;
    const int code = valide ? X509_V_OK : X509_STORE_CTX_get_error(controle.get());
    ERR_clear_error();
    return code;
  }
};

Controle_Confiance::Controle_Confiance(const std::string& fichier, bool revocation,
                                       Liste_Telecharge telecharge, bool garde)
    : magasin_(std::make_unique<Magasin>()),
      revocation_(revocation),
      telecharge_(std::move(telecharge)),
      garde_(garde) {
  const std::vector<Certificat> certificats = Certificats_Pem(Fichier_Lit(fichier));
  for (const Certificat& x : certificats) {
    // libcrypto's self-signed flag decides what counts as a root.
    if (X509_get_extension_flags(x.get()) & EXFLAG_SS)
      ++etat_.Racines;
    else
      ++etat_.Intermediaires;
    std::int64_t fin = 0;
    // Keeps the earliest expiry of the file, zero meaning none yet: ends of 2000, 1000 and 3000
    // leave 1000. An unreadable date is passed over.
    if (Instant_Lit(X509_get0_notAfter(x.get()), fin) && (!etat_.Fin || fin < etat_.Fin))
      etat_.Fin = fin;
    // The store takes its own reference, so the certificates survive the local vector.
    X509_STORE_add_cert(magasin_->Autorites.get(), x.get());
  }
  ERR_clear_error();
  // Prepare is never given the partial-chain flag, so a chain must end at a self-signed
  // certificate; intermediates alone could verify nothing.
  if (etat_.Racines == 0)
    throw std::runtime_error("aucun certificat racine dans \"" + fichier + "\"");
}

// Defined here because destroying the unique_ptr needs the complete Magasin type.
Controle_Confiance::~Controle_Confiance() = default;

Confiance_Certificat Controle_Confiance::Juge(const std::string& octets,
                                              std::int64_t maintenant) const {
  Confiance_Certificat confiance;
  confiance.Chaine = Etat_Chaine::Non_Reconnue;
  const Certificat x = Certificat_Decode(octets);
  // No flags at this stage: the chain is judged on its own, so trouble with a list cannot pass for
  // an unknown authority.
  const Contexte chaine = x ? magasin_->Prepare(x.get(), maintenant, 0) : Contexte();
  if (!chaine || X509_verify_cert(chaine.get()) != 1) {
    if (!chaine) {
      confiance.Raison = "certificat illisible";
    } else if (X509_STORE_CTX_get_error(chaine.get()) == X509_V_ERR_INVALID_PURPOSE) {
      confiance.Chaine = Etat_Chaine::Usage_Refuse;
      // Names the certificate at which libcrypto stopped, which may be an authority of the chain
      // rather than `x`.
      confiance.Raison =
          Nom_Texte(X509_get_subject_name(X509_STORE_CTX_get_current_cert(chaine.get()))) +
          " n'autorise pas le chiffrement du courrier";
    } else {
      confiance.Raison = X509_verify_cert_error_string(X509_STORE_CTX_get_error(chaine.get()));
    }
    ERR_clear_error();
    return confiance;
  }
  confiance.Chaine = Etat_Chaine::Verifiee;
  // The chain belongs to the context, which lives until the end of this method. It runs from `x`
  // at index 0 to the root at the last index.
  STACK_OF(X509)* maillons = X509_STORE_CTX_get0_chain(chaine.get());
  const int longueur = sk_X509_num(maillons);
  confiance.Racine = Nom_Texte(X509_get_subject_name(sk_X509_value(maillons, longueur - 1)));
  if (!revocation_) return confiance;

  // The verdict is libcrypto's, on the chain and the list; a list it cannot judge with is no
  // list of this certificate.
  int code = X509_V_OK;
  // An empty answer accepts the list, and a list that revokes `x` is accepted too, since it gives
  // a clear verdict. `code` keeps the verdict of the last list tried, and the test further down
  // relies on that being the list returned.
  const Jugement_Liste jugement = [&](X509_CRL* liste) -> std::string {
    code = magasin_->Verdict(x.get(), liste, maintenant);
    if (code == X509_V_OK || code == X509_V_ERR_CERT_REVOKED) return {};
    return "liste de révocation refusée : " + std::string(X509_verify_cert_error_string(code));
  };
  // In a chain of three the issuer is at index 1; a self-signed certificate alone gives index 0
  // and is its own issuer.
  X509* emetteur = sk_X509_value(maillons, std::min(1, longueur - 1));
  std::string erreur;
  Liste_Revocation liste =
      Liste_Obtient(x.get(), emetteur, maintenant, telecharge_, jugement, garde_, erreur);
  if (!liste) {
    confiance.Revocation = Etat_Revocation::Inverifiable;
    confiance.Raison = erreur;
    return confiance;
  }
  confiance.Liste_Emetteur = Nom_Texte(X509_CRL_get_issuer(liste.get()));
  // A date that is absent or unreadable leaves its field as it was.
  Instant_Lit(X509_CRL_get0_lastUpdate(liste.get()), confiance.Liste_Date);
  Instant_Lit(X509_CRL_get0_nextUpdate(liste.get()), confiance.Liste_Suivante);
  if (code == X509_V_OK) {
    confiance.Revocation = Etat_Revocation::Non_Revoque;
    return confiance;
  }
  confiance.Revocation = Etat_Revocation::Revoque;
  X509_REVOKED* revoque = nullptr;
  // The verdict is already settled by `code`; the entry only supplies the date. It points into the
  // list and is not freed.
  if (X509_CRL_get0_by_cert(liste.get(), &revoque, x.get()) == 1 && revoque)
    Instant_Lit(X509_REVOKED_get0_revocationDate(revoque), confiance.Revoque_Le);
  return confiance;
}

std::string Autorites_Fichier() { return Chemin_Reglage(Reglage_Lit("Smime Autorites", "")); }

std::string Confiance_Refus() {
  if (const std::string fichier = Autorites_Fichier(); !fichier.empty()) {
    try {
      // Built only to see whether the constructor throws, then discarded; with revocation off, the
      // empty download function is never needed.
      Controle_Confiance controle(fichier, false, {}, false);
    } catch (const std::exception& e) {
      return "Réglage \"Smime Autorites\" : " +
             (Fichier_Existe(fichier) ? std::string(e.what())
                                      : "fichier illisible \"" + fichier + "\"") +
             ".";
    }
  }
  const std::string revocation = Reglage_Revocation();
  // Checked even when no authorities file is set.
  if (revocation != "Oui" && revocation != "Non")
    return "Réglage \"Smime Revocation\" inconnu : \"" + revocation + "\" (Oui ou Non).";
  return {};
}

std::unique_ptr<Controle_Confiance> Confiance_Reglee(Liste_Telecharge telecharge, bool garde) {
  const std::string fichier = Autorites_Fichier();
  if (fichier.empty()) return {};
  // Any value other than "Non" turns revocation on, so a mistyped setting does not switch the
  // check off. Constructor exceptions pass to the caller.
  return std::make_unique<Controle_Confiance>(fichier, Reglage_Revocation() != "Non",
                                              std::move(telecharge), garde);
}

bool Certificat_Resume(const std::string& octets, std::string& sujet, std::int64_t& fin) {
  const Certificat x = Certificat_Decode(octets);
  // `fin` is written only when the call succeeds, so on false both outputs keep their former
  // values.
  if (!x || !Instant_Lit(X509_get0_notAfter(x.get()), fin)) return false;
  sujet = Nom_Texte(X509_get_subject_name(x.get()));
  return true;
}
