#include "shell/Deroulement_Envoi.h"

#include "addressbook/Carnet_Lignes.h"
#include "certtools/Index_Certificats.h"
#include "certtools/Smime_Chiffre.h"
#include "directory/TulmLdap1.h"
#include "mail/Entetes.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QDateTime>

namespace {

// A chosen certificate that ends within this many seconds is announced.
constexpr std::int64_t Preavis_Expiration = 30 * 24 * 3600;

// The folder part of a path: everything up to and including its last separator.
std::string Dossier_De(const std::string& chemin) {
  const auto p = chemin.find_last_of(Separateur());
  return p == std::string::npos ? std::string() : chemin.substr(0, p + 1);
}

// The date and time of now as the French defaults write them, dd/mm/yyyy hh:nn:ss, without the
// time part at exactly midnight.
std::string Horodatage() {
  const QDateTime maintenant = QDateTime::currentDateTime();
  const QTime heure = maintenant.time();
  QString texte = maintenant.date().toString(QStringLiteral("dd/MM/yyyy"));
  if (heure.hour() || heure.minute() || heure.second() || heure.msec())
    texte += ' ' + heure.toString(QStringLiteral("hh:mm:ss"));
  return Texte_Ansi(texte);
}

}  // namespace

Deroulement_Envoi::Deroulement_Envoi(Deroulement_Interface& ui) : ui_(ui) {}

bool Deroulement_Envoi::Commande_Prend(const std::vector<std::string>& arguments) {
  tampons_.Fichier_Envoi.clear();
  correspondant_.clear();
  interactif_ = arguments.empty() || arguments.front().empty();
  if (interactif_) return true;
  std::string ligne;
  for (const auto& a : arguments) ligne += (ligne.empty() ? "" : " ") + a;
  ligne = Chemin_Absolu(ligne);
  tampons_.Fichier_Envoi = ligne;
  dossier_commande_ = Dossier_De(ligne);
  if (ligne.substr(dossier_commande_.size()) == "TulmCommande.txt" && Fichier_Existe(ligne)) {
    const auto commande = Lignes_Lit(ligne);
    if (commande.size() >= 2) {
      correspondant_ = commande[0];
      tampons_.Fichier_Envoi = Chemin_Absolu(commande[1]);
    }
  }
  if (Fichier_Existe(tampons_.Fichier_Envoi)) return true;
  if (!ui_.Reponse_Ecrit("Fichier à envoyer non trouvé."))
    Interface().Message("    Fichier à envoyer non trouvé ...    ");
  Termine(Issue_Envoi::Fichier_Absent);
  return false;
}

Issue_Envoi Deroulement_Envoi::Termine(Issue_Envoi issue, bool gardee) {
  issue_ = issue;
  gardee_ = gardee;
  return issue;
}

