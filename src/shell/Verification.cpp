/*
 * Runs the stages of a sending without sending, and reports each finding as a line that starts
 * with OK, ATTENTION or ÉCHEC and a TAB. Verification_Lance first gathers what several stages
 * share: the command, the correspondent's certificates in the index, the trust control and the
 * account. It then calls the stages in a fixed order, handing each the results of earlier ones.
 * They all write through one Constats, which keeps the code of the first failure as the exit
 * status, so the order of the calls decides which failure the caller sees.
 */
#include "shell/Verification.h"

#include "certtools/CPS_Aptitude.h"
#include "certtools/CPS_Execution.h"
#include "certtools/Confiance_Certificat.h"
#include "certtools/Index_Certificats.h"
#include "certtools/Signature_Laboratoire.h"
#include "certtools/Smime_Chiffre.h"
#include "directory/Telechargement_Liste.h"
#include "directory/TulmLdap1.h"
#include "mail/Compte_Messagerie.h"
#include "mail/Entetes.h"
#include "recipients/Form_Destinataire1.h"
#include "shell/Deroulement_Envoi.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QDateTime>
#include <QFileInfo>

#include <exception>
#include <memory>
#include <optional>

namespace {

// Collects the findings of one check: writes each at once and remembers the first failure. It
// holds the output function by reference, so that function must outlive it; a temporary given to
// the constructor would be gone by the first line.
class Constats {
 public:
  explicit Constats(const std::function<void(const std::string&)>& sortie) : sortie_(sortie) {}

  void Ok(const std::string& texte) { sortie_("OK\t" + texte); }
  void Attention(const std::string& texte) { sortie_("ATTENTION\t" + texte); }
  void Echec(int code, const std::string& texte) {
    sortie_("ÉCHEC\t" + texte);
    // Later failures are written but do not change the status: refused settings (78) followed by
    // an absent file to send (66) end the check with 78. The code 0 stands for no failure, so a
    // failure must not be given 0.
    if (!code_) code_ = code;
  }
  int Code() const { return code_; }

