// The sending journal "TulmJournal.txt" of the data folder: what each run given a file to
// send did, for whoever must show months later what went where.
//
// UTF-8, one line a run, fields separated by TAB, a first line naming them, lines ended as the
// platform's tools end them (Fin_Ligne_Systeme). Lines are only ever appended, one write each
// under the data-folder lock; the file is created readable by
// its owner only (the names of result files carry patients' names).
#pragma once

#include <string>
#include <vector>

// One run, each field in the program's code page; empty where the value is not known.
struct Journal_Ligne {
  std::string Date;               // ISO 8601 with the UTC offset
  std::string Issue;              // one word per ending of the workflow
  std::string Reponse;            // the response line written, or that would have been
  std::string Correspondant;      // the address
  std::string Identite;           // the certificate holder
  std::string Certificat;         // its file name in the certificate folder
  std::string Empreinte;          // SHA-256 of the certificate, hex
  std::string Fin_Certificat;     // its end, ISO 8601 in UTC
  std::string Fichier;            // full path of the file to send
  std::string Taille;             // its size in bytes
  std::string Empreinte_Fichier;  // SHA-256 of the file, hex
  std::string Chiffre;            // the "Smime Chiffre" value
  std::string Serveur;            // host:port and the security mode
  std::string Reponse_Serveur;    // the deciding reply of the server, or the network error
  std::string Message_Id;
  std::string Duree;       // milliseconds from the intake to the end
  std::string Chaine;      // "verifiee" or "non verifiee": the certificate's authority
  std::string Revocation;  // "non revoque" + the list's date (ISO 8601, UTC), or "non verifiee"
  // "signe" and the SHA-256 of the signer's certificate (hex), or "non signe".
  std::string Signature;
  // The run's notices (a certificate near its end, the directory's), joined with " ; ".
  std::string Avertissement;
};

// Dossier_Donnees() + "TulmJournal.txt".
std::string Fichier_Journal();

// The first line of the file: the names of the columns, in UTF-8.
std::string Journal_Entete();

// The line of a run in UTF-8, without its line end: a TAB, CR or LF inside a field becomes a
// blank, so a line always has its twenty fields.
std::string Journal_Texte(const Journal_Ligne& ligne);

// Appends the run's line, the first line too when the file is new. A journal that cannot be
// written stops nothing: standard error says why, and the result is false.
bool Journal_Ajoute(const Journal_Ligne& ligne);

// Says on standard error that the journal could not be written, and why.
void Journal_Impossible(const std::string& raison);
