/*
 * Keeps the interface in force for the whole process, supplies the console version of it, and
 * reads the options that decide whether a run shows windows and how long they wait. The pointer
 * has no lock and owns nothing, so whoever installs an interface must keep it alive while it is in
 * force.
 */
#include "util/Interface.h"

#include "util/MedOutil.h"
#include "util/Options.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QThread>
#include <QTranslator>

#include <iostream>
#include <stdexcept>

namespace {

Interface_Utilisateur* en_vigueur = nullptr;

// Nobody sits in front of the screen.
class Console : public Interface_Qt {
 public:
  void Message(const std::string& texte) override { Console_Ecrit(texte); }
  // Prints the question first, so that the reader of standard error sees what was answered No.
  bool Question_OuiNon(const std::string& texte) override {
    Message(texte);
    return false;
  }
  int Fenetre_Modale(QDialog&) override { return Refusee; }

 private:
  // Written as a number because QDialog is only declared here, not defined.
  static constexpr int Refusee = 0;  // QDialog::Rejected
};

}  // namespace

Interface_Utilisateur& Interface() {
  if (!en_vigueur) throw std::logic_error("Aucune interface utilisateur n'est en vigueur.");
  return *en_vigueur;
}

Interface_Utilisateur* Interface_Definit(Interface_Utilisateur* interface) {
  Interface_Utilisateur* const avant = en_vigueur;
  en_vigueur = interface;
  return avant;
}

void Interface_Qt::Messages_Traite() { QCoreApplication::processEvents(); }
void Interface_Qt::Attente(int millisecondes) { QThread::msleep(millisecondes); }

std::unique_ptr<Interface_Utilisateur> Interface_Console() { return std::make_unique<Console>(); }

void Traductions_Installe() {
  // The application owns the translator, so it must exist before this call.
  auto* traductions = new QTranslator(QCoreApplication::instance());
  // The program folder's own copy first, where a Windows installation keeps it; then Qt's.
  const QString dossier = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
  if (traductions->load(QStringLiteral("qtbase_fr"), dossier) ||
      traductions->load(QStringLiteral("qtbase_fr"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(traductions);
}

bool Fenetres_Refusees() {
  // An option file, or a data folder, that cannot be read is told by the run at its first file.
  try {
    // Only the exact text "Non" refuses windows.
    return Opt_Charge(Fichier_Options(), "Fenetres") == "Non";
  } catch (const std::exception&) {
    return false;
  }
}

bool Mode_Console(bool commande) {
  // Without a command the option file is not read at all.
  return (commande && Fenetres_Refusees()) || !Bureau_Disponible();
}

namespace {

constexpr int Delai_Maximum = 86400;

std::string Delai_Valeur() {
  try {
    return Opt_Charge(Fichier_Options(), "Fenetres Delai");
  } catch (const std::exception&) {
    return "";
  }
}

}  // namespace

int Fenetres_Delai() {
  const QString texte = Texte_Qt(Delai_Valeur()).trimmed();
  if (texte.isEmpty()) return Fenetres_Delai_Defaut;
  bool ok = false;
  const uint secondes = texte.toUInt(&ok);
  // 86400 is accepted; 86401, "-5" and "1.5" give -1. The bound also keeps the cast to int in
  // range.
  return ok && secondes <= Delai_Maximum ? static_cast<int>(secondes) : -1;
}

std::string Delai_Refus() {
  // Reads the option again and quotes it untrimmed.
  return "Réglage \"Fenetres Delai\" invalide : \"" + Delai_Valeur() +
         "\" (un nombre de secondes de 0 à " + std::to_string(Delai_Maximum) +
         ", 0 pour attendre sans limite).";
}

void Console_Ecrit(const std::string& texte) {
  // A server's reply or a certificate's name may hold terminal commands.
  Erreur_Standard_Ecrit(Texte_Imprimable(texte) + '\n');
}

std::string Terminal_Demande(const std::string& question) {
  if (!Entree_Terminal()) return "";
  Erreur_Standard_Ecrit(Texte_Imprimable(question) + ' ');
  std::string ligne;
  // At end of input the line stays empty and the answer is "". A line "oui" ending in CR LF gives
  // "oui".
  std::getline(std::cin, ligne);
  if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
  return Texte_Depuis_Utf8(ligne);
}
