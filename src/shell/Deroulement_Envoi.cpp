/*
 * Carries a file named on the command line through to a sent message, with a response line, a
 * journal line and an exit status. Commande_Prend must come first: it resets the run, keeps the
 * correspondent and the file, and starts the clock. Lance then checks the settings and runs the
 * steps in order until one gives something other than En_Cours. An ending writes its response line
 * first, then goes through Termine, which fixes the outcome and has the journal built from the
 * members filled so far. tampons_, destinataire_ and choisi_ hand results from one step to the
 * next.
 */
#include "shell/Deroulement_Envoi.h"

#include "addressbook/Carnet_Lignes.h"
#include "certtools/CPS_Smime.h"
#include "certtools/Empreinte.h"
#include "certtools/Index_Certificats.h"
#include "certtools/Smime_Chiffre.h"
#include "directory/Annuaire_Securite.h"
#include "directory/Telechargement_Liste.h"
#include "directory/TulmLdap1.h"
#include "mail/Entetes.h"
#include "shell/Journal_Envoi.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Options.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

namespace {

// The folder part of a path: everything up to and including its last separator.
std::string Dossier_De(const std::string& chemin) {
  const auto p = chemin.find_last_of(Separateur());
  // p is an index and substr wants a length, hence p + 1: with '/' as separator, "/a/b.txt" has p
  // = 2 and gives "/a/". A bare file name gives an empty folder.
  return p == std::string::npos ? std::string() : chemin.substr(0, p + 1);
}

// The date and time of now as the French defaults write them, dd/mm/yyyy hh:nn:ss, without the
// time part at exactly midnight.
std::string Horodatage() {
  // The clock is read once, so the date and the time cannot fall on two sides of midnight.
  const QDateTime maintenant = QDateTime::currentDateTime();
  const QTime heure = maintenant.time();
  QString texte = maintenant.date().toString(QStringLiteral("dd/MM/yyyy"));
  // Milliseconds count in the test though they are not written: half a second past midnight still
  // gives "00:00:00", and the time part goes missing for a single millisecond of the day.
  if (heure.hour() || heure.minute() || heure.second() || heure.msec())
    texte += ' ' + heure.toString(QStringLiteral("hh:mm:ss"));
  return Texte_Ansi(texte);
}

// Qt writes a local time in ISO form without its offset. Fixing the instant to the offset it
// already has keeps the same clock time and adds the offset: 14:30:00 at 7200 seconds ends in
// "T14:30:00+02:00".
std::string Date_Iso(const QDateTime& instant) {
  return Texte_Ansi(instant.toOffsetFromUtc(instant.offsetFromUtc()).toString(Qt::ISODate));
}

}  // namespace

std::string Issue_Nom(Issue_Envoi issue) {
  // There is no default on purpose of the check it allows: a compiler can warn when a new
  // enumerator has no word here. A value outside the enumeration falls through to the empty
  // string.
  switch (issue) {
    case Issue_Envoi::En_Cours:
      return "En_Cours";
    case Issue_Envoi::Envoye:
      return "Envoye";
    case Issue_Envoi::Fichier_Absent:
      return "Fichier_Absent";
    case Issue_Envoi::Sans_Correspondant:
      return "Sans_Correspondant";
    case Issue_Envoi::Annuaire_Injoignable:
      return "Annuaire_Injoignable";
    case Issue_Envoi::Annuaire_Inconnu:
      return "Annuaire_Inconnu";
    case Issue_Envoi::Aucun_Medecin:
      return "Aucun_Medecin";
    case Issue_Envoi::Sans_Certificat:
      return "Sans_Certificat";
    case Issue_Envoi::Non_Envoye:
      return "Non_Envoye";
    case Issue_Envoi::Abandonne:
      return "Abandonne";
    case Issue_Envoi::Reglage_Errone:
      return "Reglage_Errone";
    case Issue_Envoi::Erreur:
      return "Erreur";
  }
  return {};
}

