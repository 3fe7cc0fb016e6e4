/*
 * Answers the options that end a run before a window or a sending. Option_Traite looks at the
 * first parameter alone and returns an exit status, or nothing so that the caller goes on with the
 * usual command line. The help text is produced first, with no Qt application. The other options
 * share one QCoreApplication, and those that work on the laboratory's files also share a check of
 * the data folder. The text functions return program text, and Option_Traite converts it to UTF-8
 * as it writes.
 */
#include "shell/Options_Programme.h"

#include "certtools/CPS_Execution.h"
#include "certtools/OpenSSL_Versions.h"
#include "shell/Certificats_Liste.h"
#include "shell/Compte_Console.h"
#include "shell/Verification.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QCoreApplication>
#include <QSslSocket>

#include <exception>
#include <iostream>

namespace {

// Where the program and the laboratory's files lie, as this run finds them.
std::string Dossiers_Texte() {
  std::string donnees;
  // The reason the folder cannot be named takes the place of its name, so the help is still
  // printed when the data folder's setting is wrong.
  try {
    donnees = Dossier_Donnees_Nom();
  } catch (const std::exception& e) {
    donnees = e.what();
  }
  return "Dossier du programme : " + Dossier_Programme() + "\nDossier des données : " + donnees +
         (donnees == Dossier_Programme()
              ? " (le dossier du programme)\n"
              : " (nommé par " + Dossier_Programme() + Fichier_Donnees_Nom + ")\n");
}

}  // namespace

std::string Aide_Texte() {
  // The exit codes listed here are literals in the code that returns them, for instance 66, 67,
  // 68, 69 and 78 in the check of "--verifier". A code changed there must be changed here too.
  // Only the folders at the end depend on the run.
  return "Tulm-Nimbra envoie un fichier de résultats HPRIM Net, chiffré en S/MIME pour le\n"
         "certificat de son destinataire, à un professionnel de santé.\n"
         "\n"
         "Utilisation :\n"
         "  tulm-nimbra\n"
         "      la fenêtre des réglages : compte de messagerie, paramètres HPRIM Net.\n"
         "  tulm-nimbra DOSSIER/TulmCommande.txt\n"
         "      l'envoi commandé par un logiciel : ligne 1 l'adresse du correspondant, ligne 2\n"
         "      le fichier à envoyer ; une ligne de compte rendu va dans DOSSIER/TulmReponse.txt.\n"
         "  tulm-nimbra FICHIER\n"
         "      l'envoi de ce fichier ; l'adresse du correspondant est demandée.\n"
         "  tulm-nimbra --verifier [DOSSIER/TulmCommande.txt | FICHIER]\n"
         "      vérifie l'installation, les réglages, le compte, le serveur SMTP, l'annuaire\n"
         "      et le certificat du correspondant, sans rien envoyer ni écrire.\n"
         "  tulm-nimbra --certificats\n"
         "      liste les certificats de l'annuaire perso (TulmCpsCertif.txt) : identité,\n"
         "      adresse, fichier, fin de validité, utilisable ou pourquoi il ne l'est pas ;\n"
         "      la fin la plus proche d'abord, sans rien écrire.\n"
         "  tulm-nimbra --compte\n"
         "      écrit le compte de messagerie : chaque valeur est demandée sur l'entrée standard\n"
         "      (Entrée garde la valeur actuelle), le mot de passe sans écho.\n"
         "  tulm-nimbra --help | -h | -? | --version\n"
         "\n"
         "Réglages : TulmNimbra.ini dans le dossier des données, une ligne \"[Clé] valeur\" par\n"
         "réglage (Smtp Port, Smtp Securite, Smtp Certificat AC, Smtp Authentification, Smime\n"
         "Chiffre, Smime Autorites, Smime Revocation, Ldap Serveur, Ldap Port, Ldap Securite,\n"
         "Ldap Certificat AC, HPrim Entete, Fenetres...).\n"
         "Chaque envoi est noté dans TulmJournal.txt.\n"
         "\n"
         "Codes de sortie :\n"
         "   0  envoyé, mode interactif terminé, ou vérification sans échec\n"
         "  66  fichier à envoyer absent\n"
         "  67  pas de correspondant, personne trouvée, ou aucun certificat utilisable\n"
         "  68  nom d'hôte inconnu (serveur SMTP ou annuaire)\n"
         "  69  annuaire injoignable\n"
         "  75  échec temporaire de l'envoi (réponse 4xx, connexion refusée, coupée ou trop\n"
         "      lente) : à réessayer plus tard\n"
         "  76  refus définitif du serveur (5xx)\n"
         "  77  certificat du serveur ou authentification refusés\n"
         "  78  configuration incomplète ou invalide : rien n'a été envoyé\n"
         "   1  autre erreur (en-tête HPRIM abandonné, erreur imprévue)\n"
         "\n" +
         Dossiers_Texte();
}

