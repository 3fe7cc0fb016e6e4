// Certificate tooling: everything done through the openssl tool of the program folder.
//
// The runner (CPS_Execution.h) and the certificate details (CPS_Details.h) are part of this
// unit; this header adds the import into the personal certificate folder and the S/MIME
// encryption of a whole text (the streamed encryption is CPS_Smime.h). Each operation uses fixed
// scratch files of the data folder ("In.txt", "Out.txt", "cert.cer") and holds the
// data-folder lock for its whole duration; none of those files is left behind, whichever way the
// operation ends.
#pragma once

#include "certtools/CPS_Details.h"
#include "certtools/CPS_Execution.h"

#include <string>

// Stores a certificate file, DER or PEM, into Dossier_Donnees() + "@Certificats/" as PEM text
// with CR LF line ends: the first "-----BEGIN CERTIFICATE-----" through the "-----END
// CERTIFICATE-----" that follows it, under the name of the SHA-1 digest of that text (in
// lower-case hex, as "dgst -sha1" prints it) + ".cer"; an existing file of that name is replaced.
// A source that holds no certificate stores nothing.
// Throws std::runtime_error on an input/output error (a missing source, a missing folder).
void Certificat_Importe(const std::string& source);

// Copies a file, replacing the target atomically; nothing happens when both name the same
// file. Throws std::runtime_error when the source cannot be read or the target written.
void Fichier_Duplique(const std::string& source, const std::string& cible);

// The plain text (lines cut at CR LF, lone CR or lone LF) enciphered through Smime_Flux: the
// tool's whole S/MIME text, each line followed by CR LF. Never throws: when the tool fails it
// shows "Erreur de Cryptage", when an error interrupts the operation "Erreur de cryptage ...",
// and gives an empty text; a tool that ends well without writing gives an empty text with
// nothing shown. The cipher option stands in place of "-des3" (Chiffre_Option).
// Kept as the encryption routine that the program's design names, though the sending streams
// through Smime_Flux instead: only the tests call it.
std::string Smime_Crypte(const std::string& certificat, const std::string& texte,
                         const std::string& option_chiffre = "-des3");
