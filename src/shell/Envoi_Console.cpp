#include "shell/Envoi_Console.h"

#include "certtools/Index_Certificats.h"
#include "hprim/Entete_Hprim.h"
#include "shell/Deroulement_Envoi.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <exception>

namespace {

class Envoi_Console : private Deroulement_Interface {
 public:
  explicit Envoi_Console(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

  int Execute() {
    // One set of settings for the whole run, read once.
    const Options_Instantane reglages;
    try {
      // The command first: a data folder that cannot be had is then an ending of the command.
      const bool suite = deroulement_.Commande_Prend(arguments_);
      Dossiers_Force(Dossier_Certificats());
      Compte_Charge(deroulement_.Compte);
      if (suite && !deroulement_.Fichier_Envoi().empty()) {
        Interface().Attente(Attente_Depart);
        deroulement_.Lance();
      }
    } catch (const std::exception& e) {
      // An error of the intake, or of a file of the data folder, is an ending of the run.
      deroulement_.Erreur_Termine();
      Interface().Message(e.what());
    }
    return Sortie_Code(deroulement_.Issue(), deroulement_.Destinataire().Envoi_Resultat,
                       arguments_.empty());
  }

 private:
  std::string Adresse_Demande(const std::string& question) override {
    return Terminal_Demande(question);
  }

  // Nobody can fill the header; its sender's parameters are stored as the window stores them
  // when it closes unvalidated.
  std::optional<std::vector<std::string>> Entete_Demande(const std::string&) override {
    try {
      Expediteur_Sauve(Expediteur_Charge());
    } catch (const std::exception& e) {
      Interface().Message(e.what());
    }
    return std::nullopt;
  }

  bool Envoi_Lance() override {
    bool envoye = false;
    try {
      envoye = deroulement_.Destinataire().Courrier_Envoi(deroulement_.Compte, {});
    } catch (const std::exception& e) {
      Interface().Message(e.what());
    }
    Interface().Attente(Attente_Fermeture);
    return envoye;
  }

  // Nobody reads a caption.
  void Legende(const std::string&) override {}

  bool Reponse_Ecrit(const std::string& ligne) override {
    return deroulement_.Reponse_Ajoute(ligne);
  }

  void Avertit(const std::string& texte) override { Console_Ecrit(texte); }

  void Fin_Explique(const std::string& ligne, const std::string&) override { Console_Ecrit(ligne); }

  Deroulement_Envoi deroulement_{*this};
  std::vector<std::string> arguments_;
};

}  // namespace

int Console_Execute(const std::vector<std::string>& arguments) {
  return Envoi_Console(arguments).Execute();
}
