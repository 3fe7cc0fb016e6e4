#include "mail/Compte_Messagerie.h"

#include "certtools/Compte_Chiffre.h"
#include "certtools/Signature_Laboratoire.h"
#include "mail/Entetes.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"
#include "util/Verrou.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <stdexcept>

namespace {

const char* const Causes_Test =
    "      Causes possibles :\r\n"
    "      - Parametres de compte non conforme.      \r\n"
    "      - Pare feu bloquant votre connection.   \r\n"
    "      - Ligne internet non active.   \r\r";

std::string Fichier_Compte() { return Dossier_Donnees() + "TulmCpsCp.ini"; }

// The fields in the order of the file.
std::vector<std::string*> Champs(Compte_Messagerie& c) {
  return {&c.Pop_Serveur,  &c.Pop_Utilisateur,  &c.Pop_Passe,  &c.Adresse,
          &c.Smtp_Serveur, &c.Smtp_Utilisateur, &c.Smtp_Passe, &c.Laboratoire_Passe};
}

// Sends through the account's server; a wrong setting fails before any connection.
Smtp_Resultat Compte_Envoie(const Compte_Messagerie& compte, const std::string& expediteur,
                            const std::string& destinataire, Smtp_Flux& message,
                            const Smtp_Progression& progression, const Reglages_Smtp& reglages) {
  Smtp_Serveur serveur;
  const Smtp_Resultat reglage = Serveur_Reglages(compte, reglages, serveur);
  if (!reglage) return reglage;
  return Smtp_Envoie(serveur, expediteur, destinataire, message, progression);
}

// The message's own header lines put under those of the account's message.
class Message_Compte : public Smtp_Flux {
 public:
  // Keeps references to the message and the three texts, so they must outlive this object;
  // Macro_IdSmtp meets this by holding it as a local during the sending. The time is fixed here,
  // so the check below and the later Entetes work from the same moment.
  Message_Compte(Smtp_Flux& message, const std::string& adresse, const std::string& sujet,
                 const std::string& destinataire)
      : message_(message),
        adresse_(adresse),
        sujet_(sujet),
        destinataire_(destinataire),
        moment_(QDateTime::currentDateTime()) {
    // Throws now, before any connection, for an address that cannot be read.
    Entetes_Message(adresse_, sujet_, destinataire_, moment_, {});
  }
  bool Entetes(std::vector<std::string>& entetes) override {
    std::vector<std::string> propres;
    if (!message_.Entetes(propres)) return false;
    entetes = Entetes_Message(adresse_, sujet_, destinataire_, moment_, propres);
    return true;
  }
  bool Suite(std::string& bloc) override { return message_.Suite(bloc); }
  bool Echoue() const override { return message_.Echoue(); }
  qint64 Corps_Maximal() const override { return message_.Corps_Maximal(); }

 private:
  Smtp_Flux& message_;
  const std::string& adresse_;
  const std::string& sujet_;
  const std::string& destinataire_;
  const QDateTime moment_;
};

// "Smtp Certificat Client": with "Oui", the laboratory's certificate and key go into the
// handshake, so they must open and serve a TLS client.
Smtp_Resultat Client_Reglage(const Compte_Messagerie& compte, const Reglages_Smtp& reglages,
                             Smtp_Serveur& serveur) {
  bool valable = false;
  const bool client = Oui_Non_Lit(reglages.Certificat_Client, valable);
  if (!valable)
    return {Smtp_Echec::Configuration, 0,
            "Réglage \"Smtp Certificat Client\" inconnu : \"" + reglages.Certificat_Client +
                "\" (Oui ou Non)."};
  if (!client) return {};
  if (serveur.Securite == Smtp_Securite::Aucune)
    return {Smtp_Echec::Configuration, 0,
            "Réglage \"Smtp Certificat Client\" Oui sans TLS : réglez \"Smtp Securite\" à "
            "STARTTLS ou SSL."};
  Certificat_Laboratoire laboratoire;
  if (std::string refus =
          Laboratoire_Ouvre(reglages.Laboratoire, compte.Laboratoire_Passe, laboratoire);
      !refus.empty())
    return {Smtp_Echec::Configuration, 0, refus};
  if (std::string refus = laboratoire.Client_Refus(QDateTime::currentSecsSinceEpoch());
      !refus.empty())
    return {Smtp_Echec::Configuration, 0,
            "Réglage \"Certificat Laboratoire\" \"" + Chemin_Reglage(reglages.Laboratoire) +
                "\" (\"Smtp Certificat Client\" Oui) : certificat " + refus + "."};
  serveur.Client_Certificat = laboratoire.Certificat_Der();
  serveur.Client_Cle = laboratoire.Cle_Der();
  serveur.Client_Cle_Ec = laboratoire.Cle_Ec();
  serveur.Client_Chaine = laboratoire.Chaine_Der();
  return {};
}

}  // namespace