int Sortie_Code(Issue_Envoi issue, const Smtp_Resultat& envoi, bool interactif) {
  // This comes before the outcome is looked at, so an interactive run gives 0 even after a failed
  // sending.
  if (interactif) return 0;
  switch (issue) {
    case Issue_Envoi::Envoye:
      return 0;
    case Issue_Envoi::Fichier_Absent:
      return 66;
    case Issue_Envoi::Sans_Correspondant:
    case Issue_Envoi::Aucun_Medecin:
    case Issue_Envoi::Sans_Certificat:
      return 67;
    case Issue_Envoi::Annuaire_Inconnu:
      return 68;
    case Issue_Envoi::Annuaire_Injoignable:
      return 69;
    case Issue_Envoi::Reglage_Errone:
      return 78;
    case Issue_Envoi::Non_Envoye:
      // Without a reply the sending stopped before SMTP (the encryption, a message box).
      if (envoi.Echec == Smtp_Echec::Configuration && envoi.Reponse.empty()) return 1;
      // A configuration failure that does carry a reply gets here and gives 78; the same failure
      // with an empty reply gave 1 above.
      return Code_Smtp(envoi.Echec);
    // En_Cours, Abandonne and Erreur end up here, so a run that never reached an ending does not
    // pass for a success.
    default:
      return 1;
  }
}

int Code_Smtp(Smtp_Echec echec) {
  switch (echec) {
    case Smtp_Echec::Temporaire:
      return 75;
    case Smtp_Echec::Permanent:
      return 76;
    case Smtp_Echec::Securite:
      return 77;
    case Smtp_Echec::Configuration:
      return 78;
    case Smtp_Echec::Hote_Inconnu:
      return 68;
    // No SMTP failure still gives 1, not 0: Sortie_Code calls this for a sending that did not
    // succeed, whatever the SMTP result says.
    case Smtp_Echec::Aucun:
      break;
  }
  return 1;
}

// Only a reference is kept, so the interface must outlive this object.
Deroulement_Envoi::Deroulement_Envoi(Deroulement_Interface& ui) : ui_(ui) {}

Commande_Lue Commande_Lit(const std::vector<std::string>& arguments) {
  Commande_Lue commande;
  // The first parameter alone decides: an empty one followed by a file name is still an
  // interactive run.
  commande.Interactif = arguments.empty() || arguments.front().empty();
  if (commande.Interactif) return commande;
  std::string ligne;
  // Joining puts back together a path that the shell split at its blanks: "/tmp/mon" and
  // "fichier.txt" become "/tmp/mon fichier.txt". The parameters therefore name one file, not
  // several.
  for (const auto& a : arguments) ligne += (ligne.empty() ? "" : " ") + a;
  // Made absolute before the folder is cut off, so that a file given by its bare name still has a
  // folder, the one where the response file goes.
  ligne = Chemin_Absolu(ligne);
  // The path itself is the file to send by default; a command file read below replaces it, and one
  // that is too short leaves it in place.
  commande.Fichier_Envoi = ligne;
  commande.Dossier_Commande = Dossier_De(ligne);
  // What follows the folder is the whole file name, compared exactly: "MonTulmCommande.txt" or a
  // different case is an ordinary file to send.
  if (ligne.substr(commande.Dossier_Commande.size()) == "TulmCommande.txt" && Fichier_Existe(ligne))
    Commande_Fichier_Lit(Fichier_Lit(ligne), commande);
  return commande;
}

bool Commande_Fichier_Lit(const std::string& texte, Commande_Lue& commande) {
  const auto lignes = Lignes_Coupe(texte);
  // The count is checked before anything is assigned, which keeps `commande` unchanged on failure.
  // Lines after the second are ignored, and an empty first line is accepted: the correspondent is
  // then empty, as if no command file had named one.
  if (lignes.size() < 2) return false;
  commande.Commande_Lue = true;
  commande.Correspondant = lignes[0];
  // Chemin_Absolu receives the line alone, not the command file's folder, so a relative path here
  // is not tied to that folder.
  commande.Fichier_Envoi = Chemin_Absolu(lignes[1]);
  return true;
}

