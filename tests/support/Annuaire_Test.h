// A throw-away directory of health professionals for one test suite: slapd started through
// tests/support/slapd_server.py on 127.0.0.1 on a free port, holding the persons given, and
// stopped when the object goes (or by itself after five minutes, should the test die).
#pragma once

#include <QTemporaryDir>

#include <string>
#include <vector>

// One cpsStructuralPerson; texts in the program's code page. Empty titre or mail leaves the
// attribute out; certificats are paths of DER files, stored as "userCertificate;binary".
struct Personne_Test {
  std::string Cn;
  std::string Titre;
  std::string Mail;
  std::vector<std::string> Certificats;
};

class Annuaire_Test {
 public:
  // Starts the server and loads the persons. Throws std::runtime_error, with what the script
  // printed, when the server does not come up.
  explicit Annuaire_Test(const std::vector<Personne_Test>& personnes);
  ~Annuaire_Test();
  Annuaire_Test(const Annuaire_Test&) = delete;
  Annuaire_Test& operator=(const Annuaire_Test&) = delete;

  int Port() const { return port_; }

  // Points the "Ldap Serveur" and "Ldap Port" settings of the program folder in force at a
  // server on 127.0.0.1 and `port`.
  static void Reglages_Definit(int port);

 private:
  QTemporaryDir dossier_;
  int port_ = 0;
};

// A port of 127.0.0.1 on which nothing listens (a server that is down).
int Port_Ferme();

// The sockets that this process holds open (platform code of the tests): a connection left
// open shows here. On Windows, its TCP endpoints that it has not closed (Wine tells the owner of
// an open connection, not always of a listening socket).
int Sockets_Ouverts();
