#include "recipients/Form_Destinataire1.h"

#include "certtools/CPS_Smime.h"
#include "certtools/CPS_Unit.h"
#include "certtools/Index_Certificats.h"
#include "certtools/Signature_Laboratoire.h"
#include "mail/Compte_Messagerie.h"
#include "mail/Entetes.h"
#include "mail/Mime.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <functional>
#include <string_view>

qint64 Message_Taille_Maximale(qint64 fichier, qint64 certificat) {
  // The file in Base64 at 57 bytes a line (76 characters and CR LF); the body, the HPRIM header
  // (twelve lines of 255 at most) and the entity's MIME lines; then the message's header lines.
  constexpr qint64 Texte_Entite = 8 * 1024;
  constexpr qint64 Entetes_Message = 4 * 1024;
  const qint64 entite = (fichier + 56) / 57 * 78 + Texte_Entite;
  return Smime_Taille_Maximale(entite, certificat) + Entetes_Message;
}

TForm_Destinataire::TForm_Destinataire(Tampons_Principaux& principal) : principal_(principal) {}

void TForm_Destinataire::Certificats_Charge() { Index_Actualise(); }

namespace {

const char* const Adresse_Editeur = "www.tulm-nimbra.fr";

// The enciphered message as the tool writes it. When the first line of the S/MIME text holds
// "Content-" or "MIME-", every line up to the first empty one becomes a header line of the
// message (in `entetes`, before `propres`), the empty line goes and the rest is the body; no
// empty line: everything was header lines. Lines end at CR LF, lone CR or lone LF.
class Message_Chiffre : public Smtp_Flux {
 public:
  Message_Chiffre(Smime_Flux& smime, std::vector<std::string>& entetes,
                  std::vector<std::string> propres)
      : smime_(smime), entetes_(entetes), propres_(std::move(propres)) {}

  bool Entetes(std::vector<std::string>& entetes) override {
    entetes_.clear();
    std::size_t debut = 0, suivante = 0;
    bool levee = false;
    for (bool premiere = true;;) {
      const std::size_t longueur = Ligne(debut, suivante);
      if (longueur == std::string::npos) {
        if (Lit()) continue;
        // A CR last was a whole line end after all.
        if (!tampon_.empty() && tampon_.back() == '\r') {
          tampon_ += '\n';
          continue;
        }
        // The end without an empty line: every line read was a header line, the last one
        // without its line end too.
        if (premiere) levee = Levee(tampon_.substr(debut));
        if (levee && debut < tampon_.size()) entetes_.push_back(tampon_.substr(debut));
        if (levee) debut = tampon_.size();
        break;
      }
      if (premiere) {
        levee = Levee(tampon_.substr(debut, longueur));
        premiere = false;
        if (!levee) break;
      }
      if (longueur == 0) {
        debut = suivante;
        break;
      }
      entetes_.push_back(tampon_.substr(debut, longueur));
      debut = suivante;
    }
    if (!levee) debut = 0;
    tampon_.erase(0, debut);
    if (tampon_.empty() && entetes_.empty() && !Lit() &&
        smime_.Attend() != Smime_Flux::Issue::Chiffre)
      return Echec();
    entetes_.insert(entetes_.end(), propres_.begin(), propres_.end());
    entetes = entetes_;
    return true;
  }

  bool Suite(std::string& bloc) override {
    if (!tampon_.empty()) {
      bloc += tampon_;
      tampon_.clear();
      tampon_.shrink_to_fit();
      return true;
    }
    if (smime_.Lit(bloc)) return true;
    if (smime_.Attend() != Smime_Flux::Issue::Chiffre) Echec();
    return false;
  }

  bool Echoue() const override { return echoue_; }
  qint64 Corps_Maximal() const override { return smime_.Taille_Maximale(); }

 private:
  bool Lit() { return smime_.Lit(tampon_); }
  static bool Levee(const std::string& premiere) {
    return premiere.find("Content-") != std::string::npos ||
           premiere.find("MIME-") != std::string::npos;
  }
  bool Echec() {
    echoue_ = true;
    return false;
  }
  // The line at `debut` when its end has arrived: its length, with `suivante` where the next
  // starts; npos while it is still coming (a CR last may be half a CR LF).
  std::size_t Ligne(std::size_t debut, std::size_t& suivante) const {
    const std::size_t fin = tampon_.find_first_of("\r\n", debut);
    if (fin == std::string::npos || (tampon_[fin] == '\r' && fin + 1 == tampon_.size()))
      return std::string::npos;
    suivante = fin + 1 + (tampon_[fin] == '\r' && tampon_[fin + 1] == '\n');
    return fin - debut;
  }

