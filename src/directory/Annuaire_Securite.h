// TLS to the directory: "Ldap Securite" (Aucune, STARTTLS or LDAPS) and "Ldap Certificat AC"
// (the PEM file of the authorities for the server's certificate; empty: the system's). The
// server's certificate must be signed by one of them and name the host that was asked for.
#pragma once

#include <string>

enum class Securite_Annuaire { Aucune, Starttls, Ldaps };

// The "Ldap Securite" setting; false when it holds another value.
bool Securite_Annuaire_Lit(Securite_Annuaire& securite);

// The "Ldap Port" setting, 389 (636 with LDAPS) by default; -1 when it is no port.
int Port_Annuaire();

// The "Ldap Certificat AC" file as a full path (a relative one in the data folder); empty:
// the system's authorities.
std::string Autorites_Annuaire();

// The URI of the directory: "ldap://" (or "ldaps://" with LDAPS) + "Ldap Serveur" + ":" +
// "Ldap Port" (389, or 636 with LDAPS, by default).
std::string Uri_Annuaire();

// The directory as the journal names a server: Uri_Annuaire(), a blank and the "Ldap Securite"
// mode (Aucune, STARTTLS or LDAPS).
std::string Serveur_Annuaire();

// "" when "Ldap Securite", "Ldap Port" and "Ldap Certificat AC" are valid; else the sentence
// that names the first wrong one.
std::string Annuaire_Refus();

// What a failed TLS negotiation may mean, after ", ": the LDAP clients do not tell the causes
// apart.
std::string Tls_Explique();
