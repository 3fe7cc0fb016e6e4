// The composition of the enciphered message: Mail_Message and Courrier_Envoi of
// TForm_Destinataire.
#include "recipients/Form_Destinataire1.h"

#include "certtools/CPS_Unit.h"
#include "certtools/Index_Certificats.h"
#include "mail/Compte_Messagerie.h"
#include "mail/Entetes.h"
#include "mail/Mime.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Verrou.h"

#include <algorithm>

namespace {

const char* const Adresse_Editeur = "www.tulm-nimbra.fr";

// When the first line of the S/MIME text holds "Content-" or "MIME-", moves every line up to
// the first empty one into `entetes`, drops that empty line and leaves the rest, the body, in
// `texte`. Lines end at CR LF, lone CR or lone LF.
void Entetes_Leve(std::string& texte, std::vector<std::string>& entetes) {
  const std::string premiere = texte.substr(0, texte.find_first_of("\r\n"));
  if (premiere.find("Content-") == std::string::npos && premiere.find("MIME-") == std::string::npos)
    return;
  std::size_t corps = texte.size();  // no empty line: everything was header lines
  Lignes_Parcourt(texte, [&](std::size_t debut, std::size_t longueur, std::size_t suivante) {
    if (longueur == 0) {
      corps = suivante;
      return false;
    }
    entetes.push_back(texte.substr(debut, longueur));
    return true;
  });
  // In place: the body may be tens of megabytes.
  texte.erase(0, std::min(corps, texte.size()));
}

}  // namespace

void TForm_Destinataire::Mail_Message(const std::string& genre, const std::string& chemins,
                                      const std::string& corps) {
  std::vector<Piece_Jointe> pieces;
  for (const std::string& chemin : Lignes_Coupe(chemins)) {
    if (!Fichier_Existe(chemin)) continue;
    Piece_Jointe piece{chemin, Nom_Piece(chemin), {}};
    if (genre == "HPrimNet") piece.Entetes.push_back("Content-Type: application/x-hprimnet");
    pieces.push_back(std::move(piece));
  }
  // The entity is built in memory, outside the lock: reading the result file may take long
  // (a slow network share) and must not hold up the other copies of the program. Stale
  // scratch files of an earlier run go all the same.
  std::string entite = Entite_Mime(corps, pieces);
  {
    Verrou_Dossier verrou;
    Fichier_Efface(Dossier_Programme() + "Out.txt");
    Fichier_Efface(Dossier_Programme() + "In.txt");
  }
  principal_.RichEdit1 = std::move(entite);
}

bool TForm_Destinataire::Courrier_Envoi(Compte_Messagerie compte,
                                        const Smtp_Progression& progression) {
  Tampons_Principaux& p = principal_;
  const std::string corps = p.RichEdit1;
  Envoi_Resultat = {Smtp_Echec::Configuration, 0, {}};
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

  Mail_Message("HPrimNet", Lignes_Joint(p.IdMsg_AttacherSend), p.RichEdit1);
  std::string chiffre = Smime_Crypte(Dossier_Certificats() + Dest_Certificat, p.RichEdit1, Chiffre);
  p.RichEdit1 = std::move(chiffre);
  if (Dest_Mail.empty()) {
    Interface().Message("Adresse du destinataire incorrect ...");
    p.RichEdit1 = corps;
    return false;
  }
  // Nothing was enciphered (the encryption has said why): an empty message must not go out
  // and pass for a success.
  if (p.RichEdit1.empty()) return false;

  p.ListBox1.clear();
  Entetes_Leve(p.RichEdit1, p.ListBox1);
  p.ListBox1.push_back("Message-Id: " + Message_Ident);
  p.ListBox1.push_back(std::string("Mailer: Tulm-Nimbra 1.001 ") + Adresse_Editeur);

  if (Boite_Analyse(compte.Adresse).Adresse.empty()) {
    Interface().Message(
        "      Votre adresse mail n'est pas accessible dans votre certificat ...      ");
    return false;
  }
  const std::string sujet = Edit2.empty() ? "[Tulm-Nimbraer] : (Pas de sujet)" : Edit2;
  Envoi_Resultat = Macro_IdSmtp(compte, sujet, p.RichEdit1, p.ListBox1, Dest_Mail, progression);
  return Envoi_Resultat.Envoye();
}