  Smime_Flux& smime_;
  std::vector<std::string>& entetes_;
  const std::vector<std::string> propres_;
  std::string tampon_;
  bool echoue_ = false;
};

// The attachments of a message: the files of `chemins` (one path a line) that exist.
std::vector<Piece_Jointe> Pieces_Message(const std::string& genre, const std::string& chemins) {
  std::vector<Piece_Jointe> pieces;
  for (const std::string& chemin : Lignes_Coupe(chemins)) {
    if (!Fichier_Existe(chemin)) continue;
    Piece_Jointe piece{chemin, Nom_Piece(chemin), {}};
    if (genre == "HPrimNet") piece.Entetes.push_back("Content-Type: application/x-hprimnet");
    pieces.push_back(std::move(piece));
  }
  return pieces;
}

}  // namespace

std::vector<Piece_Lue> TForm_Destinataire::Mail_Message(
    const std::string& genre, const std::string& chemins, const std::string& corps,
    const std::function<void(std::string_view)>& ecrit) {
  return Entite_Mime_Ecrit(corps, Pieces_Message(genre, chemins), ecrit);
}

bool TForm_Destinataire::Courrier_Envoi(Compte_Messagerie compte,
                                        const Smtp_Progression& progression) {
  Tampons_Principaux& p = principal_;
  const std::string corps = p.RichEdit1;
  Envoi_Resultat = {Smtp_Echec::Configuration, 0, {}};
  Fichier_Lu = {};
  Compte_Charge(compte);
  if (compte.Smtp_Serveur.empty() || compte.Smtp_Utilisateur.empty()) {
    Interface().Message("Compte SMTP non paramétré correctement ...");
    return false;
  }
  p.IdMsg_AttacherSend.clear();
  if (p.Fichier_Envoi.empty()) return false;
  p.IdMsg_AttacherSend.push_back(p.Fichier_Envoi);
  // Gone since the start-up check: a message without its result file must not leave.
  if (!Fichier_Existe(p.Fichier_Envoi)) return false;

  // The entity goes straight into the tool's input, and its S/MIME text to the server as the
  // tool writes it: neither sits whole in memory.
  const std::string chemins = Lignes_Joint(p.IdMsg_AttacherSend);
  Smime_Flux smime(
      Dossier_Certificats() + Dest_Certificat,
      [&](const std::function<void(std::string_view)>& ecrit) {
        const auto entite = [&](const std::function<void(std::string_view)>& e) {
          const auto lues = Mail_Message("HPrimNet", chemins, corps, e);
          if (!lues.empty()) Fichier_Lu = lues.front();
        };
        if (Signataire)
          Signataire->Entite_Signe(entite, ecrit);
        else
          entite(ecrit);
      },
      Chiffre);
  if (Dest_Mail.empty()) {
    smime.Termine();
    Interface().Message("Adresse du destinataire incorrect ...");
    return false;
  }
  if (Boite_Analyse(compte.Adresse).Adresse.empty()) {
    // Nothing was enciphered (the encryption says why): that comes first.
    if (smime.Termine() != Smime_Flux::Issue::Chiffre) return false;
    Interface().Message(
        "      Votre adresse mail n'est pas accessible dans votre certificat ...      ");
    return false;
  }
  Message_Chiffre message(smime, p.ListBox1,
                          {"Message-Id: " + Message_Ident,
                           std::string("Mailer: Tulm-Nimbra 1.001 ") + Adresse_Editeur});
  const std::string sujet = Edit2.empty() ? "[Tulm-Nimbraer] : (Pas de sujet)" : Edit2;
  const Smtp_Resultat resultat = Macro_IdSmtp(compte, sujet, message, Dest_Mail, progression);
  // The server's failure is the one to report: the tool's text is no longer wanted.
  if (!resultat && !message.Echoue()) smime.Abandonne();
  const Smime_Flux::Issue issue = smime.Termine();
  // Nothing was enciphered (the encryption has said why): an empty message must not go out
  // and pass for a success.
  if (issue != Smime_Flux::Issue::Chiffre && issue != Smime_Flux::Issue::Abandon) return false;
  Envoi_Resultat = resultat;
  return Envoi_Resultat.Envoye();
}