bool Deroulement_Envoi::Commande_Prend(const std::vector<std::string>& arguments) {
  tampons_.Fichier_Envoi.clear();
  correspondant_.clear();
  reponse_.clear();
  issue_ = Issue_Envoi::En_Cours;
  // The journal's duration runs from here, so it includes the time between the intake and Lance.
  duree_.start();
  const Commande_Lue commande = Commande_Lit(arguments);
  interactif_ = commande.Interactif;
  // True does not promise a file here: Fichier_Envoi stays empty, and the caller has Interactif()
  // to tell the two cases apart.
  if (interactif_) return true;
  tampons_.Fichier_Envoi = commande.Fichier_Envoi;
  correspondant_ = commande.Correspondant;
  dossier_commande_ = commande.Dossier_Commande;
  // What a run killed while it sent left in clear.
  Clairs_Orphelins_Efface();
  if (Fichier_Existe(tampons_.Fichier_Envoi)) return true;
  // The result of Reponse picks the channel: when the response file took the line, the path goes
  // to Fin_Explique without a box; otherwise a message box tells the person.
  if (Reponse("Fichier à envoyer non trouvé."))
    ui_.Fin_Explique("Fichier à envoyer non trouvé : " + tampons_.Fichier_Envoi, "");
  else
    Interface().Message("    Fichier à envoyer non trouvé ...    ");
  Termine(Issue_Envoi::Fichier_Absent);
  return false;
}

Issue_Envoi Deroulement_Envoi::Termine(Issue_Envoi issue, bool gardee) {
  // The outcome is stored before the journal is written because Journal_Forme reads issue_. For
  // the same reason the response line must be given before Termine is called. The outcome is
  // handed back so that a step can end with "return Termine(...)".
  issue_ = issue;
  gardee_ = gardee;
  Journal_Note();
  return issue;
}

void Deroulement_Envoi::Avertit(const std::string& texte) {
  // Two notices "a" and "b" are kept as "a ; b", so the single journal line holds both.
  avis_ += (avis_.empty() ? "" : " ; ") + texte;
  ui_.Avertit(texte);
}

bool Deroulement_Envoi::Reponse(const std::string& ligne) {
  // Kept before it is written: the journal then has the line even when no response file is active
  // or when writing it throws.
  reponse_ = ligne;
  return ui_.Reponse_Ecrit(ligne);
}

bool Deroulement_Envoi::Reponse_Ajoute(const std::string& ligne) const {
  // The test is on the command file's correspondent, not on adresse_: an address typed by a person
  // does not start a response file.
  if (correspondant_.empty()) return false;
  // The calling program's file: it stays whatever the caller made it.
  Ligne_Ajoute(dossier_commande_ + Separateur() + "TulmReponse.txt", Texte_Imprimable(ligne),
               "\r\n", Genre_Fichier::Quelconque);
  return true;
}

void Deroulement_Envoi::Erreur_Termine() {
  // An issue other than En_Cours means that Termine already wrote the journal line; an error that
  // comes later must not add a second one or change the outcome.
  if (interactif_ || issue_ != Issue_Envoi::En_Cours) return;
  // The line first: the journal may be what failed.
  try {
    Reponse("Erreur dans l'envoi du fichier.");
  } catch (const std::exception&) {
    // A response file that cannot be written must not keep the run from being ended and noted: the
    // sentence goes to the journal all the same.
    reponse_ = "Erreur dans l'envoi du fichier.";
  }
  Termine(Issue_Envoi::Erreur);
}

void Deroulement_Envoi::Journal_Note() {
  // The journal is for runs with a file to send; without one there is nothing to note.
  if (interactif_ || tampons_.Fichier_Envoi.empty()) return;
  try {
    Journal_Ajoute(Journal_Forme());
  } catch (const std::exception& e) {
    // The settings read for the line: the journal stops nothing.
    Journal_Impossible(e.what());
  }
}