std::string Version_Texte() {
  // An empty version means that the tool gave none. The line then shows the path tried, so a
  // missing or broken tool can be found from the output of "--version".
  const std::string outil = Outil_OpenSSL_Version();
  return "Tulm-Nimbra 3.0\nQt " + Texte_Ansi(QString::fromLatin1(qVersion())) + "\n" +
         Texte_Ansi(QSslSocket::sslLibraryVersionString()) +
         "\nlibcrypto : " + Bibliotheque_OpenSSL_Version() + "\n" + Executable_Nom("openssl") +
         " : " + (outil.empty() ? "ne s'exécute pas (" + OpenSSL_Chemin() + ")" : outil) + "\n";
}

std::vector<std::string> Arguments_Lit(int argc, char** argv) {
  std::vector<std::string> arguments = Arguments_Systeme(argc, argv);
  // Whatever follows an empty first parameter is dropped with it: {"", "x"} becomes an empty list,
  // while {"x", ""} is kept whole.
  if (!arguments.empty() && arguments.front().empty()) arguments.clear();
  return arguments;
}

std::optional<int> Option_Traite(const std::vector<std::string>& arguments, int argc, char** argv) {
  if (arguments.empty()) return std::nullopt;
  // Only the first place counts: {"--help", "x"} prints the help, {"x", "--help"} is left to the
  // usual command line. This reference is valid because the list was found not empty just above.
  const std::string& option = arguments.front();
  if (option == "--help" || option == "-h" || option == "-?") {
    std::cout << Texte_Utf8(Aide_Texte()) << std::flush;
    return 0;
  }
  // The last return of this block takes whatever the tests before it leave. An option added to
  // this condition needs its own branch below, or it would run the check.
  if (option == "--version" || option == "--verifier" || option == "--compte" ||
      option == "--certificats") {
    // Qt is told of the program's name alone, so it neither reads nor removes the parameters after
    // it. QCoreApplication keeps a reference to this variable, which must therefore live as long
    // as the application.
    int argc_qt = argc > 0 ? 1 : 0;
    QCoreApplication application(argc_qt, argv);
    // Answered before the data folder is looked for, so the versions can be read on an
    // installation whose folder is wrong.
    if (option == "--version") {
      std::cout << Texte_Utf8(Version_Texte()) << std::flush;
      return 0;
    }
    // The servers' replies and the certificates' names are quoted in the lines.
    const auto ligne = [](const std::string& l) {
      std::cout << Texte_Utf8(Texte_Imprimable(l)) << '\n' << std::flush;
    };
    // Each of them works on the laboratory's files.
    try {
      // Called for its exception only; the name it returns is not used here.
      Dossier_Donnees();
    } catch (const std::exception& e) {
      if (option != "--verifier") {
        Console_Ecrit(e.what());
        return 1;
      }
      // The check reports this failure as one of its own lines on standard output, with the
      // configuration status 78. The other options explain it on standard error and end with 1.
      ligne(std::string("ÉCHEC\t") + e.what());
      return 78;
    }
    if (option == "--compte") return Compte_Console(std::cin, std::cerr);
    if (option == "--certificats") return Certificats_Liste(ligne);
    // The option itself is taken off: {"--verifier", "f"} gives the check {"f"}, and "--verifier"
    // alone gives it an empty list.
    return Verification_Lance({arguments.begin() + 1, arguments.end()}, ligne);
  }
  return std::nullopt;
}
