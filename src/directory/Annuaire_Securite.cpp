#include "directory/Annuaire_Securite.h"

#include "util/MedOutil.h"
#include "util/Options.h"

#include <QDir>
#include <QFileInfo>

#include <ldap.h>

namespace {

// The authorities' file as a full path (a relative one in the program folder); empty: the
// system's.
std::string Fichier_Autorites() {
  std::string fichier = Reglage_Lit("Ldap Certificat AC", "");
  if (!fichier.empty() && !QDir::isAbsolutePath(Chemin_Systeme(fichier)))
    fichier = Dossier_Programme() + fichier;
  return fichier;
}

}  // namespace

std::string Tls_Explique() {
  const std::string autorites = Fichier_Autorites();
  return ", certificat du serveur refusé (non signé par " +
         (autorites.empty() ? std::string("les autorités du système")
                            : "les autorités de \"" + autorites + "\"") +
         ", périmé, ou pour un autre nom) ou TLS refusé par le serveur";
}

bool Securite_Annuaire_Lit(Securite_Annuaire& securite) {
  const std::string valeur = Reglage_Lit("Ldap Securite", "Aucune");
  if (valeur == "Aucune")
    securite = Securite_Annuaire::Aucune;
  else if (valeur == "STARTTLS")
    securite = Securite_Annuaire::Starttls;
  else if (valeur == "LDAPS")
    securite = Securite_Annuaire::Ldaps;
  else
    return false;
  return true;
}

std::string Uri_Annuaire() {
  Securite_Annuaire securite = Securite_Annuaire::Aucune;
  Securite_Annuaire_Lit(securite);
  const bool ldaps = securite == Securite_Annuaire::Ldaps;
  return (ldaps ? "ldaps://" : "ldap://") + Reglage_Lit("Ldap Serveur", "annuaire.gip-cps.fr") +
         ":" + std::to_string(Reglage_Port("Ldap Port", ldaps ? 636 : 389));
}

std::string Annuaire_Refus() {
  Securite_Annuaire securite = Securite_Annuaire::Aucune;
  if (!Securite_Annuaire_Lit(securite))
    return "Réglage \"Ldap Securite\" inconnu : \"" + Reglage_Lit("Ldap Securite", "") +
           "\" (Aucune, STARTTLS ou LDAPS).";
  if (Reglage_Port("Ldap Port", 389) < 0) return Port_Refus("Ldap Port");
  const std::string autorites = Fichier_Autorites();
  if (!autorites.empty() && !QFileInfo(Chemin_Systeme(autorites)).isReadable())
    return "Réglage \"Ldap Certificat AC\" : fichier illisible \"" + autorites + "\".";
  return {};
}

bool Tls_Prepare(LDAP* ld, std::string& erreur) {
  const int exige = LDAP_OPT_X_TLS_HARD;
  const int client = 0;
  const std::string autorites = Texte_Utf8(Fichier_Autorites());
  // Options of this connection only, taken into its own TLS context by NEWCTX.
  if (ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &exige) != LDAP_OPT_SUCCESS ||
      (!autorites.empty() &&
       ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, autorites.c_str()) != LDAP_OPT_SUCCESS) ||
      ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client) != LDAP_OPT_SUCCESS) {
    erreur = "TLS : réglages refusés par la bibliothèque LDAP";
    return false;
  }
  return true;
}

bool Tls_Demarre(LDAP* ld, std::string& erreur) {
  const int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  const int code = ldap_start_tls_s(ld, nullptr, nullptr);
  if (code == LDAP_SUCCESS) return true;
  erreur = "STARTTLS : " + Ldap_Erreur(ld, code) + Tls_Explique();
  return false;
}

std::string Ldap_Erreur(LDAP* ld, int code) {
  std::string texte = Texte_Depuis_Utf8(ldap_err2string(code));
  char* diagnostic = nullptr;
  if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
      diagnostic) {
    // With GnuTLS, libldap leaves this placeholder for a refused certificate.
    const std::string detail = diagnostic;
    if (!detail.empty() && detail != "(unknown error code)")
      texte += " (" + Texte_Depuis_Utf8(detail) + ")";
    ldap_memfree(diagnostic);
  }
  return texte;
}

std::string Certificat_Serveur(LDAP* ld) {
  berval certificat{0, nullptr};
  if (ldap_get_option(ld, LDAP_OPT_X_TLS_PEERCERT, &certificat) != LDAP_OPT_SUCCESS ||
      !certificat.bv_val)
    return {};
  std::string octets(certificat.bv_val, certificat.bv_len);
  ldap_memfree(certificat.bv_val);
  return octets;
}