Journal_Ligne Deroulement_Envoi::Journal_Forme() const {
  Journal_Ligne ligne;
  ligne.Date = Date_Iso(QDateTime::currentDateTime());
  ligne.Issue = Issue_Nom(issue_);
  ligne.Reponse = reponse_;
  // adresse_ is still empty when the run ends before Correspondant_Obtient, for instance on a
  // wrong setting; the command file's correspondent is then the best known.
  ligne.Correspondant = adresse_.empty() ? correspondant_ : adresse_;
  // Without a chosen record, the certificate fields are left as Journal_Ligne sets them.
  if (choisi_) {
    ligne.Identite = choisi_->Fiche.Identite;
    ligne.Certificat = choisi_->Fiche.Fichier;
    ligne.Empreinte = choisi_->Aptitude.Empreinte;
    ligne.Fin_Certificat =
        Date_Iso(QDateTime::fromSecsSinceEpoch(choisi_->Aptitude.Fin, QTimeZone::utc()));
    const Confiance_Certificat& confiance = choisi_->Aptitude.Confiance;
    // Any state other than Verifiee is written as not verified, so a new state cannot read as a
    // success. The revocation below follows the same rule, and adds the list's date when the
    // certificate is not revoked.
    ligne.Chaine = confiance.Chaine == Etat_Chaine::Verifiee ? "verifiee" : "non verifiee";
    ligne.Revocation = confiance.Revocation == Etat_Revocation::Non_Revoque
                           ? "non revoque " + Date_Iso(QDateTime::fromSecsSinceEpoch(
                                                  confiance.Liste_Date, QTimeZone::utc()))
                           : "non verifiee";
  }
  ligne.Fichier = tampons_.Fichier_Envoi;
  // What the composition read, which is what went out; the file itself when it got no further.
  if (const Piece_Lue& lu = destinataire_.Fichier_Lu; !lu.Empreinte.empty()) {
    ligne.Taille = std::to_string(lu.Taille);
    ligne.Empreinte_Fichier = lu.Empreinte;
  } else if (Fichier_Existe(tampons_.Fichier_Envoi)) {
    // The composition read nothing, so the file is measured as it stands now. If it does not
    // exist, size and digest are left unset.
    ligne.Taille = std::to_string(QFileInfo(Chemin_Systeme(tampons_.Fichier_Envoi)).size());
    ligne.Empreinte_Fichier = Fichier_Empreinte(tampons_.Fichier_Envoi);
  }
  ligne.Chiffre = Chiffre_Reglage();
  // The server that decided: the directory when it ended the run, else the SMTP server.
  Smtp_Serveur serveur;
  if (!annuaire_.empty()) {
    ligne.Serveur = Serveur_Annuaire();
    ligne.Reponse_Serveur = annuaire_;
  } else {
    // An account that gives no valid server leaves the field unset instead of failing, since a
    // wrong SMTP setting is itself an ending to be noted.
    if (!Compte.Smtp_Serveur.empty() && Serveur_Compte(Compte, serveur))
      ligne.Serveur = Serveur_Texte(serveur);
    ligne.Reponse_Serveur = destinataire_.Envoi_Resultat.Reponse;
  }
  ligne.Message_Id = destinataire_.Message_Ident;
  ligne.Duree = std::to_string(duree_.elapsed());
  ligne.Signature = signataire_.Charge() ? "signe " + signataire_.Empreinte() : "non signe";
  ligne.Avertissement = avis_;
  return ligne;
}

namespace {

// The bare address of "EMail :", "" when it cannot be read (Compte_Manque says so).
std::string Adresse_Nue(const std::string& texte) {
  try {
    return Boite_Analyse(texte).Adresse;
  } catch (const std::invalid_argument&) {
    return {};
  }
}

}  // namespace

std::string Reglages_Refus(const Compte_Messagerie& compte, Smtp_Serveur& serveur,
                           Certificat_Laboratoire& signataire) {
  // The checks stop at the first refusal, so their order decides which sentence the person sees.
  // `signataire` and `serveur` may already be filled when a later check refuses: use them only
  // after an empty result.
  const std::string chiffre = Chiffre_Reglage();
  if (Chiffre_Option(chiffre).empty())
    return "Valeur inconnue du réglage Smime Chiffre : \"" + chiffre +
           "\" (3DES, AES128, AES192 ou AES256).";
  if (std::string refus = Signature_Reglage(compte.Laboratoire_Passe, Adresse_Nue(compte.Adresse),
                                            QDateTime::currentSecsSinceEpoch(), signataire);
      !refus.empty())
    return refus;
  if (const Smtp_Resultat reglage = Serveur_Compte(compte, serveur); !reglage)
    return reglage.Reponse;
  if (std::string refus = Confiance_Refus(); !refus.empty()) return refus;
  if (std::string refus = Annuaire_Refus(); !refus.empty()) return refus;
  // A negative delay marks a wrong setting; 0 passes.
  return Fenetres_Delai() < 0 ? Delai_Refus() : "";
}

