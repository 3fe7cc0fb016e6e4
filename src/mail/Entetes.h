// The header lines of an outgoing message: the sender mailbox, the addresses as SMTP and the
// header write them, encoded words, the date, the message identifier and the folding of long
// lines.
//
// Texts are Windows-1252 byte strings. Header lines are given without their CR LF.
#pragma once

#include "mail/Nom_Machine.h"

#include <string>
#include <vector>

class QDateTime;

// A sender text taken apart: the display name (possibly empty) and the address.
struct Boite_Mail {
  std::string Nom;
  std::string Adresse;
};

// Reads "adresse", "Nom <adresse>" or "\"Nom\" <adresse>"; blanks and tabs around the parts are
// ignored, and "\" escapes inside a quoted name are undone. The address loses its comments
// ("labo@x.fr (Labo)" gives "labo@x.fr"); blanks only give an empty address. Throws
// std::invalid_argument when an "@" follows the closing ">".
Boite_Mail Boite_Analyse(const std::string& texte);

// The address as MAIL FROM, RCPT TO and the "From" and "To" lines carry it: a local part (the
// text before the last "@") that is neither a dot-atom nor already a quoted string becomes a
// quoted string, with "\" before "\" and double quotes ("p(1)@x.fr" gives "\"p(1)\"@x.fr").
// The domain is left as it is; an empty address stays empty.
std::string Adresse_Ecrite(const std::string& adresse);

// The value of the "From" line: the written address when the name is empty; else the name
// quoted (printable ASCII only, "\" before "\" and double quotes) or as encoded words, a blank
// and "<" + written address + ">".
std::string Expediteur_Valeur(const Boite_Mail& boite);

// The text with every stretch of words that hold a byte outside 32..126 replaced by "Q" encoded
// words of at most 75 characters, joined by CR LF and a tab; the other words are copied as they
// are. With `speciaux` the RFC 5322 specials also make a word need encoding (display names).
std::string Mots_Encodes(const std::string& texte, bool speciaux = false);

// "Thu, 1 Mar 2007 10:20:30 +0100": English names, the moment's own offset from UTC.
std::string Date_Valeur(const QDateTime& moment);

// A new message identifier "<" unique-part "@" domain ">", printable ASCII only. The unique
// part joins the UTC time to the millisecond, the process id and eight random bytes, so that
// runs started together never share one. The domain is `machine` when it is a fully qualified
// name (see Nom_Qualifie), else the domain of the sender text's address when it is a dot-atom,
// else "localhost".
std::string Message_Id_Cree(const std::string& expediteur,
                            const std::string& machine = Nom_Machine());

// A header line cut where it grows past 78 characters: after the last blank, tab or comma
// outside double quotes, each continuation line starting with a blank. A line of at most 79
// characters comes back whole. Trailing blanks and tabs are removed from every line.
std::vector<std::string> Ligne_Plie(const std::string& ligne);

// The header lines of a message: "From", "Subject", "To" (the written recipient address) and
// "Date", folded, then the extra lines unchanged. Throws as Boite_Analyse does.
std::vector<std::string> Entetes_Message(const std::string& expediteur, const std::string& sujet,
                                         const std::string& destinataire, const QDateTime& moment,
                                         const std::vector<std::string>& supplementaires);
