/*
 * Turns the "Ldap ..." settings into what a directory connection needs: mode, port, URI and
 * authorities file. No value is kept here, so each function asks Reglage_Lit or Reglage_Port anew.
 * The port and URI build on Securite_Annuaire_Lit but report no bad value themselves.
 * Annuaire_Refus does that, and has to pass before the others are relied on.
 */
#include "directory/Annuaire_Securite.h"

#include "util/MedOutil.h"
#include "util/Options.h"

#include <QFileInfo>

std::string Autorites_Annuaire() { return Chemin_Reglage(Reglage_Lit("Ldap Certificat AC", "")); }

std::string Tls_Explique() {
  const std::string autorites = Autorites_Annuaire();
  return ", certificat du serveur refusé (non signé par " +
         (autorites.empty() ? std::string("les autorités du système")
                            : "les autorités de \"" + autorites + "\"") +
         ", périmé, ou pour un autre nom) ou TLS refusé par le serveur";
}

// The match is exact, so "ldaps" is refused. On false `securite` keeps the caller's value, which
// is why callers initialise it.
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

int Port_Annuaire() {
  Securite_Annuaire securite = Securite_Annuaire::Aucune;
  Securite_Annuaire_Lit(securite);
  return Reglage_Port("Ldap Port", securite == Securite_Annuaire::Ldaps ? 636 : 389);
}

std::string Uri_Annuaire() {
  Securite_Annuaire securite = Securite_Annuaire::Aucune;
  Securite_Annuaire_Lit(securite);
  return (securite == Securite_Annuaire::Ldaps ? "ldaps://" : "ldap://") +
         Reglage_Lit("Ldap Serveur", "annuaire.gip-cps.fr") + ":" + std::to_string(Port_Annuaire());
}

std::string Serveur_Annuaire() {
  return Uri_Annuaire() + " " + Reglage_Lit("Ldap Securite", "Aucune");
}

std::string Annuaire_Refus() {
  Securite_Annuaire securite = Securite_Annuaire::Aucune;
  if (!Securite_Annuaire_Lit(securite))
    return "Réglage \"Ldap Securite\" inconnu : \"" + Reglage_Lit("Ldap Securite", "") +
           "\" (Aucune, STARTTLS ou LDAPS).";
  // The default only stands in for an absent setting, so 389 serves this sign test under LDAPS
  // too.
  if (Reglage_Port("Ldap Port", 389) < 0) return Port_Refus("Ldap Port");
  const std::string autorites = Autorites_Annuaire();
  if (!autorites.empty() && !QFileInfo(Chemin_Systeme(autorites)).isReadable())
    return "Réglage \"Ldap Certificat AC\" : fichier illisible \"" + autorites + "\".";
  return {};
}
