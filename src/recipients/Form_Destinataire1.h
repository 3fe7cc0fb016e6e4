// The recipient of the current run and the composition of the enciphered message for it.
//
// TForm_Destinataire is never shown: it holds the recipient state that the send workflow fills
// from one record of the certificate index, and the operations built on it.
#pragma once

#include "mail/Mime.h"
#include "mail/Smtp.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Compte_Messagerie;
class Certificat_Laboratoire;

// The hidden holders of the main window: plain data, since a message of 50 MB passes through
// them.
struct Tampons_Principaux {
  std::string RichEdit1;                        // the body, then the texts built from it
  std::vector<std::string> ListBox1;            // extra header lines of the outgoing message
  std::vector<std::string> IdMsg_AttacherSend;  // attachment paths
  std::string Fichier_Envoi;                    // full path of the file to send
};

// An upper bound of the size of the message that Courrier_Envoi sends for a result file of
// `fichier` bytes and a certificate file of `certificat` bytes, as SMTP's SIZE counts it: what a
// check compares with the server's limit before anything is enciphered.
qint64 Message_Taille_Maximale(qint64 fichier, qint64 certificat);

class TForm_Destinataire {
 public:
  explicit TForm_Destinataire(Tampons_Principaux& principal);

  std::string Dest_Identite;    // the identity of the chosen index record
  std::string Dest_Mail;        // its address; empty means that no recipient was chosen
  std::string Dest_Certificat;  // its file name in the certificate folder
  std::string Edit2;            // the subject of the message
  std::string Message_Ident;    // the value of the message's "Message-Id" line
  // The option of the tool for the content cipher (Chiffre_Option).
  std::string Chiffre = "-des3";
  // The laboratory's certificate that signs the entity before it is enciphered; nullptr: the
  // entity goes unsigned.
  const Certificat_Laboratoire* Signataire = nullptr;
  // What the last Courrier_Envoi's SMTP sending gave (the server's deciding reply, or on success
  // its reply to the final "."); Configuration with an empty Reponse when it stopped before.
  Smtp_Resultat Envoi_Resultat;
  // What the last Courrier_Envoi read of the file to send while composing (nothing when it
  // stopped before).
  Piece_Lue Fichier_Lu;

  // Brings the index up to date with the certificate folder: Index_Actualise().
  void Certificats_Charge();

  // Builds the MIME entity of the body and the attachments (one path a line, those that exist)
  // and hands it to `ecrit` in pieces (Entite_Mime_Ecrit); gives what was read of each file.
  // Throws std::runtime_error when a file cannot be read.
  std::vector<Piece_Lue> Mail_Message(const std::string& genre, const std::string& chemins,
                                      const std::string& corps,
                                      const std::function<void(std::string_view)>& ecrit);

  // Loads the account file over `compte` (Compte_Charge), then composes, enciphers for
  // Dest_Certificat and sends the message through that account, reporting the transfer to
  // `progression`; shows its own message boxes; true when the SMTP server accepted the message.
  // The entity is signed first when Signataire is set (Entite_Signe, as it is written into the
  // tool's input). The message is enciphered with Chiffre, and sent while the tool enciphers it
  // (Smime_Flux):
  // neither the entity nor the S/MIME text is held whole; when the encryption fails midway the
  // server is left without the message. RichEdit1 keeps the body; ListBox1 gets the header
  // lines lifted from the S/MIME text, then "Message-Id" and "Mailer".
  bool Courrier_Envoi(Compte_Messagerie compte, const Smtp_Progression& progression);

 private:
  Tampons_Principaux& principal_;
};
