// The holder's identity and e-mail address of a certificate.
//
// The identity is read from the openssl dump, searched as flat text by fixed markers, each
// value cut out of a window of at most 100 characters taken at a marker. The address is read
// from the certificate itself (CPS_Adresse.h): a name's text never stands in for it.
#pragma once

#include <string>

struct Details_Certificat {
  bool Lu = false;       // true when the tool produced a dump at all
  std::string Identite;  // the holder's display name, one line; the address when the dump
                         // gives none
  std::string Email;     // the holder's address, one line; empty when the certificate has none
};

// The identity read from a dump text: after "Subject: CN=" (cut at its first "," then "/"),
// else from "SN=" and "GN=" (surname, blank, given name), decoded by Texte_Decode; empty when
// the dump gives none. It comes back on one line, without control characters (Texte_Imprimable),
// TAB or "#" (each a blank): it goes into the index's TAB-separated records and the address
// book's "#"-separated lines.
std::string Identite_Extrait(const std::string& vidage);

// Has "x509 -text" dump the certificate file (a full path, or one relative to the program
// folder) into "Out.txt" under the data-folder lock and reads the identity from it
// (Identite_Extrait); the address is the certificate's own (Certificat_Adresse), cleaned the
// same way, and stands for the identity when the dump gives none. Names are dumped in the
// classic layout ("-nameopt compat": "Subject: CN=Name/emailAddress=..."), the one the markers
// expect. A file that the tool cannot read gives Lu false and empty texts. Throws
// std::runtime_error when "Out.txt" or the file cannot be read.
Details_Certificat Certificat_Details(const std::string& fichier);

// The text with the dump's escapes replaced by the characters they stand for. First, a run of
// "\xHH" escapes (upper-case digits) that forms one multi-byte UTF-8 character becomes that
// character in the program's code page ("?" when the code page lacks it). Then the fixed table
// of 267 steps: "=HH" and "\xHH" escapes of chosen codes become the Latin-1 character HH, each
// step replacing its escape as long as one occurs, so a replacement may form a new escape for
// the same or a later step; escapes outside the table stay as they are.
std::string Texte_Decode(const std::string& texte);