 private:
  const std::function<void(const std::string&)>& sortie_;
  int code_ = 0;
};

std::string Taille_Texte(qint64 octets) { return std::to_string(octets) + " octets"; }

// The data folder and the tool of the program folder.
void Installation_Verifie(Constats& c) {
  const std::string dossier = Dossier_Programme();
  const std::string donnees = Dossier_Donnees();
  const std::string nom =
      donnees == dossier
          ? "Dossier du programme " + dossier + " (dossier des données)"
          : "Dossier des données " + donnees + " (nommé par " + dossier + Fichier_Donnees_Nom + ")";
  const QFileInfo info(Chemin_Systeme(donnees));
  if (info.isDir() && info.isWritable())
    c.Ok(nom + " : accessible en écriture");
  else
    c.Echec(78, nom + " : impossible d'y écrire");
  const Resultat_Execution version = OpenSSL_Execute("version");
  // Only the first line of the output is quoted, since a line break would split the finding.
  // Without a line break, find_first_of gives npos and substr keeps the whole text.
  std::string texte = version.Sortie.substr(0, version.Sortie.find_first_of("\r\n"));
  // Both conditions are needed: a tool that ends with 0 but prints nothing is reported as not
  // running.
  if (version.Code == 0 && !texte.empty())
    c.Ok("Outil " + dossier + "openssl : " + texte);
  else
    c.Echec(78, "Outil " + dossier + "openssl : ne s'exécute pas");
}

// The settings; the server they give, when they are valid.
std::optional<Smtp_Serveur> Reglages_Verifie(Constats& c, const Compte_Messagerie& compte) {
  // Reglages_Refus fills both objects and gives the reason of a refusal, empty when there is none.
  // The signer is not used further here, as Laboratoire_Verifie opens the certificate itself.
  Smtp_Serveur serveur;
  Certificat_Laboratoire signataire;
  if (const std::string refus = Reglages_Refus(compte, serveur, signataire); !refus.empty()) {
    c.Echec(78, "Réglages : " + refus);
    // Having no server here is what makes Smtp_Verifie skip its conversation instead of trying
    // settings already refused.
    return std::nullopt;
  }
  c.Ok("Réglages : serveur SMTP " + Serveur_Texte(serveur) +
       (serveur.Fichier_AC.empty() ? "" : ", autorités " + serveur.Fichier_AC) + ", chiffre " +
       Chiffre_Reglage() + ", annuaire " + Reglage_Lit("Ldap Serveur", "annuaire.gip-cps.fr") +
       ":" + std::to_string(Reglage_Port("Ldap Port", 389)));
  return serveur;
}

// The laboratory's certificate, when "Certificat Laboratoire" names one, and what it serves
// for; a wrong one has failed the settings' line already when a sending needs it.
void Laboratoire_Verifie(Constats& c, const Compte_Messagerie& compte, std::int64_t maintenant) {
  bool valable = false;
  const bool signe = Oui_Non_Lit(Reglage_Lit("Smime Signature", "Non"), valable);
  const bool client = Oui_Non_Lit(Reglage_Lit("Smtp Certificat Client", "Non"), valable);
  const std::string reglage = Reglage_Lit("Certificat Laboratoire", "");
  if (reglage.empty()) {
    c.Ok(
        "Laboratoire : aucun certificat (réglage \"Certificat Laboratoire\" vide), "
        "résultats non signés");
    return;
  }
  Certificat_Laboratoire laboratoire;
  if (const std::string refus = Laboratoire_Ouvre(reglage, compte.Laboratoire_Passe, laboratoire);
      !refus.empty()) {
    // The same refusal weighs differently by use. With signing or the client certificate turned
    // on, a sending needs the file and the check fails with 78; with both off it is a warning and
    // the status stays as it was.
    if (signe || client)
      c.Echec(78, refus);
    else
      c.Attention(refus);
    return;
  }
  // Fitness is told for both uses, whether or not they are turned on, so the line also shows if
  // the certificate could serve before a setting is changed. An unfit use appears in the text only
  // and does not alter the exit status here.
  const auto aptitude = [](const std::string& refus) {
    return refus.empty() ? std::string("apte") : "inapte, " + refus;
  };
  std::string adresse;
  // An address that cannot be parsed leaves the text empty, and the line about the certificate is
  // still written. The account has its own line.
  try {
    adresse = Boite_Analyse(compte.Adresse).Adresse;
  } catch (const std::invalid_argument&) {
  }
  const std::string texte =
      "Laboratoire : certificat " + Chemin_Reglage(reglage) + ", \"" + laboratoire.Sujet() +
      "\", émis par \"" + laboratoire.Emetteur() + "\", valable jusqu'au " +
      Date_Texte(laboratoire.Fin()) +
      " ; signature : " + aptitude(laboratoire.Signature_Refus(adresse, maintenant)) +
      " ; client TLS : " + aptitude(laboratoire.Client_Refus(maintenant)) + " ; résultats " +
      (signe ? "signés" : "non signés (\"Smime Signature\" Non)") +
      (client ? ", présenté au serveur SMTP" : "");
  // A notice turns the whole line into a warning, with the notice added at its end; the
  // certificate is reported once either way.
  if (const std::string preavis = Laboratoire_Preavis(laboratoire, maintenant); !preavis.empty())
    c.Attention(texte + " ; " + preavis);
  else
    c.Ok(texte);
}

// The keys written twice in the option file: only the first line of each is read.
void Repetitions_Verifie(Constats& c) {
  const std::string fichier = Fichier_Options();
  const std::vector<std::string> lignes = Lignes_Lit(fichier);
  for (const Cle_Repetee& r : Cles_Repetees(fichier)) {
    std::string numeros;
    for (const std::size_t n : r.Lignes)
      numeros += (numeros.empty() ? "" : ", ") + std::to_string(n);
    c.Attention("Réglage \"" + r.Cle + "\" écrit " + std::to_string(r.Lignes.size()) +
                " fois dans TulmNimbra.ini (lignes " + numeros + ") : seule la ligne " +
                std::to_string(r.Lignes.front()) + " compte, \"" + lignes[r.Lignes.front() - 1] +
                "\"");
  }
}

// The authorities trusted for the recipients' certificates (`controle`: none when the setting
// is empty or wrong).
void Autorites_Verifie(Constats& c, const Controle_Confiance* controle) {
  const std::string fichier = Autorites_Fichier();
  if (fichier.empty()) {
    // Having no authorities is a choice the settings allow, so it is a warning and leaves the exit
    // status alone.
    c.Attention(
        "Autorités des destinataires : aucune (réglage \"Smime Autorites\" vide), les "
        "certificats des destinataires ne sont pas vérifiés auprès d'une autorité");
    return;
  }
  if (!controle) return;  // the settings' line has said why
  const Autorites_Etat& etat = controle->Autorites();
  c.Ok("Autorités des destinataires " + fichier + " : " + std::to_string(etat.Racines) +
       " racine(s), " + std::to_string(etat.Intermediaires) +
       " intermédiaire(s), la première expire le " + Date_Texte(etat.Fin) +
       (Reglage_Lit("Smime Revocation", "Oui") == "Non"
            ? ", listes de révocation non consultées (réglage \"Smime Revocation\")"
            : ""));
}

// The chain and the revocation state of a certificate judged by the check.
std::string Confiance_Texte(const Confiance_Certificat& confiance) {
  // A chain that was not verified adds nothing to the certificate's line. The revocation state is
  // therefore mentioned only beside a verified root.
  if (confiance.Chaine != Etat_Chaine::Verifiee) return {};
  std::string texte = ", émis sous " + confiance.Racine;
  if (confiance.Revocation == Etat_Revocation::Non_Revoque)
    texte += ", non révoqué (liste de " + confiance.Liste_Emetteur + ", prochaine mise à jour le " +
             Date_Texte(confiance.Liste_Suivante) + ")";
  else
    texte += ", révocation non vérifiée";
  return texte;
}

// The account, loaded beforehand (`lu`: why it could not be, else empty): true when it can
// send.
bool Compte_Verifie(Constats& c, const Compte_Messagerie& compte, const std::string& lu) {
  // The order goes from the broadest cause to the narrowest: no file, a file that could not be
  // loaded, then a value missing from a loaded account. The first one found is the only one
  // reported, and true is returned only when none applies.
  if (!Fichier_Existe(Dossier_Donnees() + "TulmCpsCp.ini")) {
    c.Echec(78, "Compte de messagerie : aucun (TulmCpsCp.ini absent)");
    return false;
  }
  if (!lu.empty()) {
    c.Echec(78, "Compte de messagerie : " + lu);
    return false;
  }
  if (const std::string manque = Compte_Manque(compte); !manque.empty()) {
    c.Echec(78, manque);
    return false;
  }
  // The line tells whether a password is stored, never the password itself.
  c.Ok("Compte de messagerie : serveur " + compte.Smtp_Serveur + ", utilisateur " +
       compte.Smtp_Utilisateur + ", expéditeur " + Boite_Analyse(compte.Adresse).Adresse +
       (compte.Smtp_Passe.empty() ? ", sans mot de passe" : ", mot de passe enregistré"));
  return true;
}

// The SMTP server, talked to as a sending would, up to RCPT TO for the correspondent.
void Smtp_Verifie(Constats& c, const std::optional<Smtp_Serveur>& serveur,
                  const Compte_Messagerie& compte, bool compte_pret, const std::string& adresse,
                  qint64 taille_message) {
  // A warning is enough here, because the account or the settings have already reported the
  // failure that prevents the conversation.
  if (!compte_pret || !serveur) {
    c.Attention("SMTP : non vérifié, le compte ou les réglages ne le permettent pas");
    return;
  }
  // Each step of the conversation becomes its own line. Code_Smtp turns the kind of failure into
  // an exit code, which counts only if no earlier stage has failed.
  for (const Smtp_Etape& etape :
       Smtp_Sonde(*serveur, Boite_Analyse(compte.Adresse).Adresse, adresse, taille_message)) {
    if (etape.Echec == Smtp_Echec::Aucun)
      c.Ok("SMTP " + etape.Texte);
    else
      c.Echec(Code_Smtp(etape.Echec), "SMTP " + etape.Texte);
  }
}

// The directory: its bind, and the search for the correspondent unless the index already has
// a fit certificate (`choisie`), its certificates judged as the sending judges them.
Annuaire_Etat Annuaire_Constate(Constats& c, const std::string& adresse, const Fiche_Jugee* choisie,
                                std::int64_t maintenant, const Controle_Confiance* controle) {
  // With a fit certificate in the index the address is passed empty, so the directory is contacted
  // but not searched for the correspondent.
  const Annuaire_Etat annuaire =
      Annuaire_Verifie(choisie ? std::string() : adresse, maintenant, controle);
  std::string sujet;
  std::int64_t fin = 0;
  // The summary succeeds only when there is a server certificate to read, so a connection without
  // one has no TLS line.
  if (Certificat_Resume(annuaire.Certificat_Serveur, sujet, fin))
    c.Ok("Annuaire " + annuaire.Serveur + " : TLS, certificat du serveur " + sujet +
         ", valable jusqu'au " + Date_Texte(fin));
  if (annuaire.Joint)
    c.Ok("Annuaire " + annuaire.Serveur + " : liaison anonyme acceptée");
  else if (choisie)
    c.Attention("Annuaire " + annuaire.Serveur + " : " + annuaire.Erreur +
                " (le correspondant a déjà un certificat utilisable dans l'index)");
  else
    c.Echec(annuaire.Hote_Inconnu ? 68 : 69,
            "Annuaire " + annuaire.Serveur + " : " + annuaire.Erreur);
  if (!annuaire.Ecartes.empty()) c.Attention(annuaire.Ecartes);
  return annuaire;
}

// The size bound of the message for the file to send, -1 without one. The certificate's size
// is that of the index's choice, else a certificate's usual size.
qint64 Taille_Envoi(const Commande_Lue& commande, const Fiche_Jugee* choisie) {
  // Stands in for the certificate's size in bytes while no certificate of the index is chosen, as
  // when it would come from the directory.
  constexpr qint64 Certificat_Courant = 4096;
  // The value -1 covers both the interactive mode and a file that is absent; Commande_Verifie
  // reports the absent file later.
  if (commande.Interactif || !Fichier_Existe(commande.Fichier_Envoi)) return -1;
  const qint64 certificat = choisie
                                ? QFileInfo(Chemin_Systeme(Dossier_Donnees() + "@Certificats" +
                                                           Separateur() + choisie->Fiche.Fichier))
                                      .size()
                                : Certificat_Courant;
  return Message_Taille_Maximale(QFileInfo(Chemin_Systeme(commande.Fichier_Envoi)).size(),
                                 certificat);
}

// The file to send and the correspondent of a command line.
void Commande_Verifie(Constats& c, const Commande_Lue& commande) {
  const std::string& fichier = commande.Fichier_Envoi;
  const QFileInfo info(Chemin_Systeme(fichier));
  if (Fichier_Existe(fichier) && info.isReadable())
    c.Ok("Fichier à envoyer " + fichier + " : " + Taille_Texte(info.size()));
  else
    c.Echec(66, "Fichier à envoyer " + fichier + " : absent ou illisible");
  // An empty address has two meanings. When a command file was read, its first line should have
  // held the address, and the check fails with 67. When the file to send was given directly, a
  // real run asks for the address, so it is only a warning.
  if (!commande.Correspondant.empty())
    c.Ok("Correspondant : " + commande.Correspondant);
  else if (commande.Commande_Lue)
    c.Echec(67, "Correspondant : la première ligne du fichier de commande est vide");
  else
    c.Attention("Correspondant : aucun fichier de commande ne le nomme, il sera demandé");
}

// A fit certificate for the correspondent, in the index or in the directory.
void Certificat_Verifie(Constats& c, const std::string& adresse,
                        const std::vector<Fiche_Jugee>& fiches, const Fiche_Jugee* choisie,
                        const Annuaire_Etat& annuaire) {
  // The index comes first, then the directory, as Annuaire_Constate searched the directory only
  // for want of a choice in the index.
  if (choisie) {
    c.Ok("Certificat de " + choisie->Fiche.Identite + " dans l'index (" + choisie->Fiche.Fichier +
         ") : valable jusqu'au " + Date_Texte(choisie->Aptitude.Fin) +
         Confiance_Texte(choisie->Aptitude.Confiance));
  } else if (annuaire.Aptes > 0) {
    c.Ok("Certificat dans l'annuaire : " + std::to_string(annuaire.Aptes) + " utilisable(s) sur " +
         std::to_string(annuaire.Certificats) + ", valable jusqu'au " + Date_Texte(annuaire.Fin));
  } else {
    // With nothing usable, each certificate found is listed with the reason it was refused, as a
    // warning, and a single failure closes the list. The status 67 gives way to an earlier one: a
    // directory that could not be reached has already set 68 or 69.
    for (const Fiche_Jugee& f : fiches)
      c.Attention("Certificat de " + f.Fiche.Identite + " dans l'index (" + f.Fiche.Fichier +
                  ") : " + Aptitude_Motif(f.Aptitude));
    for (const std::string& refus : annuaire.Refus)
      c.Attention("Certificat dans l'annuaire " + refus);
    c.Echec(67, "Certificat : aucun certificat utilisable pour " + adresse +
                    " (index : " + std::to_string(fiches.size()) +
                    ", annuaire : " + std::to_string(annuaire.Certificats) + ")");
  }
}

}  // namespace

