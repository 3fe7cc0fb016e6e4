// The SMTP server's replies: the input as the bytes the server sends, read as the client reads
// them (at most Ligne_Max bytes ahead of a line), each whole reply read as an EHLO reply too.
#include "Harnais.h"

#include "mail/Smtp_Reponse.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* octets, std::size_t taille) {
  const std::string flux = Entree_Texte(octets, taille);
  std::size_t lus = 0;
  std::string tampon, ligne;
  Smtp_Reponse reponse;
  for (;;) {
    if (!Ligne_Coupe(tampon, ligne)) {
      if (tampon.size() >= Ligne_Max || lus == flux.size()) return 0;
      const std::size_t n = std::min(Ligne_Max - tampon.size(), flux.size() - lus);
      tampon.append(flux, lus, n);
      lus += n;
      continue;
    }
    Exige(ligne.find('\n') == std::string::npos, "une ligne ne porte pas de LF");
    switch (Ligne_Reponse_Ajoute(reponse, ligne)) {
      case Ligne_Reponse::Suite:
        break;
      case Ligne_Reponse::Derniere: {
        Exige(reponse.Code >= 0 && reponse.Code <= 999, "le code a trois chiffres");
        Exige(reponse.Texte.size() <= Reponse_Max, "une réponse reste sous sa borne");
        Exige(!reponse.Lignes.empty(), "une réponse a au moins une ligne");
        const Smtp_Extensions extensions = Extensions_Lit(reponse);
        Exige(extensions.Taille >= -1, "la taille annoncée est une limite, 0 ou -1");
        Exige(!extensions.Plain || extensions.Auth, "PLAIN n'est offert qu'avec AUTH");
        reponse = {};
        break;
      }
      case Ligne_Reponse::Incomprise:
      case Ligne_Reponse::Sans_Fin:
        return 0;
    }
  }
}
