// The run of the program in command mode, without its windows: the intake of the command line
// and the send workflow, from the correspondent's address to the sent message.
//
// What needs a person or a window goes through Deroulement_Interface, which the main window
// implements (and the tests replace with a script); message boxes and waits go through the UI
// seam.
#pragma once

#include "certtools/Index_Certificats.h"
#include "certtools/Signature_Laboratoire.h"
#include "mail/Compte_Messagerie.h"
#include "recipients/Form_Destinataire1.h"
#include "shell/Journal_Envoi.h"

#include <QElapsedTimer>

#include <optional>
#include <string>
#include <vector>

// The two fixed waits of a run with a file to send, in milliseconds: from the intake to the
// sending, and from the sending's outcome to the closing of the sending window.
constexpr int Attente_Depart = 500;
constexpr int Attente_Fermeture = 100;

// How a run ended.
enum class Issue_Envoi {
  En_Cours,              // not ended yet, or interactive mode
  Envoye,                // the server accepted the message
  Fichier_Absent,        // the file to send does not exist
  Sans_Correspondant,    // no correspondent's address
  Annuaire_Injoignable,  // the directory could not be reached
  Annuaire_Inconnu,      // the directory's host name does not resolve
  Aucun_Medecin,         // the directory knows nobody with that address
  Sans_Certificat,       // no certificate fit for use for the address
  Non_Envoye,            // composing or sending failed
  Abandonne,             // the HPRIM header was not validated
  Reglage_Errone,        // the account is incomplete or a setting holds a value the program
                         // does not know: nothing was tried
  Erreur                 // an unexpected error (a file of the data folder that cannot be
                         // read or written)
};

// The word the journal gives an ending: the enumerator's name.
std::string Issue_Nom(Issue_Envoi issue);

// The exit status of a run that ended so, after sysexits: 0 sent; 66 the file to send is
// missing; 67 no correspondent, nobody found, no fit certificate; 68 the directory's host name
// is unknown; 69 the directory cannot be reached; for a failed sending 68 the server's name
// unknown, 75 temporary, 76 permanent, 77 the server's certificate or the authentication refused,
// 78 a setting (from `envoi`, the SMTP result); 78 a wrong setting; 1 anything else.
// `interactif`: 0.
int Sortie_Code(Issue_Envoi issue, const Smtp_Resultat& envoi, bool interactif);

// The settings a sending needs, for the sending and the check alike: "" when they are valid,
// with the SMTP server they give in `serveur` and, when results are signed, the laboratory's
// certificate in `signataire`; else the sentence that names the first wrong one ("Smime
// Chiffre", "Smime Signature" with the laboratory's certificate, the SMTP settings, "Smime
// Autorites" and "Smime Revocation", the directory's, then "Fenetres Delai").
std::string Reglages_Refus(const Compte_Messagerie& compte, Smtp_Serveur& serveur,
                           Certificat_Laboratoire& signataire);

// The exit status of a failed SMTP exchange: 68 the host name unknown, 75 temporary, 76
// permanent, 77 certificate or authentication refused, 78 configuration; 1 for none.
int Code_Smtp(Smtp_Echec echec);

// What a command line asks for.
struct Commande_Lue {
  bool Interactif = true;        // no parameter, or an empty first one
  std::string Fichier_Envoi;     // full path of the file to send
  std::string Correspondant;     // line 1 of the command file; "" when none was read
  std::string Dossier_Commande;  // the folder of the command line's path, with its separator
  bool Commande_Lue = false;     // a command file of two lines or more was read
};

// Reads the command line's parameters (after the program's name) as Commande_Prend does,
// writing nothing. Throws std::runtime_error when the command file cannot be read.
Commande_Lue Commande_Lit(const std::vector<std::string>& arguments);

// The text of a command file as Commande_Lit reads it: line 1 the correspondent, line 2 the file
// to send, made absolute. False, `commande` unchanged, when it holds fewer than two lines.
bool Commande_Fichier_Lit(const std::string& texte, Commande_Lue& commande);

class Deroulement_Interface {
 public:
  virtual ~Deroulement_Interface() = default;
  // Asks the person for the correspondent's address with this question; "" for none.
  virtual std::string Adresse_Demande(const std::string& question) = 0;
  // Asks the HPRIM header for the recipient of this identity: its twelve lines, or none when it
  // was not validated.
  virtual std::optional<std::vector<std::string>> Entete_Demande(const std::string& identite) = 0;
  // Runs the sending window (compose, encipher and send for the chosen recipient through the
  // account); true when the server accepted the message.
  virtual bool Envoi_Lance() = 0;
  // Sets and repaints the status caption.
  virtual void Legende(const std::string& texte) = 0;
  // Appends a line to the response file when it is active and gives true; false otherwise.
  virtual bool Reponse_Ecrit(const std::string& ligne) = 0;
  // A notice that does not stop the run (standard error in console mode).
  virtual void Avertit(const std::string& texte) = 0;
  // Why the run ended, for a caller without a window: console mode writes `ligne` on standard
  // error; the windows show `boite` in a message box when it is not empty.
  virtual void Fin_Explique(const std::string& ligne, const std::string& boite) = 0;
};

