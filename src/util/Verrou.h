// The data-folder lock.
//
// Several copies of the program may run at once on one data folder. Every operation that
// uses the fixed scratch files ("In.txt", "Out.txt", "cert.cer", "LdapCert.cer") and every
// read-modify-write of a shared file (index, address book, option file, response file) holds
// this lock for that operation only. Holding it again inside the same process is allowed
// (an operation made of smaller locked ones); the file is released when the outermost holder
// ends.
#pragma once

#include <functional>
#include <string>

class Verrou_Dossier {
 public:
  // Waits until the lock of Dossier_Donnees() is ours. Throws std::runtime_error when the
  // lock file cannot be created at all (a folder that cannot be written).
  Verrou_Dossier();
  ~Verrou_Dossier();
  Verrou_Dossier(const Verrou_Dossier&) = delete;
  Verrou_Dossier& operator=(const Verrou_Dossier&) = delete;
};

// The lock file itself (platform code): waits until the file at `chemin` is held by this
// process and gives what releases it; the file exists while it is held, and a holder that dies
// holds nothing. An empty function when the file cannot be created or locked.
std::function<void()> Verrou_Fichier_Prend(const std::string& chemin);
