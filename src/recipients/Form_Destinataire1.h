// The recipient of the current run, the personal certificate directory, and the composition
// of the enciphered message for that recipient.
//
// TForm_Destinataire is never shown: it holds the recipient state that the send workflow fills
// from one record of the index "TulmCpsCertif.txt" and the operations built on it.
#pragma once

#include <string>
#include <vector>

class TCompte_Form;

// The hidden holders of the main window: plain data, since a message of 50 MB passes through
// them.
struct Tampons_Principaux {
  std::string RichEdit1;                        // the body, then the texts built from it
  std::vector<std::string> ListBox1;            // extra header lines of the outgoing message
  std::vector<std::string> IdMsg_AttacherSend;  // attachment paths
  std::string Fichier_Envoi;                    // full path of the file to send
};

// The index of the personal certificate directory, Dossier_Programme() + "TulmCpsCertif.txt":
// one record a line, identity TAB address TAB certificate file name.
std::string Fichier_Index();

// Brings the index Dossier_Programme() + "TulmCpsCertif.txt" up to date with the folder
// "@Certificats/", under the program-folder lock: drops the records whose file is gone; reads,
// with Certificat_Details, holder and address of every "*.cer" file whose name occurs nowhere
// in the index text (inside an identity or a longer name counts as indexed); deletes
// address-less certificates, keeps unreadable ones for a later call, and writes the index
// (identity TAB address TAB file name) sorted without regard to letter case. An indexed
// certificate costs one file test and no run of the tool.
// Throws std::runtime_error when the index cannot be read or written.
void Index_Actualise();

class TForm_Destinataire {
 public:
  TForm_Destinataire(TCompte_Form& compte, Tampons_Principaux& principal);

  std::string Dest_Identite;    // field 0 of the chosen index record
  std::string Dest_Mail;        // field 1; empty means that no recipient was chosen
  std::string Dest_Certificat;  // field 2: the file name under "@Certificats/"
  std::string Edit2;            // the subject of the message

  // Brings the index up to date with the certificate folder: Index_Actualise().
  void Certificats_Charge();

  // Builds the MIME entity of the body and the attachments (one path a line) and leaves it in
  // RichEdit1.
  void Mail_Message(const std::string& genre, const std::string& chemins, const std::string& corps);

  // Composes, enciphers for Dest_Certificat and sends the message through the account; shows
  // its own message boxes; true when the SMTP server accepted the message.
  bool Courrier_Envoi();

 private:
  TCompte_Form& compte_;
  Tampons_Principaux& principal_;
};
