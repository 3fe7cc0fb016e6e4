// The fixed scratch files of one openssl operation ("In.txt", "Out.txt", "cert.cer").
//
// Another copy of the program may use the same names in the same folder, so the guard holds
// the data-folder lock for the operation's whole duration, and leaves none of the files
// behind, whichever way the operation ends. A link found under one of the names goes, never
// its target: the files are then created new (Fichier_Cree, or the tool's own output).
#pragma once

#include "util/Verrou.h"

#include <initializer_list>
#include <string>
#include <vector>

class Brouillons_Dossier {
 public:
  // Takes the lock, then deletes the named files of the data folder so that nothing of an
  // earlier run is mistaken for this one's. Throws std::runtime_error when the lock cannot be
  // taken or something (a folder, say) stays under one of the names.
  explicit Brouillons_Dossier(std::initializer_list<const char*> noms);
  // Deletes the files again (a failure is ignored: nothing more can be done), then releases
  // the lock.
  ~Brouillons_Dossier();
  Brouillons_Dossier(const Brouillons_Dossier&) = delete;
  Brouillons_Dossier& operator=(const Brouillons_Dossier&) = delete;

  // Deletes the named files now. Throws std::runtime_error when something stays.
  void Efface() const;

 private:
  Verrou_Dossier verrou_;
  std::vector<std::string> chemins_;
};
