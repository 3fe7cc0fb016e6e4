// The MIME entity that carries the body and the result file, as the recipient finds it after
// deciphering.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// One attached file: where it is read from, the name it travels under and the part's own extra
// header lines.
struct Piece_Jointe {
  std::string Chemin;
  std::string Nom;
  std::vector<std::string> Entetes;
};

// What was read of one attached file while its part was written: its size in bytes and its
// SHA-256 in hex.
struct Piece_Lue {
  std::int64_t Taille = 0;
  std::string Empreinte;
};

// "Tulm999-" + the part of the path after its last separator ("/", and "\" on Windows) or ":".
std::string Nom_Piece(const std::string& chemin);

// The multipart entity: its "Content-Type" line followed by LF CR (read as two line ends, the
// second making the empty line before the preamble), the preamble, the text part (Windows-1252,
// 8bit) with the body lines (a line starting with "." gets another in front), one part a file
// in standard Base64 at 57 bytes a line, and the closing boundary; every later line ends with
// CR LF. A file's name goes into name= and filename= between double quotes when it is
// printable ASCII without double quote or "\", else as RFC 2231 extended parameters
// (name*=windows-1252''...) percent-encoded.
// The entity is handed to `ecrit` in pieces of some kilobytes, so that it never sits whole in
// memory; gives what was read of each file, in the order of `pieces`. Throws
// std::runtime_error when a file cannot be read, and whatever `ecrit` throws.
std::vector<Piece_Lue> Entite_Mime_Ecrit(const std::string& corps,
                                         const std::vector<Piece_Jointe>& pieces,
                                         const std::function<void(std::string_view)>& ecrit);
