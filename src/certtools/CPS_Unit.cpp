#include "certtools/CPS_Unit.h"
#include "certtools/CPS_Smime.h"

#include "certtools/CPS_Brouillons.h"
#include "certtools/Empreinte.h"
#include "certtools/Index_Certificats.h"
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <QFileInfo>

#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace {

constexpr std::string_view Debut_Pem = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view Fin_Pem = "-----END CERTIFICATE-----";

// The block of the first certificate of a PEM text, or an empty text.
std::string Bloc_Pem(const std::string& texte) {
  const auto debut = texte.find(Debut_Pem);
  if (debut == std::string::npos) return {};
  const auto fin = texte.find(Fin_Pem, debut);
  if (fin == std::string::npos) return {};
  return texte.substr(debut, fin + Fin_Pem.size() - debut);
}

std::filesystem::path Chemin_Fs(const std::string& chemin) {
  return std::filesystem::path(Chemin_Systeme(chemin).toStdU16String());
}

}  // namespace

void Fichier_Duplique(const std::string& source, const std::string& cible) {
  const QFileInfo de(Chemin_Systeme(source));
  if (!de.isFile()) throw std::runtime_error("Fichier introuvable : " + source);
  // Names that differ only in letter case are one file where the file system ignores case.
  if (de == QFileInfo(Chemin_Systeme(cible))) return;
  Fichier_Ecrit(cible, Fichier_Lit(source));
}

void Certificat_Importe(const std::string& source) {
  const std::string dossier = Dossier_Donnees();
  Brouillons_Dossier brouillons{"In.txt", "cert.cer"};
  OpenSSL_Execute({"x509", "-in", source, "-inform", "DER", "-out", "In.txt", "-outform", "PEM"});
  // Not DER: the source may already be PEM text.
  if (!Fichier_Existe(dossier + "In.txt")) {
    if (!Fichier_Existe(source)) throw std::runtime_error("Fichier introuvable : " + source);
    Fichier_Cree(dossier + "In.txt", Fichier_Lit(source));
  }
  const std::string bloc = Bloc_Pem(Texte_Lit(dossier + "In.txt"));
  if (bloc.empty()) return;
  const std::string pem = Lignes_Joint(Lignes_Coupe(bloc));
  Fichier_Cree(dossier + "cert.cer", pem);
  // Taken over the CR LF text itself, not over the DER encoding: the digest that "dgst -sha1
  // cert.cer" prints, without a second run of the tool.
  const std::string nom = Octets_Sha1(pem);
  // The scratch file itself becomes the stored one: renamed over it, it replaces it whole.
  std::error_code erreur;
  std::filesystem::rename(Chemin_Fs(dossier + "cert.cer"),
                          Chemin_Fs(Dossier_Certificats() + nom + ".cer"), erreur);
  if (erreur) Fichier_Duplique(dossier + "cert.cer", Dossier_Certificats() + nom + ".cer");
}

std::string Smime_Crypte(const std::string& certificat, const std::string& texte,
                         const std::string& option_chiffre) {
  Smime_Flux flux(
      certificat, [&](const std::function<void(std::string_view)>& ecrit) { ecrit(texte); },
      option_chiffre);
  std::string chiffre;
  while (flux.Lit(chiffre)) {
  }
  if (flux.Termine() != Smime_Flux::Issue::Chiffre) return {};
  return Lignes_Normalise(chiffre);
}