int Verification_Lance(const std::vector<std::string>& arguments,
                       const std::function<void(const std::string&)>& sortie) {
  // No person answers during a check: the console's seam, whatever the display.
  const auto seam = Interface_Console();
  // Puts the console's seam in force for as long as this object lives. It is declared after the
  // seam, so it is destroyed first and the seam is still there when it ends.
  const Interface_En_Vigueur en_vigueur(seam.get());
  Constats c(sortie);
  // One reading of the clock serves all the judgements, so a certificate cannot be valid for one
  // line and expired for the next during a slow check.
  const std::int64_t maintenant = QDateTime::currentSecsSinceEpoch();

  Commande_Lue commande;
  std::string erreur_commande;
  try {
    commande = Commande_Lit(arguments);
  } catch (const std::exception& e) {
    // The error is kept, not reported yet: the installation, the account and the servers can be
    // checked without the command. It is written last with code 1, which becomes the status only
    // if nothing before it failed.
    erreur_commande = e.what();
  }
  const std::string& adresse = commande.Correspondant;
  // The lists fetched are not kept: the check changes no file.
  std::unique_ptr<Controle_Confiance> controle;
  // Settings of trust that are refused leave the control null. The functions below take a null
  // pointer for this case, and Autorites_Verifie then stays silent.
  if (Confiance_Refus().empty()) controle = Confiance_Reglee(Listes_Telechargement(), false);
  // The index's fit certificate makes the directory a fallback only.
  std::vector<Fiche_Jugee> fiches;
  // Judged before any line is written, because the choice made here gives the size announced to
  // the SMTP server and decides whether the directory is searched. Without an address the list
  // stays empty.
  if (!adresse.empty()) fiches = Fiches_Juge(Index_Cherche(adresse), maintenant, controle.get());
  const Fiche_Jugee* choisie = Fiche_Choisit(fiches);

  Compte_Messagerie compte;
  std::string compte_lu;
  // Loaded ahead of the stages because the settings and the laboratory's certificate are checked
  // with it. Compte_Verifie reports a loading error in its turn.
  try {
    Compte_Charge(compte);
  } catch (const std::exception& e) {
    compte_lu = e.what();
  }

  Installation_Verifie(c);
  const std::optional<Smtp_Serveur> serveur = Reglages_Verifie(c, compte);
  Laboratoire_Verifie(c, compte, maintenant);
  Repetitions_Verifie(c);
  Autorites_Verifie(c, controle.get());
  // Compte_Verifie is called among the arguments, so its line is written before those of the SMTP
  // conversation, and its result tells whether that conversation takes place. A command that could
  // not be read gives no file to measure, hence -1.
  Smtp_Verifie(c, serveur, compte, Compte_Verifie(c, compte, compte_lu), adresse,
               erreur_commande.empty() ? Taille_Envoi(commande, choisie) : -1);
  const Annuaire_Etat annuaire = Annuaire_Constate(c, adresse, choisie, maintenant, controle.get());
  if (!erreur_commande.empty()) {
    // The file, the correspondent and the certificate are left out when the command could not be
    // read. The interactive mode has none of them either, so both cases skip the last two stages.
    c.Echec(1, "Fichier de commande : " + erreur_commande);
  } else if (!commande.Interactif) {
    Commande_Verifie(c, commande);
    if (!adresse.empty()) Certificat_Verifie(c, adresse, fiches, choisie, annuaire);
  }
  // Stays 0 when the findings are only OK and ATTENTION lines.
  return c.Code();
}