// The laboratory's certificate near its end, when a sending uses it (to sign, or in the
// handshake).
void Deroulement_Envoi::Laboratoire_Avertit(const Smtp_Serveur& serveur) {
  const std::int64_t maintenant = QDateTime::currentSecsSinceEpoch();
  Certificat_Laboratoire client;
  // When results are signed the certificate is already loaded and serves for the notice. The file
  // is opened here only when the server settings name a client certificate and nothing is signed.
  if (!signataire_.Charge() && !serveur.Client_Certificat.empty())
    Laboratoire_Ouvre(Reglage_Lit("Certificat Laboratoire", ""), Compte.Laboratoire_Passe, client);
  const std::string preavis =
      Laboratoire_Preavis(signataire_.Charge() ? signataire_ : client, maintenant);
  if (!preavis.empty()) Avertit(preavis);
}

bool Deroulement_Envoi::Reglages_Verifie() {
  // Set before the check: an unknown value gives an empty option, but Reglages_Refus then stops
  // the run before anything is composed with it.
  destinataire_.Chiffre = Chiffre_Option(Chiffre_Reglage());
  Smtp_Serveur serveur;
  signataire_ = {};
  // Cleared together with signataire_, then set again only once every check has passed, so the
  // recipient never points to a certificate of a refused or earlier run.
  destinataire_.Signataire = nullptr;
  std::string refus = Reglages_Refus(Compte, serveur, signataire_);
  if (refus.empty()) refus = Compte_Manque(Compte);
  if (refus.empty()) {
    if (signataire_.Charge()) destinataire_.Signataire = &signataire_;
    Laboratoire_Avertit(serveur);
    return true;
  }
  // The response file and the journal get the general sentence; the exact reason goes to the
  // message box only.
  Reponse("Erreur dans l'envoi du fichier.");
  Interface().Message(refus);
  Termine(Issue_Envoi::Reglage_Errone);
  return false;
}

Issue_Envoi Deroulement_Envoi::Lance() {
  // One set of settings for the whole workflow, its journal line included.
  const Options_Instantane reglages;
  // The snapshot is declared outside the try, so it still lives while Erreur_Termine writes the
  // journal line in the handler.
  try {
    return Deroule();
  } catch (const std::exception&) {
    Erreur_Termine();
    throw;
  }
}

Issue_Envoi Deroulement_Envoi::Deroule() {
  // Cleared before the settings are checked, since a refusal there already writes a journal line,
  // which must not show the recipient or notices of an earlier run.
  Etat_Efface();
  if (!Reglages_Verifie()) return issue_;
  Message_Prepare();
  // Each step needs the one before: the address is what the recipient is searched by, and the
  // recipient's identity is what the header is asked for. The loop stops at the first ending, and
  // the sending is reached only when all three give En_Cours.
  for (auto etape : {&Deroulement_Envoi::Correspondant_Obtient,
                     &Deroulement_Envoi::Destinataire_Choisit, &Deroulement_Envoi::Corps_Prepare})
    if (const Issue_Envoi issue = (this->*etape)(); issue != Issue_Envoi::En_Cours) return issue;
  return Envoi_Rapporte();
}

void Deroulement_Envoi::Etat_Efface() {
  tampons_.ListBox1.clear();
  tampons_.IdMsg_AttacherSend.clear();
  tampons_.RichEdit1.clear();
  choisi_.reset();
  adresse_.clear();
  avis_.clear();
  // A leftover reason would make Journal_Forme name the directory as the server that decided.
  // issue_, reponse_ and the file to send are not touched here: they belong to Commande_Prend.
  annuaire_.clear();
  destinataire_.Envoi_Resultat = {};
  destinataire_.Fichier_Lu = {};
  destinataire_.Message_Ident.clear();
}

void Deroulement_Envoi::Message_Prepare() {
  const std::string expediteur = Opt_Charge(Fichier_Options(), "HPrim NomExp");
  // Colons and slashes become hyphens: 09:05:07 is written 09-05-07 in the subject, and dd/mm/yyyy
  // becomes dd-mm-yyyy.
  const std::string horodatage =
      Caractere_Remplace(Caractere_Remplace(Horodatage(), ':', '-'), '/', '-');
  destinataire_.Edit2 = "HNET.1/MSG/" + expediteur + " - " + horodatage;
  // Made before the first step, so the journal has the identifier even for a run that ends without
  // sending.
  destinataire_.Message_Ident = Message_Id_Cree(Compte.Adresse);
}

