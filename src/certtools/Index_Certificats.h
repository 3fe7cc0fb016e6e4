// The personal certificate directory: the folder "@Certificats/" of the data folder, which
// holds the recipients' certificates, and its index "TulmCpsCertif.txt", one record a line:
// identity TAB address TAB certificate file name.
#pragma once

#include "certtools/CPS_Aptitude.h"

#include <cstdint>
#include <string>
#include <vector>

// One record of the index.
struct Fiche_Certificat {
  std::string Identite;  // the holder's display name
  std::string Adresse;   // the holder's e-mail address
  std::string Fichier;   // the certificate's file name in the folder
};

// Dossier_Donnees() + "@Certificats" + the separator.
std::string Dossier_Certificats();

// Dossier_Donnees() + "TulmCpsCertif.txt".
std::string Fichier_Index();

// A record and its line: fields 0, 1 and 2 at TAB.
Fiche_Certificat Fiche_Lit(const std::string& ligne);
std::string Fiche_Ligne(const Fiche_Certificat& fiche);

// Every record of the index, in its order; none when the index does not exist. Throws
// std::runtime_error when it cannot be read.
std::vector<Fiche_Certificat> Index_Lit();

// The records whose address is `adresse`, letter case aside as the directory's filter takes it
// (Adresses_Egales), in the order of the index and each with its own text; none when the index
// does not exist. Throws std::runtime_error when it cannot be read.
std::vector<Fiche_Certificat> Index_Cherche(const std::string& adresse);

// A record and the fitness of its certificate.
struct Fiche_Jugee {
  Fiche_Certificat Fiche;
  Aptitude_Certificat Aptitude;
};

// The records, in their order, each with the fitness at `maintenant` (seconds since 1970,
// UTC) of its file in Dossier_Certificats(); with `controle`, the chain and revocation of each
// certificate fit so far are judged too. A file that cannot be read is said on standard error.
// Never throws.
std::vector<Fiche_Jugee> Fiches_Juge(const std::vector<Fiche_Certificat>& fiches,
                                     std::int64_t maintenant,
                                     const Controle_Confiance* controle = nullptr);

// The fit record whose certificate ends last; between equal end dates, the later one.
// nullptr when none is fit.
const Fiche_Jugee* Fiche_Choisit(const std::vector<Fiche_Jugee>& fiches);

// Brings the index up to date with the folder, under the data-folder lock: drops the records
// whose file is gone; reads, with Certificat_Details, holder and address of every "*.cer" file
// that no record names in its file-name field and adds its record (a name holding a TAB or a
// control character gets none: it cannot be written whole, nor does a name that is no regular
// file, which is said on standard error); deletes address-less certificates and
// keeps unreadable ones for a later call; writes the index sorted by whole lines in the order of
// Texte_Precede (stable). An indexed certificate costs one file test and no run of the tool. Throws
// std::runtime_error when the index cannot be read or written.
void Index_Actualise();
