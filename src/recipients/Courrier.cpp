// The composition of the enciphered message: Mail_Message and Courrier_Envoi of
// TForm_Destinataire.
#include "recipients/Form_Destinataire1.h"

#include "certtools/CPS_Unit.h"
#include "mail/Compte.h"
#include "mail/Entetes.h"
#include "mail/Mime.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Verrou.h"

#include <QLineEdit>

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
  // The entity is built in memory; stale scratch files of an earlier run go all the same.
  Verrou_Dossier verrou;
  Fichier_Efface(Dossier_Programme() + "Out.txt");
  Fichier_Efface(Dossier_Programme() + "In.txt");
  principal_.RichEdit1 = Entite_Mime(corps, pieces);
}

bool TForm_Destinataire::Courrier_Envoi() {
  Tampons_Principaux& p = principal_;
  const std::string corps = p.RichEdit1;
  compte_.Compte_Charge();
  if (compte_.Edit8->text().isEmpty() || compte_.Edit9->text().isEmpty()) {
    Interface().Message("Compte SMTP non paramétré correctement ...");
    return false;
  }
  p.IdMsg_AttacherSend.clear();
  if (p.Fichier_Envoi.empty()) return false;
  p.IdMsg_AttacherSend.push_back(p.Fichier_Envoi);
  // Gone since the start-up check: a message without its result file must not leave.
  if (!Fichier_Existe(p.Fichier_Envoi)) return false;

  Mail_Message("HPrimNet", Lignes_Joint(p.IdMsg_AttacherSend), p.RichEdit1);
  std::string chiffre = Smime_Crypte(
      Dossier_Programme() + "@Certificats" + Separateur() + Dest_Certificat, p.RichEdit1);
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
  p.ListBox1.push_back("Message-Id: " + compte_.Message_Ident);
  p.ListBox1.push_back(std::string("Mailer: Tulm-Nimbra 1.001 ") + Adresse_Editeur);

  compte_.Mail_Expediteur = Texte_Ansi(compte_.Edit4->text());
  if (Boite_Analyse(compte_.Mail_Expediteur).Adresse.empty()) {
    Interface().Message(
        "      Votre adresse mail n'est pas accessible dans votre certificat ...      ");
    return false;
  }
  compte_.Mail_Sujet = Edit2.empty() ? "[Tulm-Nimbraer] : (Pas de sujet)" : Edit2;
  return compte_.Macro_IdSmtp(p.RichEdit1, p.ListBox1, Dest_Mail);
}