Issue_Envoi Deroulement_Envoi::Correspondant_Obtient() {
  adresse_ = correspondant_.empty() ? ui_.Adresse_Demande("Adresse Mail de votre correspondant ?")
                                    : correspondant_;
  if (!adresse_.empty()) return Issue_Envoi::En_Cours;
  // Reached only when the command file named no correspondent and the person gave no address.
  if (!Reponse("Aucun correspondant n'a été indiqué."))
    Interface().Message("   Aucun correspondant n'a été indiqué ...    ");
  return Termine(Issue_Envoi::Sans_Correspondant);
}

Issue_Envoi Deroulement_Envoi::Destinataire_Choisit() {
  ui_.Legende("Recherche dans votre annuaire perso ...");
  if (correspondant_.empty()) Interface().Attente(1000);
  // One instant serves both judgements and the expiry notice, so a certificate cannot change state
  // between them.
  const std::int64_t maintenant = QDateTime::currentSecsSinceEpoch();
  const std::unique_ptr<Controle_Confiance> controle =
      Confiance_Reglee(Listes_Telechargement(), true);
  std::vector<Fiche_Jugee> fiches =
      Fiches_Juge(Index_Cherche(adresse_), maintenant, controle.get());
  // An unknown address, or a renewed card: the directory publishes the new certificates.
  if (!Fiche_Choisit(fiches)) {
    const Issue_Envoi issue = Annuaire_Cherche(adresse_);
    if (issue != Issue_Envoi::En_Cours) {
      // These are the records judged before the directory was asked. They explain why known
      // certificates were set aside; with no record, Annuaire_Cherche has already given the
      // reason.
      if (!fiches.empty()) Refus_Montre(adresse_, fiches);
      return Termine(issue);
    }
    // The directory's finds are read back through the index and judged like the others, so a
    // certificate just found can still be refused.
    fiches = Fiches_Juge(Index_Cherche(adresse_), maintenant, controle.get());
  }

  // Every record carrying the address enters the book, fit or not.
  TForm_Destinataire& destinataire = destinataire_;
  destinataire.Dest_Mail.clear();
  for (const Fiche_Jugee& f : fiches) Carnet_Enregistre(f.Fiche.Identite + "#" + f.Fiche.Adresse);
  if (fiches.empty()) {
    if (Reponse("Le certificat n'a pas été trouvé."))
      ui_.Fin_Explique(
          "Aucun certificat de " + adresse_ + " dans l'index après la recherche dans l'annuaire.",
          "");
    // The second argument keeps the window open for this ending; the refusal of known records
    // below does not.
    return Termine(Issue_Envoi::Sans_Certificat, true);
  }
  const Fiche_Jugee* choisie = Fiche_Choisit(fiches);
  if (!choisie) {
    ui_.Legende("Le certificat n'a pas été trouvé ...");
    Reponse("Le certificat n'a pas été trouvé.");
    Refus_Montre(adresse_, fiches);
    return Termine(Issue_Envoi::Sans_Certificat);
  }
  // Copied, because `choisie` points into the local vector, while the journal and
  // Certificat_Choisi need the record after this step.
  choisi_ = *choisie;
  destinataire.Dest_Mail = choisi_->Fiche.Adresse;
  destinataire.Dest_Identite = choisi_->Fiche.Identite;
  destinataire.Dest_Certificat = choisi_->Fiche.Fichier;
  if (Expire_Bientot(choisi_->Aptitude, maintenant))
    Avertit("Le certificat de " + destinataire.Dest_Identite + " expire le " +
            Date_Texte(choisi_->Aptitude.Fin) + ".");
  return Issue_Envoi::En_Cours;
}

Issue_Envoi Deroulement_Envoi::Corps_Prepare() {
  std::string interrupteur = Opt_Charge(Fichier_Options(), "HPrim Entete");
  if (interrupteur.empty()) interrupteur = "Non";
  std::vector<std::string> entete;
  // Only the exact value "Oui" asks for the header; an empty option or any other spelling sends
  // without it.
  if (interrupteur == "Oui") {
    auto lignes = ui_.Entete_Demande(destinataire_.Dest_Identite);
    // No value means the header was not validated and ends the run; a list, even an empty one,
    // counts as validated.
    if (!lignes) {
      if (Reponse("Erreur dans l'envoi du fichier."))
        ui_.Fin_Explique("L'en-tête HPRIM n'a pas été validé : envoi abandonné.", "");
      return Termine(Issue_Envoi::Abandonne, true);
    }
    entete = std::move(*lignes);
  }
  Corps_Ecrit(entete);
  return Issue_Envoi::En_Cours;
}

