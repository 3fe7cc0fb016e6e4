// Writes the mail account of a program folder as the account dialog's "&Ok" does, for the
// demo and the end-to-end tests that cannot type into the dialog.
//   compte_ecrit FOLDER POP ID PASS EMAIL SMTP SMTP_ID SMTP_PASS [LABORATORY_PASS]
#include "mail/Compte_Messagerie.h"
#include "util/MedOutil.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 9 && argc != 10) {
    std::fprintf(stderr,
                 "usage: compte_ecrit FOLDER POP ID PASS EMAIL SMTP SMTP_ID SMTP_PASS "
                 "[LABORATORY_PASS]\n");
    return 2;
  }
  Dossier_Programme_Definit(Texte_Depuis_Utf8(argv[1]));
  std::vector<std::string> champs;
  for (int i = 2; i < argc; ++i) champs.push_back(Texte_Depuis_Utf8(argv[i]));
  Fichier_Ecrit(Dossier_Programme() + "TulmCpsCp.ini", Compte_Code(champs), true);
  return 0;
}
