// The mail account: its seven fields, its enciphered file "TulmCpsCp.ini", and the sending of a
// message through its SMTP server.
#pragma once

#include "mail/Smtp.h"

#include <functional>
#include <string>
#include <vector>

struct Compte_Messagerie {
  std::string Pop_Serveur;        // stored, never used
  std::string Pop_Utilisateur;    // stored, never used
  std::string Pop_Passe;          // stored, never used
  std::string Adresse;            // "EMail :", the sender of every message
  std::string Smtp_Serveur;       // "Smtp :"
  std::string Smtp_Utilisateur;   // "ID :"; sent only in AUTH over TLS
  std::string Smtp_Passe;         // "Pass :" of "SMTP authentifié :"; sent only in AUTH over TLS
  std::string Laboratoire_Passe;  // the password of "Certificat Laboratoire"; never sent
};

// The account fields as the file stores them: each text followed by CR LF, enciphered under
// Cle_Compte(), encoded with Alphabet_Compte(), then CR LF.
std::string Compte_Code(const std::vector<std::string>& champs);
// The lines that the file's text deciphers to; text cut over several lines reads as one line.
std::vector<std::string> Compte_Decode(const std::string& contenu);

// Loads the account file over `compte`, in the order POP server, POP user name, POP password,
// address, SMTP server, SMTP user name, SMTP password, the laboratory certificate's password
// (an eighth line, which earlier versions ignore). No file: `compte` stays as it is. A file
// that deciphers to fewer lines fills the fields up to the first missing line (so the SMTP
// password changes only when a seventh line exists). Throws std::runtime_error when the file
// cannot be read or is no regular file.
void Compte_Charge(Compte_Messagerie& compte);

// The SMTP settings of the option file, as their texts stand there (empty: the default).
struct Reglages_Smtp {
  std::string Port;               // "Smtp Port"
  std::string Securite;           // "Smtp Securite"
  std::string Autorites;          // "Smtp Certificat AC"
  std::string Authentification;   // "Smtp Authentification"
  std::string Laboratoire;        // "Certificat Laboratoire"
  std::string Certificat_Client;  // "Smtp Certificat Client"
};

// Reads them from the option file.
Reglages_Smtp Reglages_Smtp_Lit();

// Saves the account (its file readable by its owner only; the eighth line only when the
// laboratory certificate's password is set) and, in the option file, the port, the security
// mode, the authorities' file (an empty text writes an empty value, which reads as the default)
// and the laboratory's certificate file when it changed, under the data-folder lock: both files
// are replaced, or neither. Throws
// std::runtime_error when they cannot be written; both then stay as they were.
void Compte_Sauve(const Compte_Messagerie& compte, const Reglages_Smtp& reglages);

// The account's server with these settings: the security mode ("Aucune", "STARTTLS", "SSL"),
// the port (default 465 with "SSL", else 25), the authorities' file (absolute, or relative to
// the data folder), "Obligatoire" (the default) or "Si offerte", and with "Smtp Certificat
// Client" "Oui" (over TLS only) the laboratory's certificate, chain and key for the handshake,
// opened with the account's password and fit for a TLS client. A failure of kind
// Configuration, naming the setting and its value, when one holds a value the program does not
// know, names a file it cannot read or a certificate that cannot serve.
Smtp_Resultat Serveur_Reglages(const Compte_Messagerie& compte, const Reglages_Smtp& reglages,
                               Smtp_Serveur& serveur);
// The same with the settings of the option file.
Smtp_Resultat Serveur_Compte(const Compte_Messagerie& compte, Smtp_Serveur& serveur);

// When "Certificat Laboratoire" is set: why its file does not open with the account's password
// (Laboratoire_Ouvre); "" when it opens or is not set.
std::string Laboratoire_Refus(const Compte_Messagerie& compte, const Reglages_Smtp& reglages);

// What the account lacks for a sending (a server, a user name, a sender address that can be
// read), as a sentence; empty when nothing.
std::string Compte_Manque(const Compte_Messagerie& compte);

// "host:port" and the security mode, as the journal and the check show a server.
std::string Serveur_Texte(const Smtp_Serveur& serveur);

// Sends the body with the extra header lines to one recipient from the account's address with
// this subject, through its SMTP server: "Smtp Securite" (TLS, then AUTH with the account's SMTP
// user name and password), "Smtp Port" (default 465 with "SSL", else 25) and "Smtp Certificat
// AC" (a PEM file, absolute or relative to the data folder) of the option file. The progress
// callbacks are followed each time by the processing of pending window messages. On failure
// shows "Impossible d'envoyer ce courrier ..." and, on the next line, the result's Reponse; an
// unknown "Smtp Securite" fails so before connecting. Throws std::invalid_argument, before any
// connection, when the account's address cannot be read.
Smtp_Resultat Macro_IdSmtp(const Compte_Messagerie& compte, const std::string& sujet,
                           const std::string& corps, const std::vector<std::string>& lignes_entete,
                           const std::string& destinataire,
                           const Smtp_Progression& progression = {});

// The same for a message in the making, whose own header lines (given by `message`) come
// after the "From", "Subject", "To" and "Date" lines. A message that fails shows nothing here:
// its maker says why.
Smtp_Resultat Macro_IdSmtp(const Compte_Messagerie& compte, const std::string& sujet,
                           Smtp_Flux& message, const std::string& destinataire,
                           const Smtp_Progression& progression = {});

// Sends a test message with this body from the account's address (asked with `question` when
// it is empty: the question's text in, the answer or "" out) to that same address, through the
// server these settings give, and tells the user whether it went through: the success names
// the address; a failure says what failed in French (Test_Erreur). Throws as Macro_IdSmtp
// does.
void Test_IdSmtp(const Compte_Messagerie& compte, const std::string& corps,
                 const std::function<std::string(const std::string&)>& question,
                 const Reglages_Smtp& reglages);

// The test's failure text: "Erreur lors du Test du compte SMTP ...", then the result's Reponse;
// the possible causes (account, firewall, internet line) follow only for a failure to reach
// the server, which they explain.
std::string Test_Erreur(const Smtp_Resultat& resultat);
