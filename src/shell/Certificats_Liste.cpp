/*
 * Lists the certificates of the index with the verdict on each, as TAB-separated text.
 * Certificats_Liste sets up the console interface and the trust check, reads the index, has the
 * records judged, and passes the lines to the caller's function. Certificats_Lignes does the
 * sorting and wording alone, from records already judged.
 */
#include "shell/Certificats_Liste.h"

#include "certtools/CPS_Aptitude.h"
#include "certtools/Confiance_Certificat.h"
#include "directory/Telechargement_Liste.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QDateTime>

#include <algorithm>
#include <exception>
#include <memory>

std::vector<std::string> Certificats_Lignes(std::vector<Fiche_Jugee> fiches,
                                            std::int64_t maintenant) {
  const auto sans_date = [](const Fiche_Jugee& f) {
    return f.Aptitude.Etat == Aptitude::Illisible;
  };
  std::stable_sort(fiches.begin(), fiches.end(), [&](const Fiche_Jugee& a, const Fiche_Jugee& b) {
    // An unreadable record has no end date to compare. Two of them count as equal, which keeps the
    // ordering consistent and leaves them in index order.
    if (sans_date(a) || sans_date(b)) return !sans_date(a) && sans_date(b);
    return a.Aptitude.Fin < b.Aptitude.Fin;
  });
  std::vector<std::string> lignes{"Identité\tAdresse\tFichier\tFin\tAptitude"};
  for (const Fiche_Jugee& f : fiches) {
    std::string aptitude = Aptitude_Motif(f.Aptitude);
    // An empty reason means the certificate is usable.
    if (aptitude.empty())
      aptitude = Expire_Bientot(f.Aptitude, maintenant)
                     ? "utilisable, expire dans moins de 30 jours"
                     : "utilisable";
    lignes.push_back(f.Fiche.Identite + '\t' + f.Fiche.Adresse + '\t' + f.Fiche.Fichier + '\t' +
                     (sans_date(f) ? std::string() : Date_Texte(f.Aptitude.Fin)) + '\t' + aptitude);
  }
  return lignes;
}

int Certificats_Liste(const std::function<void(const std::string&)>& sortie) {
  // No person answers: the console's seam, whatever the display.
  const auto seam = Interface_Console();
  // Declared after the seam it points to, so it is destroyed first.
  const Interface_En_Vigueur en_vigueur(seam.get());
  // One instant serves both the judging and the 30-day notice.
  const std::int64_t maintenant = QDateTime::currentSecsSinceEpoch();
  int code = 0;
  // Stays null when the settings are refused.
  std::unique_ptr<Controle_Confiance> controle;
  if (const std::string refus = Confiance_Refus(); refus.empty()) {
    // The lists fetched are not kept: the listing changes no file.
    controle = Confiance_Reglee(Listes_Telechargement(), false);
  } else {
    Console_Ecrit(refus + " Les certificats sont jugés sans leur autorité.");
    code = 78;
  }
  std::vector<Fiche_Certificat> fiches;
  try {
    fiches = Index_Lit();
  } catch (const std::exception& e) {
    // This 1 replaces a 78 set above, and no line is output, not even the header.
    Console_Ecrit(e.what());
    return 1;
  }
  for (const std::string& ligne :
       Certificats_Lignes(Fiches_Juge(fiches, maintenant, controle.get()), maintenant))
    sortie(ligne);
  return code;
}
