#include "directory/TulmLdap1.h"

#include "certtools/CPS_Adresse.h"
#include "certtools/CPS_Aptitude.h"
#include "certtools/CPS_Unit.h"
#include "directory/Annuaire_Securite.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"
#include "util/Verrou.h"

#include "directory/Ldap_Client.h"

#include <QHostInfo>

#include <algorithm>

namespace {

const char* const Base_Recherche = "o=gip-cps,c=fr";
// Bounds the connection, the bind and each wait for a message of the search on this side; the
// time limit asked of the server stays 0.
const int Delai_Reponse = 30;
// What one answer may cost: a certificate is a few KB, a physician has a few.
constexpr int Valeurs_Maximum = 50;
constexpr std::size_t Valeur_Maximum = 64 * 1024;
// The entries asked of the server (its size limit), and the largest message read from it: an
// entry of Valeurs_Maximum values of Valeur_Maximum bytes and its other attributes. A larger one
// ends the answer as a lost connection, before the client allocates it.
constexpr int Entrees_Maximum = Valeurs_Maximum;
constexpr std::size_t Message_Maximum = 4 * 1024 * 1024;

std::string Hote_Annuaire() { return Reglage_Lit("Ldap Serveur", "annuaire.gip-cps.fr"); }

// Connecting at once tells an unreachable server apart from a search that finds nothing.
// Empty when no connection could be opened; `erreur` then says why TLS failed, and is empty for
// a server that cannot be reached.
Ldap_Connexion Connexion_Ouvre(std::string& erreur) {
  Securite_Annuaire securite = Securite_Annuaire::Aucune;
  Securite_Annuaire_Lit(securite);
  Ldap_Ouverture o;
  o.Hote = Texte_Utf8(Hote_Annuaire());
  o.Port = Port_Annuaire();
  o.Tls = securite == Securite_Annuaire::Starttls ? Ldap_Tls::Starttls
          : securite == Securite_Annuaire::Ldaps  ? Ldap_Tls::Ldaps
                                                  : Ldap_Tls::Aucune;
  o.Autorites = Texte_Utf8(Autorites_Annuaire());
  o.Delai = Delai_Reponse;
  o.Message_Maximum = Message_Maximum;
  o.Explication = Tls_Explique();
  return Ldap_Ouvre(o, erreur);
}

// Why no connection could be opened: Hote_Inconnu when the server's name does not resolve.
Issue_Annuaire Echec_Connexion() {
  return QHostInfo::fromName(Texte_Qt(Hote_Annuaire())).error() == QHostInfo::HostNotFound
             ? Issue_Annuaire::Hote_Inconnu
             : Issue_Annuaire::Injoignable;
}

// The result codes of a search that ran, found something or not; any other is a directory that
// did not serve it. A referral is an answer too: it is not followed.
bool Recherche_Servie(int code) {
  return code == Ldap_Succes || code == Ldap_Taille_Depassee || code == Ldap_Temps_Depasse ||
         code == Ldap_Objet_Absent || code == Ldap_Renvoi;
}

// Why an operation failed, from its result code: no answer, a lost connection, or a refusal
// in the client's words.
std::string Echec_Texte(const std::string& operation, int code) {
  if (code == Ldap_Sans_Reponse)
    return operation + " : pas de réponse en " + std::to_string(Delai_Reponse) + " s";
  if (code == Ldap_Connexion_Perdue) return operation + " : connexion perdue";
  return operation + " refusée : " + Ldap_Erreur(nullptr, code);
}

// Runs the search and hands `entree` each entry as it arrives, one message held at a time,
// letting the pending window messages through before each; counts them in `entrees`. Gives the
// search's result code (Recherche_Servie tells whether it was served). Search references are
// not followed.
int Recherche_Suit(Ldap_Lien& lien, const std::string& filtre, int& entrees,
                   const std::function<void(Ldap_Entree&)>& entree) {
  entrees = 0;
  const int code =
      Ldap_Cherche(lien, Base_Recherche, true, filtre, {}, Entrees_Maximum, [&](Ldap_Entree& e) {
        ++entrees;
        Interface().Messages_Traite();
        entree(e);
      });
  return code;
}

// Hands every value of the certificate attributes of one entry to `valeur`, letting the pending
// window messages through between steps.
void Valeurs_Parcourt(Ldap_Entree& entree, const std::function<void(const std::string&)>& valeur) {
  Ldap_Valeurs(
      entree,
      [](const std::string& nom) {
        Interface().Messages_Traite();
        return Attribut_Certificat(nom);
      },
      [&](const std::string& v) {
        Interface().Messages_Traite();
        valeur(v);
      });
}

// Stores one certificate value, in DER form as the directory gives it.
void Certificat_Recupere(const std::string& valeur) {
  const std::string fichier = Dossier_Donnees() + "LdapCert.cer";
  Verrou_Dossier verrou;
  // A link left in its place goes first: the value is never written through one.
  Fichier_Efface(fichier);
  Fichier_Cree(fichier, valeur);
  Certificat_Importe(fichier);
  Fichier_Efface(fichier);
}

// A response line, or the box when the response file is not active.
void Rapporte(const std::function<bool(const std::string&)>& log, const std::string& ligne,
              const std::string& boite) {
  if (!(log && log(ligne))) Interface().Message(boite);
}

}  // namespace

