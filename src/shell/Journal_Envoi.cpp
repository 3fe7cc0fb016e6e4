#include "shell/Journal_Envoi.h"

#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Verrou.h"

#include <exception>

namespace {

// One field of one line: a TAB or a line break would shift the columns or split the line, a
// control character make the journal a binary file.
std::string Champ(const std::string& champ) {
  std::string texte = Texte_Imprimable(champ);
  for (char& c : texte)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return Texte_Utf8(texte);
}

}  // namespace

std::string Fichier_Journal() { return Dossier_Donnees() + "TulmJournal.txt"; }

std::string Journal_Entete() {
  return Texte_Utf8(
      "Date\tIssue\tLigne de réponse\tCorrespondant\tIdentité\tCertificat\tEmpreinte SHA-256 "
      "du certificat\tFin du certificat\tFichier\tTaille\tSHA-256 du fichier\tChiffre\tServeur\t"
      "Réponse du serveur\tMessage-Id\tDurée (ms)\tChaîne du "
      "certificat\tRévocation\tSignature\tAvertissement");
}

std::string Journal_Texte(const Journal_Ligne& l) {
  std::string texte;
  for (const std::string* champ :
       {&l.Date,     &l.Issue,           &l.Reponse,           &l.Correspondant,
        &l.Identite, &l.Certificat,      &l.Empreinte,         &l.Fin_Certificat,
        &l.Fichier,  &l.Taille,          &l.Empreinte_Fichier, &l.Chiffre,
        &l.Serveur,  &l.Reponse_Serveur, &l.Message_Id,        &l.Duree,
        &l.Chaine,   &l.Revocation,      &l.Signature,         &l.Avertissement})
    texte += (champ == &l.Date ? "" : "\t") + Champ(*champ);
  return texte;
}

bool Journal_Ajoute(const Journal_Ligne& ligne) {
  try {
    Verrou_Dossier verrou;
    const std::string fichier = Fichier_Journal();
    // Created new, owner-only, never through a link; afterwards only appended to.
    // Read with the platform's own tools (awk, column, a spreadsheet): its line ends.
    if (!Chemin_Occupe(fichier))
      Fichier_Cree(fichier, Journal_Entete() + Fin_Ligne_Systeme(), true);
    Ligne_Ajoute(fichier, Journal_Texte(ligne), Fin_Ligne_Systeme());
    return true;
  } catch (const std::exception& e) {
    Journal_Impossible(e.what());
    return false;
  }
}

void Journal_Impossible(const std::string& raison) {
  Console_Ecrit("Journal des envois non écrit (TulmJournal.txt) : " + raison);
}
