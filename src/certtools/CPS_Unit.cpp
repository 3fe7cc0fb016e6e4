#include "certtools/CPS_Unit.h"
#include "certtools/CPS_Smime.h"

#include "certtools/CPS_Brouillons.h"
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
constexpr std::size_t Nom_Maximum = 100;

// The block of the first certificate of a PEM text, or an empty text.
std::string Bloc_Pem(const std::string& texte) {
  const auto debut = texte.find(Debut_Pem);
  if (debut == std::string::npos) return {};
  const auto fin = texte.find(Fin_Pem, debut);
  if (fin == std::string::npos) return {};
  return texte.substr(debut, fin + Fin_Pem.size() - debut);
}

// The digest in the tool's line "SHA1(cert.cer)= 0123...\n" with "/" replaced by "#", or an
// empty text when the line is not there.
std::string Nom_Empreinte(const std::string& sortie) {
  const auto signe = sortie.find(")=");
  if (signe == std::string::npos) return {};
  std::string nom = Caractere_Remplace(sortie.substr(signe + 3, Nom_Maximum), '/', '#');
  if (!nom.empty() && nom.back() == '\n') nom.pop_back();
  if (!nom.empty() && nom.back() == '\r') nom.pop_back();
  return nom;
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
  Fichier_Cree(dossier + "cert.cer", Lignes_Joint(Lignes_Coupe(bloc)));
  // Taken over the CR LF text itself, not over the DER encoding.
  const std::string nom = Nom_Empreinte(OpenSSL_Execute("dgst -sha1 cert.cer").Sortie);
  if (nom.empty()) return;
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