Reglages_Smtp Reglages_Smtp_Lit() {
  const std::string f = Fichier_Options();
  return {Opt_Charge(f, "Smtp Port"),
          Opt_Charge(f, "Smtp Securite"),
          Opt_Charge(f, "Smtp Certificat AC"),
          Opt_Charge(f, "Smtp Authentification"),
          Opt_Charge(f, "Certificat Laboratoire"),
          Opt_Charge(f, "Smtp Certificat Client")};
}

Smtp_Resultat Serveur_Reglages(const Compte_Messagerie& compte, const Reglages_Smtp& reglages,
                               Smtp_Serveur& serveur) {
  const std::string securite = reglages.Securite.empty() ? "Aucune" : reglages.Securite;
  if (!Securite_Lit(securite, serveur.Securite))
    return {Smtp_Echec::Configuration, 0,
            "Réglage \"Smtp Securite\" inconnu : \"" + securite + "\" (Aucune, STARTTLS ou SSL)."};
  const int port = Port_Lit(reglages.Port, serveur.Securite == Smtp_Securite::Ssl ? 465 : 25);
  if (port < 0) return {Smtp_Echec::Configuration, 0, Port_Refus("Smtp Port", reglages.Port)};
  serveur.Hote = compte.Smtp_Serveur;
  serveur.Port = static_cast<quint16>(port);
  const std::string autorites = Chemin_Reglage(reglages.Autorites);
  if (!autorites.empty() && !QFileInfo(Chemin_Systeme(autorites)).isReadable())
    return {Smtp_Echec::Configuration, 0,
            "Réglage \"Smtp Certificat AC\" : fichier illisible \"" + autorites + "\"."};
  serveur.Fichier_AC = autorites;
  const std::string authentification =
      reglages.Authentification.empty() ? "Obligatoire" : reglages.Authentification;
  if (authentification != "Obligatoire" && authentification != "Si offerte")
    return {Smtp_Echec::Configuration, 0,
            "Réglage \"Smtp Authentification\" inconnu : \"" + authentification +
                "\" (Obligatoire ou Si offerte)."};
  serveur.Auth_Si_Offerte = authentification == "Si offerte";
  serveur.Utilisateur = compte.Smtp_Utilisateur;
  serveur.Passe = compte.Smtp_Passe;
  return Client_Reglage(compte, reglages, serveur);
}

Smtp_Resultat Serveur_Compte(const Compte_Messagerie& compte, Smtp_Serveur& serveur) {
  return Serveur_Reglages(compte, Reglages_Smtp_Lit(), serveur);
}

std::string Laboratoire_Refus(const Compte_Messagerie& compte, const Reglages_Smtp& reglages) {
  if (reglages.Laboratoire.empty()) return {};
  Certificat_Laboratoire laboratoire;
  return Laboratoire_Ouvre(reglages.Laboratoire, compte.Laboratoire_Passe, laboratoire);
}

std::string Compte_Manque(const Compte_Messagerie& compte) {
  if (compte.Smtp_Serveur.empty()) return "Compte de messagerie sans serveur SMTP (\"Smtp :\").";
  if (compte.Smtp_Utilisateur.empty())
    return "Compte de messagerie sans nom d'utilisateur (\"ID :\").";
  bool lisible = false;
  try {
    // An address is unreadable in two ways, an exception or an empty result; both leave lisible
    // false and give the same sentence.
    lisible = !Boite_Analyse(compte.Adresse).Adresse.empty();
  } catch (const std::invalid_argument&) {
  }
  if (!lisible)
    return "Compte de messagerie sans adresse d'expéditeur (\"EMail :\") : \"" + compte.Adresse +
           "\".";
  return {};
}

std::string Serveur_Texte(const Smtp_Serveur& serveur) {
  const char* const mode = serveur.Securite == Smtp_Securite::Starttls ? "STARTTLS"
                           : serveur.Securite == Smtp_Securite::Ssl    ? "SSL"
                                                                       : "Aucune";
  // Gives, for example, "hote:465 SSL".
  return serveur.Hote + ":" + std::to_string(serveur.Port) + " " + mode;
}

std::string Compte_Code(const std::vector<std::string>& champs) {
  return Base64_Code(Texte_Crypte(Lignes_Joint(champs), Cle_Compte()), Alphabet_Compte()) + "\r\n";
}

std::vector<std::string> Compte_Decode(const std::string& contenu) {
  // Undoes Compte_Code from the outside in: the encoding, the cipher, then the joining of the
  // lines.
  const std::string texte = Lignes_Normalise(contenu);
  return Lignes_Coupe(Texte_Decrypte(Base64_Decode(texte, Alphabet_Compte()), Cle_Compte()));
}

void Compte_Charge(Compte_Messagerie& compte) {
  // Anything under the name is read, so that what is no regular file is refused, not ignored.
  if (!Chemin_Occupe(Fichier_Compte())) return;
  const auto lignes = Compte_Decode(Fichier_Lit(Fichier_Compte()));
  const auto champs = Champs(compte);
  for (std::size_t i = 0; i < champs.size() && i < lignes.size(); ++i) *champs[i] = lignes[i];
}

