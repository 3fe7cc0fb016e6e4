// The server's side of the SMTP dialogue as the client reads it: the bytes cut into lines, the
// lines gathered into replies, and what an EHLO reply announces. No socket here.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <string>
#include <vector>

// A reply line may hold 512 bytes, an EHLO reply a few dozen lines: anything far beyond is a
// server that does not stop talking, and its bytes are not kept. The client reads no more than
// Ligne_Max bytes ahead of the line it waits for.
constexpr std::size_t Ligne_Max = 4096;
constexpr std::size_t Reponse_Max = 64 * 1024;

struct Smtp_Reponse {
  int Code = -1;                    // -1: no well-formed reply came
  std::string Texte;                // every line, joined by LF
  std::vector<std::string> Lignes;  // each line after its code and separator
};

// Takes the next line out of the bytes read so far: true with it in `ligne`, without its LF and
// a CR before it; false, `tampon` left as it is, while no LF has come.
bool Ligne_Coupe(std::string& tampon, std::string& ligne);

enum class Ligne_Reponse {
  Suite,       // "NNN-text": more lines follow
  Derniere,    // "NNN" or "NNN text": the reply is whole, its Code set
  Incomprise,  // the line does not begin with three digits
  Sans_Fin     // the reply has grown past Reponse_Max
};

// Adds one line (without its line end) to the reply being read and says what it was.
Ligne_Reponse Ligne_Reponse_Ajoute(Smtp_Reponse& reponse, const std::string& ligne);

// What an EHLO reply announces.
struct Smtp_Extensions {
  bool Starttls = false;
  bool Auth = false, Plain = false, Login = false;
  qint64 Taille = -1;     // SIZE: the limit, 0 for none given; -1 when not announced
  bool External = false;  // AUTH EXTERNAL: the identity of the TLS client certificate
};

// The keywords of the reply's lines, letter case aside: STARTTLS, AUTH with at least one
// mechanism (PLAIN, LOGIN and EXTERNAL noted), SIZE and its limit (0 when missing or not a positive
// number).
Smtp_Extensions Extensions_Lit(const Smtp_Reponse& ehlo);