Issue_Envoi Deroulement_Envoi::Envoi_Rapporte() {
  const std::string& identite = destinataire_.Dest_Identite;
  if (ui_.Envoi_Lance()) {
    if (!Reponse("Le Fichier a été envoyé avec succès à " + identite))
      Interface().Message("    Le Fichier a été envoyé avec succès à " + identite + "    ");
    return Termine(Issue_Envoi::Envoye);
  }
  Reponse("Erreur dans l'envoi du fichier.");
  if (correspondant_.empty()) Interface().Attente(2000);
  // The outcome says only that the sending failed; Sortie_Code gets the finer exit status from the
  // SMTP result.
  return Termine(Issue_Envoi::Non_Envoye);
}

// The directory search for an address the index does not know; En_Cours when certificates were
// found and indexed, else how the run ends (its lines written).
Issue_Envoi Deroulement_Envoi::Annuaire_Cherche(const std::string& adresse) {
  ui_.Legende("Recherche dans l'annuaire du GIP-CPS ...");
  TForm_Ldap annuaire;
  // The directory's lines go through Reponse, so each one replaces reponse_ and the journal keeps
  // the last.
  annuaire.Log = [this](const std::string& ligne) { return Reponse(ligne); };
  annuaire.Avertit = [this](const std::string& texte) { Avertit(texte); };
  // The form is driven as a person would: the address, then the two clicks in this order.
  // Certificats_Trouves is read as soon as the second returns.
  annuaire.Edit3 = adresse;
  annuaire.Edit3Click();
  annuaire.Button1Click();
  if (annuaire.Certificats_Trouves < 1) {
    ui_.Legende("Le certificat n'a pas été trouvé ...");
    const bool ecrite = Reponse("Le certificat n'a pas été trouvé.");
    // Filled only on this path, where the directory ends the run; that is what makes Journal_Forme
    // name the directory instead of the SMTP server.
    annuaire_ = annuaire.Raison;
    const std::string ligne = "Annuaire " + Uri_Annuaire() + " : " + annuaire_ + ".";
    // A failed TLS is shown in the windows too: nothing else says it there.
    if (annuaire.Issue == Issue_Annuaire::Tls_Echoue)
      ui_.Fin_Explique(ligne, ligne);
    else if (ecrite)
      ui_.Fin_Explique(ligne, "");
    // A failed TLS counts as a directory out of reach and so exits with 69, an unknown host with
    // 68, and no result or an unlisted issue with 67.
    switch (annuaire.Issue) {
      case Issue_Annuaire::Injoignable:
      case Issue_Annuaire::Tls_Echoue:
        return Issue_Envoi::Annuaire_Injoignable;
      case Issue_Annuaire::Hote_Inconnu:
        return Issue_Envoi::Annuaire_Inconnu;
      case Issue_Annuaire::Aucun_Resultat:
        return Issue_Envoi::Aucun_Medecin;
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
  std::string ligne = "Aucun certificat utilisable pour " + adresse + " :";
  // Two forms of one text: `ligne` stays on a single line with " ; " between the reasons, while
  // `boite` puts each on its own line. Two records give "... : A (a) : x ; B (b) : y" in the first
  // and three lines in the second.
  std::string boite = ligne;
  for (std::size_t i = 0; i < fiches.size(); ++i) {
    const Fiche_Jugee& f = fiches[i];
    const std::string motif =
        f.Fiche.Identite + " (" + f.Fiche.Fichier + ") : " + Aptitude_Motif(f.Aptitude);
    ligne += (i ? " ; " : " ") + motif;
    boite += "\n" + motif;
  }
  ui_.Fin_Explique(ligne, boite);
}

void Deroulement_Envoi::Corps_Ecrit(const std::vector<std::string>& entete) {
  // The header comes first and the five fixed lines follow: twelve header lines make a body of 17,
  // and without a header the body opens on a blank line.
  std::vector<std::string> lignes = entete;
  for (const char* l :
       {"", "**** Message envoyé par Tulm-Nimbra ****", "",
        "[Tulm-Nimbra] Veuillez trouver en piece jointe le fichier Hprim Net ...", ""})
    lignes.push_back(l);
  // destinataire_ was built on tampons_, so the body reaches it through this shared buffer.
  tampons_.RichEdit1 = Lignes_Joint(lignes);
}
