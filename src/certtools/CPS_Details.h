// The holder's identity and e-mail address of a certificate, read from the openssl dump.
//
// The dump is searched as flat text by fixed markers; no part of the certificate is decoded
// here. Every value is cut out of a window of at most 100 characters taken at a marker.
#pragma once

#include <string>

struct Details_Certificat {
  bool Lu = false;       // true when the tool produced a dump at all
  std::string Identite;  // the holder's display name, one line; may be empty
  std::string Email;     // the holder's address, one line; empty when the dump holds none
};

// The identity and address read from a dump text, with Lu true (see Certificat_Details). Both
// come back without TAB, CR, LF or "#" (each replaced by a blank): they go into the index's
// TAB-separated records and the address book's "#"-separated lines.
Details_Certificat Vidage_Analyse(const std::string& vidage);

// Has "x509 -text" dump the certificate file (a full path, or one relative to the program
// folder) into "Out.txt" under the program-folder lock, then reads the address from "email:"
// (up to its first blank, comma or control character; none when the window holds none), else
// "Subject: CN=", else "/emailAddress="; and the identity from "Subject: CN=", else from
// "SN=" and "GN=" (surname, blank, given name), decoded by Texte_Decode. Names are dumped in
// the classic layout ("-nameopt compat": "Subject: CN=Name/emailAddress=..."), which is the one
// these markers expect. A file that the tool cannot read gives Lu false and empty texts. Throws
// std::runtime_error when "Out.txt" cannot be read.
Details_Certificat Certificat_Details(const std::string& fichier);

// The address in a window of dump text: the word around its first "@", bounded before by a
// blank, "=", ",", a double quote or "<", and after by the last applicable of: a blank, ">",
// ",", a double quote; then cut at its first blank, comma or control character. Empty when the
// window holds no "@".
std::string Email_Extrait(const std::string& fenetre);

// The text with the dump's escapes replaced by the characters they stand for. First, a run of
// "\xHH" escapes (upper-case digits) that forms one multi-byte UTF-8 character becomes that
// character in the program's code page ("?" when the code page lacks it). Then the fixed table
// of 267 steps: "=HH" and "\xHH" escapes of chosen codes become the Latin-1 character HH, each
// step replacing its escape as long as one occurs, so a replacement may form a new escape for
// the same or a later step; escapes outside the table stay as they are.
std::string Texte_Decode(const std::string& texte);