class Deroulement_Envoi {
 public:
  explicit Deroulement_Envoi(Deroulement_Interface& ui);

  // Takes the command line's parameters (after the program's name). They are joined with one
  // blank; the text names a command file when it ends in "TulmCommande.txt" and that file
  // exists: its first line is the correspondent, its second the file to send (a shorter file
  // leaves the text itself as the file to send). Without parameters, or with an empty first one,
  // the run is interactive. A run with a file to send first deletes the plain texts that killed
  // runs left (Clairs_Orphelins_Efface). False, with "Fichier à envoyer non trouvé." written
  // (and the path told through Fin_Explique) or shown, when the file to send does not exist:
  // the run ends.
  bool Commande_Prend(const std::vector<std::string>& arguments);

  // The send workflow, once Commande_Prend has taken a file to send; gives how it ended.
  // Every ending of a run that has a file to send adds its line to the journal; beside the
  // response line of a directory's ending, of one without a certificate or of an abandoned
  // header, Fin_Explique says why. An error that
  // leaves it ends the run as Erreur_Termine does, then goes on to the caller. The settings are
  // read once for it (Options_Instantane).
  Issue_Envoi Lance();

  // Appends one line to the response file TulmReponse.txt of the command line's folder when a
  // correspondent is known (the response file is active) and gives true; false, writing
  // nothing, otherwise. Write errors throw. What Deroulement_Interface::Reponse_Ecrit does.
  bool Reponse_Ajoute(const std::string& ligne) const;

  // Ends the run, when it has not ended yet, on an unexpected error: "Erreur dans l'envoi du
  // fichier." in the response file and the journal's line.
  void Erreur_Termine();

  // The correspondent of the command file ("" when none: the response file is then not
  // active), the folder of the command line's path (with its separator), the file to send.
  const std::string& Correspondant() const { return correspondant_; }
  const std::string& Dossier_Commande() const { return dossier_commande_; }
  const std::string& Fichier_Envoi() const { return tampons_.Fichier_Envoi; }
  bool Interactif() const { return interactif_; }
  Issue_Envoi Issue() const { return issue_; }
  // True when the run ended in a way that leaves the window open for a person to read it (no
  // record carries the address after all, the header abandoned).
  bool Fenetre_Gardee() const { return gardee_; }

  // The account the message goes through, and the recipient chosen for it.
  Compte_Messagerie Compte;
  TForm_Destinataire& Destinataire() { return destinataire_; }
  const TForm_Destinataire& Destinataire() const { return destinataire_; }
  // The recipient's record and its certificate's fitness (its end date); nullptr until one
  // was chosen.
  const Fiche_Jugee* Certificat_Choisi() const { return choisi_ ? &*choisi_ : nullptr; }

 private:
  // The workflow's steps, in their order. A step that gives anything but En_Cours has ended
  // the run (its lines written).
  Issue_Envoi Deroule();
  void Etat_Efface();
  // The subject and the Message-Id.
  void Message_Prepare();
  // The correspondent's address: the command file's, else asked.
  Issue_Envoi Correspondant_Obtient();
  // The recipient's record with a fit certificate: from the index, else from the directory;
  // every record of the address enters the book.
  Issue_Envoi Destinataire_Choisit();
  // The body, with the HPRIM header when the option asks for it.
  Issue_Envoi Corps_Prepare();
  // Runs the sending window and reports how it ended.
  Issue_Envoi Envoi_Rapporte();
  Issue_Envoi Termine(Issue_Envoi issue, bool gardee = false);
  // A response line, kept for the journal.
  bool Reponse(const std::string& ligne);
  // A notice, kept for the journal.
  void Avertit(const std::string& texte);
  // Settings that would stop the sending half-way; false, the run ended, when one does.
  bool Reglages_Verifie();
  void Laboratoire_Avertit(const Smtp_Serveur& serveur);
  void Journal_Note();
  Journal_Ligne Journal_Forme() const;
  Issue_Envoi Annuaire_Cherche(const std::string& adresse);
  void Refus_Montre(const std::string& adresse, const std::vector<Fiche_Jugee>& fiches);
  void Corps_Ecrit(const std::vector<std::string>& entete);

  Deroulement_Interface& ui_;
  Tampons_Principaux tampons_;
  TForm_Destinataire destinataire_{tampons_};
  std::optional<Fiche_Jugee> choisi_;
  std::string correspondant_;
  std::string dossier_commande_;
  bool interactif_ = true;
  Issue_Envoi issue_ = Issue_Envoi::En_Cours;
  bool gardee_ = false;
  std::string reponse_;                // the last response line of the run
  std::string adresse_;                // the correspondent's address, given or typed
  std::string avis_;                   // the run's notices, joined with " ; "
  std::string annuaire_;               // why the directory ended the run; empty when it did not
  Certificat_Laboratoire signataire_;  // loaded when results are signed
  QElapsedTimer duree_;
};
