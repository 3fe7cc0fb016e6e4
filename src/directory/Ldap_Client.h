// The platform's LDAP client behind the few calls the directory makes (platform code, one file
// per client: OpenLDAP's libldap on Linux, Windows' own wldap32 there).
//
// Texts are UTF-8, as LDAP version 3 carries them. Result codes are the server's (RFC 4511),
// or one of the two client codes below when the server gave none.
#pragma once

#include <QDeadlineTimer>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Ldap_Lien;
struct Ldap_Entree;
struct Ldap_Fin {
  void operator()(Ldap_Lien* lien) const;
};
// An open connection; it is unbound and closed when it goes.
using Ldap_Connexion = std::unique_ptr<Ldap_Lien, Ldap_Fin>;

// The server did not answer within the delay.
inline constexpr int Ldap_Sans_Reponse = -1;
// The connection was lost, or could not be made at the first operation.
inline constexpr int Ldap_Connexion_Perdue = -2;
// Result codes of RFC 4511 that the directory's logic tells apart.
inline constexpr int Ldap_Succes = 0;
inline constexpr int Ldap_Temps_Depasse = 3;
inline constexpr int Ldap_Taille_Depassee = 4;
inline constexpr int Ldap_Renvoi = 10;
inline constexpr int Ldap_Objet_Absent = 32;

enum class Ldap_Tls { Aucune, Starttls, Ldaps };

// How a connection is opened.
struct Ldap_Ouverture {
  std::string Hote;
  int Port = 389;
  Ldap_Tls Tls = Ldap_Tls::Aucune;
  // With TLS the server's certificate is demanded and checked against this PEM file of
  // authorities (empty: the system's) and the host name.
  std::string Autorites;
  // Bounds every wait for the server, in seconds; referrals are never followed.
  int Delai = 30;
  // Bounds all the waits of the connection together, besides each one's Delai.
  QDeadlineTimer Echeance{QDeadlineTimer::Forever};
  // A message from the server larger than this ends the answer as a lost connection before
  // the client allocates it, where the client can tell (0: no bound).
  std::size_t Message_Maximum = 0;
  // Appended to the text of a failed TLS negotiation.
  std::string Explication;
};

// What the next wait of a connection may last, in milliseconds: `delai` seconds, never past
// `echeance`, and at least 1.
inline std::int64_t Ldap_Attente(int delai, const QDeadlineTimer& echeance) {
  const std::int64_t borne = std::int64_t{delai} * 1000;
  const std::int64_t reste = echeance.remainingTime();  // -1: no deadline
  return std::max<std::int64_t>(1, reste < 0 ? borne : std::min(borne, reste));
}

// Opens the connection and connects at once, so that an unreachable server is told here and
// not at the first operation (a client that cannot connect first tells it at the bind). Empty
// when no connection could be opened; `erreur` then says why TLS failed, and is empty for a
// server that cannot be reached.
Ldap_Connexion Ldap_Ouvre(const Ldap_Ouverture& ouverture, std::string& erreur);

// LDAP version 3 and no time limit asked of the server; false when the client refuses either.
bool Ldap_Regle(Ldap_Lien& lien);

// The anonymous simple bind: its result code.
int Ldap_Lie_Anonyme(Ldap_Lien& lien);

// Why an operation failed, from the client's text for the code and its diagnostic (program
// code page).
std::string Ldap_Erreur(Ldap_Lien* lien, int code);

// The DER bytes of the server's certificate on a connection under TLS; empty without.
std::string Ldap_Certificat_Serveur(Ldap_Lien& lien);

// Searches `base` (its subtree, or the entry alone when `sous_arbre` is false) with `filtre`,
// asking the attributes named (all when none) and at most `limite` entries (0: no limit), and
// hands `entree` each entry as it arrives, one at a time. Gives the search's result code.
int Ldap_Cherche(Ldap_Lien& lien, const std::string& base, bool sous_arbre,
                 const std::string& filtre, const std::vector<std::string>& attributs, int limite,
                 const std::function<void(Ldap_Entree&)>& entree);

// Hands `valeur` every value of every attribute of the entry whose name `retenu` keeps;
// `retenu` and `valeur` are called in turn, so either may let window messages through.
void Ldap_Valeurs(Ldap_Entree& entree, const std::function<bool(const std::string&)>& retenu,
                  const std::function<void(const std::string&)>& valeur);
