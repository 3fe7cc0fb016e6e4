// The header lines of an outgoing message: the sender mailbox, encoded words, the date and the
// folding of long lines.
//
// Texts are Windows-1252 byte strings. Header lines are given without their CR LF.
#pragma once

#include <string>
#include <vector>

class QDateTime;

// A sender text taken apart: the display name (possibly empty) and the address.
struct Boite_Mail {
  std::string Nom;
  std::string Adresse;
};

// Reads "adresse", "Nom <adresse>" or "\"Nom\" <adresse>"; blanks and tabs around the parts are
// ignored, and "\" escapes inside a quoted name are undone. Throws std::invalid_argument when an
// "@" follows the closing ">".
Boite_Mail Boite_Analyse(const std::string& texte);

// The value of the "From" line: the bare address when the name is empty; else the name quoted
// (printable ASCII only, "\" before "\" and double quotes) or as encoded words, a blank and
// "<" + address + ">".
std::string Expediteur_Valeur(const Boite_Mail& boite);

// The text with every stretch of words that hold a byte outside 32..126 replaced by "Q" encoded
// words of at most 75 characters, joined by CR LF and a tab; the other words are copied as they
// are. With `speciaux` the RFC 5322 specials also make a word need encoding (display names).
std::string Mots_Encodes(const std::string& texte, bool speciaux = false);

// "Thu, 1 Mar 2007 10:20:30 +0100": English names, the moment's own offset from UTC.
std::string Date_Valeur(const QDateTime& moment);

// A header line cut where it grows past 78 characters: after the last blank, tab or comma
// outside double quotes, each continuation line starting with a blank. A line of at most 79
// characters comes back whole. Trailing blanks and tabs are removed from every line.
std::vector<std::string> Ligne_Plie(const std::string& ligne);

// The header lines of a message: "From", "Subject", "To" and "Date" (folded), then the extra
// lines unchanged. Throws as Boite_Analyse does.
std::vector<std::string> Entetes_Message(const std::string& expediteur, const std::string& sujet,
                                         const std::string& destinataire, const QDateTime& moment,
                                         const std::vector<std::string>& supplementaires);
