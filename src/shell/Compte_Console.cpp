#include "shell/Compte_Console.h"

#include "mail/Compte_Messagerie.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <string>

namespace {

// An escape sequence typed into an answer would be stored, then replayed on the terminal.
bool Controle_Contient(const std::string& utf8) {
  const QString texte = QString::fromUtf8(utf8);
  return std::any_of(texte.begin(), texte.end(),
                     [](QChar c) { return c.category() == QChar::Other_Control; });
}

class Questionnaire {
 public:
  Questionnaire(std::istream& entree, std::ostream& questions)
      : entree_(entree), questions_(questions) {}

  // Asks for `valeur`, which an empty answer keeps; `secret`: the value is neither shown nor
  // echoed. An answer holding a control character is asked again on a terminal. False when the
  // questions end here: the input ended, or such an answer came through a pipe (Code() says
  // which).
  bool Demande(const std::string& question, std::string& valeur, bool secret = false) {
    for (std::string ligne;;) {
      if (!Ligne_Lit(question, secret ? (valeur.empty() ? "" : "enregistré") : valeur, secret,
                     ligne)) {
        Dit("Fin de l'entrée avant la dernière réponse : rien n'a été enregistré.");
        code_ = 1;
        return false;
      }
      if (!Controle_Contient(ligne)) {
        if (!ligne.empty()) valeur = Texte_Depuis_Utf8(ligne);
        return true;
      }
      const std::string refus = "Réponse à \"" + question +
                                "\" refusée : elle contient un caractère de contrôle (Échap, "
                                "tabulation...).";
      if (!Entree_Terminal()) {
        Dit(refus + " Rien n'a été enregistré.");
        code_ = 78;
        return false;
      }
      Dit(refus + " Tapez-la de nouveau.");
    }
  }

  void Dit(const std::string& texte) { questions_ << Texte_Utf8(texte) << '\n' << std::flush; }

  int Code() const { return code_; }

 private:
  // Writes the question and the value it keeps, then reads one line (UTF-8, its CR dropped),
  // without echo when `muet`; false at the end of the input. The echo goes off before the
  // question shows, so that an answer typed as soon as it shows is never echoed.
  bool Ligne_Lit(const std::string& question, const std::string& montre, bool muet,
                 std::string& ligne) {
    if (muet) Echo_Terminal(true);
    questions_ << Texte_Utf8(question) << " [" << Texte_Utf8(Texte_Imprimable(montre)) << "] "
               << std::flush;
    const bool lue = static_cast<bool>(std::getline(entree_, ligne));
    if (muet) Echo_Terminal(false);
    // The line end typed was not echoed, and none ends the input.
    if ((muet && Entree_Terminal()) || !lue) questions_ << '\n';
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    return lue;
  }

  std::istream& entree_;
  std::ostream& questions_;
  int code_ = 0;
};

// Asks every field and setting; false when the questions ended before the last answer.
bool Reponses_Lit(Questionnaire& q, Compte_Messagerie& compte, Reglages_Smtp& reglages) {
  const Terminal_Garde garde("\nInterrompu : rien n'a été enregistré.\n");
  if (reglages.Securite.empty()) reglages.Securite = "Aucune";
  return q.Demande("Smtp :", compte.Smtp_Serveur) && q.Demande("ID :", compte.Smtp_Utilisateur) &&
         q.Demande("EMail :", compte.Adresse) &&
         q.Demande("Port (vide : 25, 465 en SSL) :", reglages.Port) &&
         q.Demande("Sécurité (Aucune, STARTTLS ou SSL) :", reglages.Securite) &&
         q.Demande("Certificat AC (vide : les autorités du système) :", reglages.Autorites) &&
         q.Demande("Mot de passe (sert avec STARTTLS ou SSL) :", compte.Smtp_Passe, true) &&
         q.Demande("Certificat du laboratoire, fichier PKCS#12 (vide : aucun) :",
                   reglages.Laboratoire) &&
         (reglages.Laboratoire.empty() ||
          q.Demande("Mot de passe du certificat du laboratoire :", compte.Laboratoire_Passe, true));
}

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
  if (!Reponses_Lit(q, compte, reglages)) return q.Code();

  Smtp_Serveur serveur;
  std::string refus = Serveur_Reglages(compte, reglages, serveur).Reponse;
  if (refus.empty()) refus = Laboratoire_Refus(compte, reglages);
  if (refus.empty()) refus = Compte_Manque(compte);
  if (!refus.empty()) {
    q.Dit(refus + " Rien n'a été enregistré.");
    return 78;
  }
  try {
    Compte_Sauve(compte, reglages);
  } catch (const std::exception& e) {
    q.Dit(e.what());
    return 1;
  }
  q.Dit("Compte enregistré : serveur " + Serveur_Texte(serveur) + ", expéditeur " + compte.Adresse +
        ".");
  return 0;
}