Tri_Valeurs::Tri_Valeurs(std::string adresse) : adresse_(std::move(adresse)) {}

bool Tri_Valeurs::Garde(const std::string& valeur) {
  if (++vues_ > Valeurs_Maximum) {
    ++Au_Dela;
  } else if (valeur.size() > Valeur_Maximum) {
    ++Trop_Grandes;
  } else if (!Certificat_Der(valeur)) {
    ++Illisibles;
  } else if (!Adresses_Egales(Certificat_Adresse(valeur), adresse_)) {
    ++Autre_Adresse;
  } else {
    return true;
  }
  return false;
}

std::string Tri_Valeurs::Motif() const {
  std::vector<std::string> parts;
  if (Au_Dela)
    parts.push_back(std::to_string(Au_Dela) + " au-delà des " + std::to_string(Valeurs_Maximum) +
                    " premiers");
  if (Trop_Grandes)
    parts.push_back(std::to_string(Trop_Grandes) + " de plus de " +
                    std::to_string(Valeur_Maximum / 1024) + " Ko");
  if (Illisibles)
    parts.push_back(std::to_string(Illisibles) + (Illisibles > 1 ? " illisibles" : " illisible"));
  if (Autre_Adresse) parts.push_back(std::to_string(Autre_Adresse) + " pour une autre adresse");
  if (parts.empty()) return {};
  std::string motif = "LDAP : certificats écartés de la réponse : ";
  for (std::size_t i = 0; i < parts.size(); ++i) motif += (i ? ", " : "") + parts[i];
  return motif + ".";
}

std::string Filtre_Medecins(const std::string& adresse) {
  // RFC 4515: a reserved byte becomes a backslash and its two hexadecimal digits.
  static constexpr char Chiffres[] = "0123456789abcdef";
  std::string valeur;
  for (const char c : Texte_Utf8(adresse)) {
    if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
      valeur += '\\';
      valeur += Chiffres[static_cast<unsigned char>(c) >> 4];
      valeur += Chiffres[static_cast<unsigned char>(c) & 0xF];
    } else {
      valeur += c;
    }
  }
  return Texte_Utf8("(&(objectclass=cpsstructuralperson)(personaltitle=médecin)(mail=") + valeur +
         "))";
}

bool Attribut_Certificat(const std::string& nom) {
  return nom.find("userCertificate;binary") != std::string::npos;
}

void TForm_Ldap::Edit3Click() {}

