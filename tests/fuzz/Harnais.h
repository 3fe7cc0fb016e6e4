// What the fuzz harnesses share: the input as a text, and the check of a property the parser
// promises. A broken promise aborts, which libFuzzer reports as a crash with its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

inline std::string Entree_Texte(const std::uint8_t* octets, std::size_t taille) {
  return std::string(reinterpret_cast<const char*>(octets), taille);
}

inline void Exige(bool tenu, const char* promesse) {
  if (tenu) return;
  std::fprintf(stderr, "Promesse rompue : %s\n", promesse);
  std::abort();
}
