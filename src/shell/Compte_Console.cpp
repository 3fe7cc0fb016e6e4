#include "shell/Compte_Console.h"

#include "mail/Compte_Messagerie.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <exception>
#include <string>

namespace {

class Questionnaire {
 public:
  Questionnaire(std::istream& entree, std::ostream& questions)
      : entree_(entree), questions_(questions) {}

  // Asks for `valeur`, which an empty answer keeps; `secret`: the value is neither shown nor
  // echoed.
  void Demande(const std::string& question, std::string& valeur, bool secret = false) {
    std::string montre = secret ? (valeur.empty() ? "" : "enregistré") : valeur;
    questions_ << Texte_Utf8(question) << " [" << Texte_Utf8(montre) << "] " << std::flush;
    if (secret) Echo_Terminal(true);
    std::string ligne;
    const bool lue = static_cast<bool>(std::getline(entree_, ligne));
    if (secret) {
      Echo_Terminal(false);
      // The line end typed was not echoed.
      if (Entree_Terminal()) questions_ << '\n';
    }
    if (!lue) {
      questions_ << '\n';
      return;
    }
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    if (!ligne.empty()) valeur = Texte_Depuis_Utf8(ligne);
  }

  void Dit(const std::string& texte) { questions_ << Texte_Utf8(texte) << '\n' << std::flush; }

 private:
  std::istream& entree_;
  std::ostream& questions_;
};

}  // namespace

int Compte_Console(std::istream& entree, std::ostream& questions) {
  Questionnaire q(entree, questions);
  Compte_Messagerie compte;
  Reglages_Smtp reglages;
  try {
    Compte_Charge(compte);
    reglages = Reglages_Smtp_Lit();
  } catch (const std::exception& e) {
    q.Dit(e.what());
    return 1;
  }
  q.Dit("Compte de messagerie de " + Dossier_Donnees() +
        " (Entrée garde la valeur entre crochets).");
  q.Demande("Smtp :", compte.Smtp_Serveur);
  q.Demande("ID :", compte.Smtp_Utilisateur);
  q.Demande("EMail :", compte.Adresse);
  q.Demande("Port (vide : 25, 465 en SSL) :", reglages.Port);
  if (reglages.Securite.empty()) reglages.Securite = "Aucune";
  q.Demande("Sécurité (Aucune, STARTTLS ou SSL) :", reglages.Securite);
  q.Demande("Certificat AC (vide : les autorités du système) :", reglages.Autorites);
  q.Demande("Mot de passe (sert avec STARTTLS ou SSL) :", compte.Smtp_Passe, true);

  Smtp_Serveur serveur;
  std::string refus = Serveur_Reglages(compte, reglages, serveur).Reponse;
  if (refus.empty()) refus = Compte_Manque(compte);
  if (!refus.empty()) {
    q.Dit(refus + " Rien n'a été enregistré.");
    return 78;
  }
  try {
    Compte_Sauve(compte);
    Reglages_Smtp_Sauve(reglages);
  } catch (const std::exception& e) {
    q.Dit(e.what());
    return 1;
  }
  q.Dit("Compte enregistré : serveur " + Serveur_Texte(serveur) + ", expéditeur " + compte.Adresse +
        ".");
  return 0;
}
