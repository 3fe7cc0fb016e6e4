// TLS to the directory: "Ldap Securite" (Aucune, STARTTLS or LDAPS) and "Ldap Certificat AC"
// (the PEM file of the authorities for the server's certificate; empty: the system's). The
// server's certificate must be signed by one of them and name the host that was asked for.
#pragma once

#include <string>

typedef struct ldap LDAP;

enum class Securite_Annuaire { Aucune, Starttls, Ldaps };

// The "Ldap Securite" setting; false when it holds another value.
bool Securite_Annuaire_Lit(Securite_Annuaire& securite);

// The URI of the directory: "ldap://" (or "ldaps://" with LDAPS) + "Ldap Serveur" + ":" +
// "Ldap Port" (389, or 636 with LDAPS, by default).
std::string Uri_Annuaire();

// "" when "Ldap Securite", "Ldap Port" and "Ldap Certificat AC" are valid; else the sentence
// that names the first wrong one.
std::string Annuaire_Refus();

// Sets the TLS options of a connection not yet opened: the server's certificate demanded and
// checked, against "Ldap Certificat AC" when set. False, with why in `erreur`, when libldap
// refuses them.
bool Tls_Prepare(LDAP* ld, std::string& erreur);

// Starts TLS on an open connection with STARTTLS. False with why in `erreur`.
bool Tls_Demarre(LDAP* ld, std::string& erreur);

// What a failed TLS negotiation may mean, after ", ": libldap does not tell the causes apart.
std::string Tls_Explique();

// Why the last operation of the connection failed, from libldap's code and diagnostic.
std::string Ldap_Erreur(LDAP* ld, int code);

// The DER bytes of the server's certificate on a connection under TLS; empty without.
std::string Certificat_Serveur(LDAP* ld);
