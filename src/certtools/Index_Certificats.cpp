#include "certtools/Index_Certificats.h"

#include "certtools/CPS_Adresse.h"
#include "certtools/CPS_Details.h"
#include "util/Interface.h"
#include "util/MedOutil.h"
#include "util/Ordre.h"
#include "util/Verrou.h"

#include <exception>
#include <string_view>
#include <unordered_set>

namespace {

const char* const Dossier_Nom = "@Certificats";

// Whether a name matches "*.cer" as the folder's name filter does, without regard to case.
bool Nom_Certificat(const std::string& nom) {
  if (nom.size() < 4) return false;
  std::string fin = nom.substr(nom.size() - 4);
  for (char& c : fin)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return fin == ".cer";
}

// The lines of the index whose certificate file is still in the folder, and the file names they
// record.
class Index_Lignes {
 public:
  // `presents` are the files of the folder; a name in the index that is no plain file name is
  // looked up on its own.
  Index_Lignes(const std::string& index, const std::string& dossier,
               const std::unordered_set<std::string_view>& presents) {
    for (auto& ligne : Lignes_Lit(index)) {
      std::string fichier = Champ_Extrait(ligne, '\t', 2);
      const bool present = fichier.find_first_of("/\\") == std::string::npos
                               ? presents.count(fichier) > 0
                               : Fichier_Existe(dossier + fichier);
      if (!present) continue;
      lignes_.push_back(std::move(ligne));
      fichiers_.insert(std::move(fichier));
    }
  }
  // The file-name field alone tells: a name written inside an identity indexes nothing.
  bool Contient(const std::string& nom) const { return fichiers_.count(nom) > 0; }
  void Ajoute(const Fiche_Certificat& fiche) {
    std::string ligne = Fiche_Ligne(fiche);
    fichiers_.insert(fiche.Fichier);
    lignes_.push_back(std::move(ligne));
  }
  std::vector<std::string>& Lignes() { return lignes_; }

 private:
  std::vector<std::string> lignes_;
  std::unordered_set<std::string> fichiers_;
};

}  // namespace

std::string Dossier_Certificats() { return Dossier_Donnees() + Dossier_Nom + Separateur(); }

std::string Fichier_Index() { return Dossier_Donnees() + "TulmCpsCertif.txt"; }

Fiche_Certificat Fiche_Lit(const std::string& ligne) {
  return {Champ_Extrait(ligne, '\t', 0), Champ_Extrait(ligne, '\t', 1),
          Champ_Extrait(ligne, '\t', 2)};
}

std::string Fiche_Ligne(const Fiche_Certificat& fiche) {
  return fiche.Identite + '\t' + fiche.Adresse + '\t' + fiche.Fichier;
}

std::vector<Fiche_Certificat> Index_Lit() {
  std::vector<Fiche_Certificat> fiches;
  for (const std::string& ligne : Lignes_Lit(Fichier_Index())) fiches.push_back(Fiche_Lit(ligne));
  return fiches;
}

std::vector<Fiche_Certificat> Index_Cherche(const std::string& adresse) {
  std::vector<Fiche_Certificat> fiches;
  for (const std::string& ligne : Lignes_Lit(Fichier_Index())) {
    Fiche_Certificat fiche = Fiche_Lit(ligne);
    if (Adresses_Egales(fiche.Adresse, adresse)) fiches.push_back(std::move(fiche));
  }
  return fiches;
}

std::vector<Fiche_Jugee> Fiches_Juge(const std::vector<Fiche_Certificat>& fiches,
                                     std::int64_t maintenant, const Controle_Confiance* controle) {
  const std::string dossier = Dossier_Certificats();
  std::vector<Fiche_Jugee> jugees;
  for (const Fiche_Certificat& fiche : fiches) {
    std::string octets;
    try {
      octets = Fichier_Lit(dossier + fiche.Fichier);
    } catch (const std::exception& e) {
      // Judged unreadable below; what stands in the file's place is told.
      Console_Ecrit(e.what());
    }
    jugees.push_back({fiche, Aptitude_Juge(octets, maintenant, controle)});
  }
  return jugees;
}

const Fiche_Jugee* Fiche_Choisit(const std::vector<Fiche_Jugee>& fiches) {
  const Fiche_Jugee* choisie = nullptr;
  for (const Fiche_Jugee& fiche : fiches)
    if (fiche.Aptitude.Etat == Aptitude::Apte &&
        (!choisie || fiche.Aptitude.Fin >= choisie->Aptitude.Fin))
      choisie = &fiche;
  return choisie;
}

void Index_Actualise() {
  const std::string index = Fichier_Index();
  const std::string relatif = std::string(Dossier_Nom) + Separateur();
  const std::string dossier = Dossier_Certificats();
  // One read-modify-write of the index: another copy of the program waits for its end.
  Verrou_Dossier verrou;

  // One listing of the folder tells both which indexed files are still there and which are
  // new; the index is written once.
  const std::vector<std::string> fichiers = Fichiers_Dossier(dossier);
  Index_Lignes lignes(index, dossier,
                      std::unordered_set<std::string_view>(fichiers.begin(), fichiers.end()));
  for (const std::string& nom : fichiers) {
    if (!Nom_Certificat(nom)) continue;
    if (lignes.Contient(nom)) continue;
    // A TAB or a control character in the name would split the record or reach the screen.
    if (Texte_Imprimable(nom) != nom || nom.find('\t') != std::string::npos) continue;
    // The listing keeps a link to a FIFO, which the tool would wait on for ever.
    if (!Fichier_Existe(dossier + nom)) {
      Console_Ecrit(dossier + nom + " : ce n'est pas un fichier ordinaire");
      continue;
    }
    // Relative to the data folder, which is the tool's current folder.
    const Details_Certificat details = Certificat_Details(relatif + nom);
    if (!details.Email.empty())
      lignes.Ajoute({details.Identite, details.Email, nom});
    else if (details.Lu)
      Fichier_Efface(dossier + nom);  // of no use to address a message
    // Not read at all: kept for the next call.
  }
  // Stable, so that a second call leaves an index of lines equal but for case as it is.
  Textes_Trie(lignes.Lignes());
  Lignes_Ecrit(index, lignes.Lignes());
}