void Compte_Sauve(const Compte_Messagerie& compte, const Reglages_Smtp& reglages) {
  Compte_Messagerie copie = compte;
  std::vector<std::string> lignes;
  for (const std::string* champ : Champs(copie)) lignes.push_back(*champ);
  // Without a laboratory's certificate the file stays the one earlier versions write.
  if (lignes.back().empty()) lignes.pop_back();
  std::vector<std::pair<std::string, std::string>> valeurs{
      {"Smtp Port", reglages.Port},
      {"Smtp Securite", reglages.Securite},
      {"Smtp Certificat AC", reglages.Autorites}};
  Verrou_Dossier verrou;
  // Written only when it changes: an option file without it stays as it was.
  if (reglages.Laboratoire != Opt_Charge(Fichier_Options(), "Certificat Laboratoire"))
    valeurs.emplace_back("Certificat Laboratoire", reglages.Laboratoire);
  Fichiers_Ecrit(
      {{Fichier_Compte(), Compte_Code(lignes), true}, Opt_Prepare(Fichier_Options(), valeurs)});
}

Smtp_Resultat Macro_IdSmtp(const Compte_Messagerie& compte, const std::string& sujet,
                           const std::string& corps, const std::vector<std::string>& lignes_entete,
                           const std::string& destinataire, const Smtp_Progression& progression) {
  Smtp_Texte message(lignes_entete, corps);
  return Macro_IdSmtp(compte, sujet, message, destinataire, progression);
}

Smtp_Resultat Macro_IdSmtp(const Compte_Messagerie& compte, const std::string& sujet,
                           Smtp_Flux& message, const std::string& destinataire,
                           const Smtp_Progression& progression) {
  const Boite_Mail expediteur = Boite_Analyse(compte.Adresse);
  Message_Compte complet(message, compte.Adresse, sujet, destinataire);
  // Each callback is tested first, because calling an empty std::function throws; the pending
  // window messages are handled afterwards, so the windows stay responsive during a long sending.
  Smtp_Progression suivi;
  suivi.Debut = [&](qint64 maximum) {
    if (progression.Debut) progression.Debut(maximum);
    Interface().Messages_Traite();
  };
  suivi.Avance = [&](qint64 ecrits) {
    if (progression.Avance) progression.Avance(ecrits);
    Interface().Messages_Traite();
  };
  suivi.Fin = [&] {
    if (progression.Fin) progression.Fin();
    Interface().Messages_Traite();
  };
  const Smtp_Resultat resultat =
      Compte_Envoie(compte, expediteur.Adresse, destinataire, complet, suivi, Reglages_Smtp_Lit());
  if (!resultat && !message.Echoue())
    Interface().Message("Impossible d'envoyer ce courrier ...\n" + resultat.Reponse);
  return resultat;
}

std::string Test_Erreur(const Smtp_Resultat& resultat) {
  std::string texte = "      Erreur lors du Test du compte SMTP ...      \r\n\r\n";
  for (const std::string& ligne : Lignes_Coupe(resultat.Reponse))
    texte += "      " + ligne + "\r\n";
  // The listed causes concern reaching the server, so a refused setting, for example, gets only
  // its Reponse.
  if (resultat.Echec == Smtp_Echec::Temporaire) texte += std::string("\r\n") + Causes_Test;
  return texte;
}

void Test_IdSmtp(const Compte_Messagerie& compte, const std::string& corps,
                 const std::function<std::string(const std::string&)>& question,
                 const Reglages_Smtp& reglages) {
  std::string adresse = compte.Adresse;
  if (adresse.empty() && question)
    adresse = question("Indiquez l'adresse mail de votre compte de messagerie ?");
  if (adresse.empty()) {
    Interface().Message(
        "      Le test ne pourra etre effectué sans l'adresse de votre messagerie ...      ");
    return;
  }
  const Boite_Mail expediteur = Boite_Analyse(adresse);
  // To the account's own address: the user sees it arrive, and nobody else receives it.
  const std::string& destinataire = expediteur.Adresse;
  // Built from adresse and not from compte.Adresse, which is empty when the user has just been
  // asked.
  const auto entetes = Entetes_Message(adresse, "[Tulm-Nimbra] : Test de compte SMTP", destinataire,
                                       QDateTime::currentDateTime(), {});
  Smtp_Texte message(entetes, corps);
  const Smtp_Resultat resultat =
      Compte_Envoie(compte, expediteur.Adresse, destinataire, message, {}, reglages);
  if (resultat)
    Interface().Message(
        "      Votre compte SMTP semble correctement paramétré ...      \r\n"
        "      Le message de test a été envoyé à " +
        destinataire + ".      ");
  else
    Interface().Message(Test_Erreur(resultat));
}