Issue_Envoi Deroulement_Envoi::Lance() {
  TForm_Destinataire& destinataire = destinataire_;
  tampons_.ListBox1.clear();
  tampons_.IdMsg_AttacherSend.clear();
  tampons_.RichEdit1.clear();
  choisi_.reset();

  const std::string chiffre = Chiffre_Reglage();
  destinataire.Chiffre = Chiffre_Option(chiffre);
  if (destinataire.Chiffre.empty()) {
    ui_.Reponse_Ecrit("Erreur dans l'envoi du fichier.");
    Interface().Message("Valeur inconnue du réglage Smime Chiffre : \"" + chiffre +
                        "\" (3DES, AES128, AES192 ou AES256).");
    return Termine(Issue_Envoi::Reglage_Errone);
  }

  const std::string expediteur = Opt_Charge(Fichier_Options(), "HPrim NomExp");
  const std::string horodatage =
      Caractere_Remplace(Caractere_Remplace(Horodatage(), ':', '-'), '/', '-');
  destinataire.Edit2 = "HNET.1/MSG/" + expediteur + " - " + horodatage;
  destinataire.Message_Ident = Message_Id_Cree(Compte.Adresse);

  const std::string adresse = correspondant_.empty()
                                  ? ui_.Adresse_Demande("Adresse Mail de votre correspondant ?")
                                  : correspondant_;
  if (adresse.empty()) {
    if (!ui_.Reponse_Ecrit("Aucun correspondant n'a été indiqué."))
      Interface().Message("   Aucun correspondant n'a été indiqué ...    ");
    return Termine(Issue_Envoi::Sans_Correspondant);
  }

  ui_.Legende("Recherche dans votre annuaire perso ...");
  if (correspondant_.empty()) Interface().Attente(1000);
  const std::int64_t maintenant = QDateTime::currentSecsSinceEpoch();
  std::vector<Fiche_Jugee> fiches = Fiches_Juge(Index_Cherche(adresse), maintenant);
  // An unknown address, or a renewed card: the directory publishes the new certificates.
  if (!Fiche_Choisit(fiches)) {
    const Issue_Envoi issue = Annuaire_Cherche(adresse);
    if (issue != Issue_Envoi::En_Cours) {
      if (!fiches.empty()) Refus_Montre(adresse, fiches);
      return Termine(issue);
    }
    fiches = Fiches_Juge(Index_Cherche(adresse), maintenant);
  }

  // Every record carrying the address enters the book, fit or not.
  destinataire.Dest_Mail.clear();
  for (const Fiche_Jugee& f : fiches) Carnet_Enregistre(f.Fiche.Identite + "#" + f.Fiche.Adresse);
  if (fiches.empty()) return Termine(Issue_Envoi::Sans_Certificat, true);
  const Fiche_Jugee* choisie = Fiche_Choisit(fiches);
  if (!choisie) {
    ui_.Legende("Le certificat n'a pas été trouvé ...");
    ui_.Reponse_Ecrit("Le certificat n'a pas été trouvé.");
    Refus_Montre(adresse, fiches);
    return Termine(Issue_Envoi::Sans_Certificat);
  }
  choisi_ = *choisie;
  destinataire.Dest_Mail = choisi_->Fiche.Adresse;
  destinataire.Dest_Identite = choisi_->Fiche.Identite;
  destinataire.Dest_Certificat = choisi_->Fiche.Fichier;
  if (choisi_->Aptitude.Fin - maintenant <= Preavis_Expiration)
    ui_.Avertit("Le certificat de " + destinataire.Dest_Identite + " expire le " +
                Date_Texte(choisi_->Aptitude.Fin) + ".");

  std::string interrupteur = Opt_Charge(Fichier_Options(), "HPrim Entete");
  if (interrupteur.empty()) interrupteur = "Non";
  std::vector<std::string> entete;
  if (interrupteur == "Oui") {
    auto lignes = ui_.Entete_Demande(destinataire.Dest_Identite);
    if (!lignes) return Termine(Issue_Envoi::Abandonne, true);
    entete = std::move(*lignes);
  }
  Corps_Ecrit(entete);

  if (ui_.Envoi_Lance()) {
    if (!ui_.Reponse_Ecrit("Le Fichier a été envoyé avec succès à " + destinataire.Dest_Identite))
      Interface().Message("    Le Fichier a été envoyé avec succès à " +
                          destinataire.Dest_Identite + "    ");
    return Termine(Issue_Envoi::Envoye);
  }
  ui_.Reponse_Ecrit("Erreur dans l'envoi du fichier.");
  if (correspondant_.empty()) Interface().Attente(2000);
  return Termine(Issue_Envoi::Non_Envoye);
}

// The directory search for an address the index does not know; En_Cours when certificates were
// found and indexed, else how the run ends (its lines written).
Issue_Envoi Deroulement_Envoi::Annuaire_Cherche(const std::string& adresse) {
  ui_.Legende("Recherche dans l'annuaire du GIP-CPS ...");
  TForm_Ldap annuaire;
  annuaire.Log = [this](const std::string& ligne) { return ui_.Reponse_Ecrit(ligne); };
  annuaire.Edit3 = adresse;
  annuaire.Edit3Click();
  annuaire.Button1Click();
  if (annuaire.Certificats_Trouves < 1) {
    ui_.Legende("Le certificat n'a pas été trouvé ...");
    ui_.Reponse_Ecrit("Le certificat n'a pas été trouvé.");
    switch (annuaire.Issue) {
      case Issue_Annuaire::Injoignable:
        return Issue_Envoi::Annuaire_Injoignable;
      case Issue_Annuaire::Aucun_Resultat:
        return Issue_Envoi::Personne_Trouvee;
      default:
        return Issue_Envoi::Sans_Certificat;
    }
  }
  ui_.Legende("Le certificat a été trouvé ...");
  destinataire_.Certificats_Charge();
  return Issue_Envoi::En_Cours;
}

// Names the address and, for each of its records, why its certificate was set aside.
void Deroulement_Envoi::Refus_Montre(const std::string& adresse,
                                     const std::vector<Fiche_Jugee>& fiches) {
  std::string texte = "Aucun certificat utilisable pour " + adresse + " :";
  for (const Fiche_Jugee& f : fiches)
    texte += "\n" + f.Fiche.Identite + " (" + f.Fiche.Fichier + ") : " + Aptitude_Motif(f.Aptitude);
  Interface().Message(texte);
}

void Deroulement_Envoi::Corps_Ecrit(const std::vector<std::string>& entete) {
  std::vector<std::string> lignes = entete;
  for (const char* l :
       {"", "**** Message envoyé par Tulm-Nimbra ****", "",
        "[Tulm-Nimbra] Veuillez trouver en piece jointe le fichier Hprim Net ...", ""})
    lignes.push_back(l);
  tampons_.RichEdit1 = Lignes_Joint(lignes);
}
