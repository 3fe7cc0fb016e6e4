#include "certtools/CPS_Details.h"

#include "certtools/CPS_Adresse.h"
#include "certtools/CPS_Brouillons.h"
#include "certtools/CPS_Execution.h"
#include "util/MedOutil.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t Largeur_Fenetre = 100;

std::string Fenetre(const std::string& vidage, std::size_t debut) {
  return vidage.substr(std::min(debut, vidage.size()), Largeur_Fenetre);
}

std::string Avant(const std::string& texte, char borne) {
  return texte.substr(0, texte.find(borne));
}

std::string Premiere_Ligne(const std::string& texte) {
  return texte.substr(0, texte.find_first_of("\r\n"));
}

// A TAB or a line break would split an index record, a "#" an address-book line.
std::string Champ_Nettoie(const std::string& texte) {
  std::string champ = Texte_Imprimable(Premiere_Ligne(texte));
  for (char& c : champ)
    if (c == '\t' || c == '#') c = ' ';
  return champ;
}

// ---- Escapes ------------------------------------------------------------------------------

struct Etape {
  std::string echappement;
  char caractere;
};

std::vector<Etape> Table_Echappements() {
  std::vector<Etape> table;
  const auto ajoute = [&table](const char* forme, int code) {
    char echappement[8];
    std::snprintf(echappement, sizeof echappement, "%s%02X", forme, code);
    table.push_back({echappement, static_cast<char>(code)});
  };
  const auto plage = [&ajoute](const char* forme, int premier, int dernier) {
    for (int code = premier; code <= dernier; ++code) ajoute(forme, code);
  };
  for (const char* forme : {"=", "\\x"}) {
    ajoute(forme, 0xB0);
    ajoute(forme, 0xE9);
    ajoute(forme, 0x3D);
    plage(forme, 0x20, 0x7A);
    ajoute(forme, 0x7C);
    ajoute(forme, 0x7E);
    plage(forme, 0xA1, 0xB5);
    if (forme[0] == '=') {
      ajoute(forme, 0xC0);
      plage(forme, 0xE0, 0xFF);
    }
  }
  return table;
}

int Chiffre_Hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte of a "\xHH" escape at position p, or -1 when none stands there.
int Octet_Echappe(const std::string& texte, std::size_t p) {
  if (p + 4 > texte.size() || texte[p] != '\\' || texte[p + 1] != 'x') return -1;
  const int fort = Chiffre_Hexa(texte[p + 2]);
  const int faible = Chiffre_Hexa(texte[p + 3]);
  return fort < 0 || faible < 0 ? -1 : fort * 16 + faible;
}

// The length of the multi-byte UTF-8 character whose bytes the run of escapes at p holds
// (overlong forms and surrogates refused), or 0.
std::size_t Longueur_Utf8(const std::string& texte, std::size_t p) {
  const int tete = Octet_Echappe(texte, p);
  std::size_t longueur;
  int bas = 0x80, haut = 0xBF;  // range of the second byte
  if (tete >= 0xC2 && tete <= 0xDF) {
    longueur = 2;
  } else if (tete >= 0xE0 && tete <= 0xEF) {
    longueur = 3;
    if (tete == 0xE0) bas = 0xA0;
    if (tete == 0xED) haut = 0x9F;
  } else if (tete >= 0xF0 && tete <= 0xF4) {
    longueur = 4;
    if (tete == 0xF0) bas = 0x90;
    if (tete == 0xF4) haut = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < longueur; ++i) {
    const int suite = Octet_Echappe(texte, p + 4 * i);
    if (suite < (i == 1 ? bas : 0x80) || suite > (i == 1 ? haut : 0xBF)) return 0;
  }
  return longueur;
}

// The dump writes a UTF-8 name one escape per byte ("J\xC3\xA9r\xC3\xB4me"); the table would
// read each byte as a Latin-1 character of its own.
std::string Utf8_Decode(const std::string& texte) {
  std::string resultat;
  for (std::size_t p = 0; p < texte.size();) {
    const std::size_t longueur = Longueur_Utf8(texte, p);
    if (longueur == 0) {
      resultat += texte[p++];
      continue;
    }
    std::string octets;
    for (std::size_t i = 0; i < longueur; ++i, p += 4)
      octets += static_cast<char>(Octet_Echappe(texte, p));
    resultat += Texte_Depuis_Utf8(octets);
  }
  return resultat;
}

}  // namespace

std::string Texte_Decode(const std::string& texte) {
  static const std::vector<Etape> table = Table_Echappements();
  std::string resultat = Utf8_Decode(texte);
  for (const Etape& etape : table) {
    // Nothing before the leftmost occurrence changes, so a new one can only begin where it
    // takes in the character just put.
    const std::size_t recul = etape.echappement.size() - 1;
    for (auto p = resultat.find(etape.echappement); p != std::string::npos;
         p = resultat.find(etape.echappement, p > recul ? p - recul : 0))
      resultat.replace(p, etape.echappement.size(), 1, etape.caractere);
  }
  return resultat;
}

std::string Identite_Extrait(const std::string& vidage) {
  constexpr std::string_view sujet = "Subject: CN=";
  std::string identite;
  if (const auto p = vidage.find(sujet); p != std::string::npos)
    identite = Avant(Avant(Fenetre(vidage, p + sujet.size()), ','), '/');
  if (identite.empty()) {
    const auto champ = [&vidage](std::size_t p) {
      return Avant(Avant(Avant(Fenetre(vidage, p + 3), '/'), ','), '\r');
    };
    if (const auto p = vidage.find("SN="); p != std::string::npos) identite = champ(p);
    if (const auto p = vidage.find("GN="); p != std::string::npos) identite += " " + champ(p);
  }
  if (!identite.empty()) identite = Texte_Decode(identite);
  return Champ_Nettoie(identite);
}

Details_Certificat Certificat_Details(const std::string& fichier) {
  Details_Certificat details;
  {
    Brouillons_Dossier brouillons{"Out.txt"};
    OpenSSL_Execute({"x509", "-in", fichier, "-text", "-nameopt", "compat", "-out", "Out.txt"});
    const std::string sortie = Dossier_Donnees() + "Out.txt";
    if (!Fichier_Existe(sortie)) return {};
    details.Lu = true;
    details.Identite = Identite_Extrait(Texte_Lit(sortie));
  }
  // Relative to the data folder, as the tool took it.
  const bool relatif = QFileInfo(Chemin_Systeme(fichier)).isRelative();
  details.Email = Champ_Nettoie(
      Certificat_Adresse(Fichier_Lit(relatif ? Dossier_Donnees() + fichier : fichier)));
  if (details.Identite.empty()) details.Identite = details.Email;
  return details;
}