void TForm_Ldap::Button1Click() {
  Certificats_Trouves = 0;
  Issue = Issue_Annuaire::Trouve;
  Raison.clear();
  std::string erreur;
  const Ldap_Connexion connexion = Connexion_Ouvre(erreur);
  if (!connexion) {
    Issue = !erreur.empty() ? Issue_Annuaire::Tls_Echoue : Echec_Connexion();
    Raison = !erreur.empty() ? erreur
             : Issue == Issue_Annuaire::Hote_Inconnu
                 ? "le nom du serveur " + Texte_Imprimable(Hote_Annuaire()) + " est inconnu"
                 : "connexion impossible";
    Rapporte(Log, "LDAP : Connection impossible.", "      Connection impossible      ");
    return;
  }
  Ldap_Lien& ld = *connexion;
  if (!Ldap_Regle(ld)) {
    Issue = Issue_Annuaire::Reglage_Refuse;
    Raison = "réglages refusés par la bibliothèque LDAP";
    Interface().Message("      Erreur d'initialisation du LDAP     ");
    return;
  }
  Tri_Valeurs tri(Edit3);
  int entrees = 0;
  const int liaison = Ldap_Lie_Anonyme(ld);
  // Only what the answer says of the address searched is stored, value by value as it comes.
  const int recherche =
      liaison != Ldap_Succes
          ? liaison
          : Recherche_Suit(ld, Filtre_Medecins(Edit3), entrees, [&](Ldap_Entree& entree) {
              Valeurs_Parcourt(entree, [&](const std::string& v) {
                if (!tri.Garde(v)) return;
                Certificat_Recupere(v);
                ++Certificats_Trouves;
              });
            });
  if (const std::string motif = tri.Motif(); !motif.empty() && Avertit) Avertit(motif);
  // A connection lost half-way keeps what was stored before it.
  if (Certificats_Trouves > 0) return;
  if (liaison != Ldap_Succes || !Recherche_Servie(recherche)) {
    Issue = Issue_Annuaire::Injoignable;
    // A connection lost at the bind, the first operation, is one that could not be made: some
    // clients connect only then.
    Raison = liaison == Ldap_Connexion_Perdue ? "connexion impossible"
             : liaison != Ldap_Succes         ? Echec_Texte("liaison anonyme", liaison)
                                              : Echec_Texte("recherche", recherche);
    Rapporte(Log, "LDAP : Connection impossible.", "      Connection impossible      ");
  } else if (entrees == 0) {
    Issue = Issue_Annuaire::Aucun_Resultat;
    Raison = "aucun médecin ne porte l'adresse " + Texte_Imprimable(Edit3);
    Rapporte(Log, "LDAP : Aucun resultat trouvé.", "      Aucun resultat trouvé ...      ");
  } else {
    Raison = "aucun certificat retenu pour " + Texte_Imprimable(Edit3);
  }
}

Annuaire_Etat Annuaire_Verifie(const std::string& adresse, std::int64_t maintenant,
                               const Controle_Confiance* controle) {
  Annuaire_Etat etat;
  etat.Serveur = Uri_Annuaire();
  std::string erreur;
  const Ldap_Connexion connexion = Connexion_Ouvre(erreur);
  if (!connexion) {
    etat.Hote_Inconnu = erreur.empty() && Echec_Connexion() == Issue_Annuaire::Hote_Inconnu;
    etat.Erreur = !erreur.empty() ? erreur
                  : etat.Hote_Inconnu
                      ? "nom du serveur inconnu : " + Texte_Imprimable(Hote_Annuaire())
                      : "connexion impossible";
    return etat;
  }
  Ldap_Lien& ld = *connexion;
  etat.Certificat_Serveur = Ldap_Certificat_Serveur(ld);
  if (!Ldap_Regle(ld)) {
    etat.Erreur = "liaison anonyme refusée : réglages refusés par la bibliothèque LDAP";
    return etat;
  }
  const int liaison = Ldap_Lie_Anonyme(ld);
  if (liaison != Ldap_Succes) {
    etat.Erreur = "liaison anonyme refusée : " + Ldap_Erreur(nullptr, liaison);
    return etat;
  }
  etat.Joint = true;
  if (adresse.empty()) return etat;
  Tri_Valeurs tri(adresse);
  const int code =
      Recherche_Suit(ld, Filtre_Medecins(adresse), etat.Entrees, [&](Ldap_Entree& entree) {
        Valeurs_Parcourt(entree, [&](const std::string& valeur) {
          if (!tri.Garde(valeur)) return;
          ++etat.Certificats;
          const Aptitude_Certificat aptitude = Aptitude_Juge(valeur, maintenant, controle);
          if (aptitude.Etat != Aptitude::Apte) {
            std::string sujet;
            std::int64_t fin = 0;
            Certificat_Resume(valeur, sujet, fin);
            etat.Refus.push_back(sujet + " : " + Aptitude_Motif(aptitude));
            return;
          }
          ++etat.Aptes;
          etat.Fin = std::max(etat.Fin, aptitude.Fin);
        });
      });
  etat.Ecartes = tri.Motif();
  if (!Recherche_Servie(code)) {
    etat.Joint = false;
    etat.Erreur = "pas de réponse à la recherche";
  }
  return etat;
}
