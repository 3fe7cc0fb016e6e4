// The directory's client on Windows: the system's own wldap32, its TLS Windows' Schannel.
#include "directory/Ldap_Client.h"

#include "util/MedOutil.h"

#include <windows.h>
// After windows.h, which they need.
#include <wincrypt.h>
#include <winldap.h>
// After winldap.h, which defines its types.
#include <winber.h>

#include <QByteArray>
#include <QFile>
#include <QHostInfo>
#include <QList>
#include <QSslCertificate>

struct Ldap_Lien {
  LDAP* ld;
  int delai;
  QDeadlineTimer echeance;
  std::wstring hote;
  std::string autorites;
  std::string certificat;  // the server's, DER, as the check saw it
};
// Valid only during the callback of Ldap_Cherche, which frees the message afterwards.
struct Ldap_Entree {
  LDAP* ld;
  LDAPMessage* message;
};

namespace {

struct Fin_Message {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
struct Fin_Curseur {
  // The 0 spares the buffer, which belongs to the message.
  void operator()(BerElement* b) const { ber_free(b, 0); }
};
using Message = std::unique_ptr<LDAPMessage, Fin_Message>;

// What the check of the server's certificate takes from crypt32, freed on every path.
struct Fin_Certificat_Serveur {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
struct Fin_Magasin {
  void operator()(HCERTSTORE m) const { CertCloseStore(m, 0); }
};
struct Fin_Moteur_Chaine {
  void operator()(HCERTCHAINENGINE m) const { CertFreeCertificateChainEngine(m); }
};
struct Fin_Chaine {
  void operator()(PCCERT_CHAIN_CONTEXT c) const { CertFreeCertificateChain(c); }
};
using Certificat_Serveur = std::unique_ptr<const CERT_CONTEXT, Fin_Certificat_Serveur>;
using Magasin = std::unique_ptr<void, Fin_Magasin>;
using Moteur_Chaine = std::unique_ptr<void, Fin_Moteur_Chaine>;
using Chaine = std::unique_ptr<const CERT_CHAIN_CONTEXT, Fin_Chaine>;

// The A calls take texts in the system's ANSI code page, not UTF-8; the W ones carry every
// character.
std::wstring Large(const std::string& utf8) {
  // The first call only measures. The length is explicit, so `n` counts no terminating zero; the
  // wstring supplies its own. An empty text gives 0 and stays empty.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring large(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), large.data(), n);
  return large;
}

l_timeval Attente(const Ldap_Lien& lien) {
  const std::int64_t ms = Ldap_Attente(lien.delai, lien.echeance);
  return {static_cast<LONG>(ms / 1000), static_cast<LONG>(ms % 1000 * 1000)};
}

// The client's own codes for a server it could not reach, or lost.
int Code(ULONG code) {
  // wldap32's own codes are positive, like a server's, so they are picked out by name and not by
  // sign.
  if (code == LDAP_TIMEOUT) return Ldap_Sans_Reponse;
  return code == LDAP_SERVER_DOWN || code == LDAP_CONNECT_ERROR ? Ldap_Connexion_Perdue
                                                                : static_cast<int>(code);
}

// Waits for the next message of an operation. `genre` gets its type, or Ldap_Sans_Reponse or
// Ldap_Connexion_Perdue with no message.
Message Reponse(Ldap_Lien& lien, ULONG numero, int& genre) {
  l_timeval attente = Attente(lien);
  LDAPMessage* brut = nullptr;
  const ULONG r = ldap_result(lien.ld, numero, LDAP_MSG_ONE, &attente, &brut);
  Message message(brut);
  genre = r == 0                                    ? Ldap_Sans_Reponse
          : r == static_cast<ULONG>(-1) || !message ? Ldap_Connexion_Perdue
                                                    : static_cast<int>(r);
  if (genre < 0) message.reset();
  return message;
}

// The result code that a result message carries.
int Code_Resultat(Ldap_Lien& lien, Message message) {
  ULONG code = LDAP_OTHER;
  // The TRUE makes wldap32 free the message, hence release(): if the unique_ptr kept it, it would
  // be freed twice.
  if (ldap_parse_resultA(lien.ld, message.release(), &code, nullptr, nullptr, nullptr, nullptr,
                         TRUE) != LDAP_SUCCESS)
    return Ldap_Connexion_Perdue;
  return Code(code);
}

// The connection whose TLS negotiation runs on this thread, for the check below: wldap32 calls
// it during ldap_connect and ldap_start_tls_sW, on the caller's thread.
thread_local Ldap_Lien* En_Negociation = nullptr;

// The server's certificate checked as Windows checks a TLS server's: its chain up to the
// authorities of the file (only them) when one is given, else to the system's, and the host
// name. wldap32 asks the program when a callback is set.
BOOLEAN __cdecl Certificat_Verifie(PLDAP ld, PCCERT_CONTEXT* serveur) {
  // The callback owns the server's certificate, and frees it whatever it answers.
  const Certificat_Serveur c(serveur ? *serveur : nullptr);
  Ldap_Lien* const lien = En_Negociation;
  if (!lien || lien->ld != ld || !c) return FALSE;
  lien->certificat.assign(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded);
  Magasin racines;
  Moteur_Chaine moteur;
  if (!lien->autorites.empty()) {
    racines.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    QFile fichier(Chemin_Systeme(lien->autorites));
    if (!racines || !fichier.open(QIODevice::ReadOnly)) return FALSE;
    for (const QSslCertificate& a : QSslCertificate::fromData(fichier.readAll())) {
      const QByteArray der = a.toDer();
      CertAddEncodedCertificateToStore(
          racines.get(), X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.constData()),
          static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr);
    }
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = racines.get();
    HCERTCHAINENGINE cree = nullptr;
    if (!CertCreateCertificateChainEngine(&config, &cree)) return FALSE;
    moteur.reset(cree);
  }
  CERT_CHAIN_PARA parametres{};
  parametres.cbSize = sizeof parametres;
  PCCERT_CHAIN_CONTEXT brute = nullptr;
  if (!CertGetCertificateChain(moteur.get(), c.get(), nullptr, c->hCertStore, &parametres, 0,
                               nullptr, &brute))
    return FALSE;
  const Chaine chaine(brute);
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = lien->hote.data();
  CERT_CHAIN_POLICY_PARA politique{};
  politique.cbSize = sizeof politique;
  politique.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS etat{};
  etat.cbSize = sizeof etat;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chaine.get(), &politique, &etat) &&
                 etat.dwError == 0
             ? TRUE
             : FALSE;
}

}  // namespace

void Ldap_Fin::operator()(Ldap_Lien* lien) const {
  // This frees the LDAP handle as well, so it is not freed again.
  ldap_unbind(lien->ld);
  delete lien;
}

Ldap_Connexion Ldap_Ouvre(const Ldap_Ouverture& o, std::string& erreur) {
  erreur.clear();
  if (o.Port <= 0 || o.Port > 65535) return {};
  // Wine's wldap32 connects only at the bind, where a name that does not resolve is one more
  // lost connection: it is resolved first, so that the caller can tell it.
  if (QHostInfo::fromName(QString::fromStdString(o.Hote)).error() == QHostInfo::HostNotFound)
    return {};
  std::wstring hote = Large(o.Hote);
  LDAP* ld = o.Tls == Ldap_Tls::Ldaps ? ldap_sslinitW(hote.data(), static_cast<ULONG>(o.Port), 1)
                                      : ldap_initW(hote.data(), static_cast<ULONG>(o.Port));
  if (!ld) return {};
  Ldap_Connexion lien(new Ldap_Lien{ld, o.Delai, o.Echeance, hote, o.Autorites, {}});
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  ULONG version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  if (o.Tls != Ldap_Tls::Aucune &&
      ldap_set_option(ld, LDAP_OPT_SERVER_CERTIFICATE,
                      reinterpret_cast<void*>(&Certificat_Verifie)) != LDAP_SUCCESS) {
    erreur = "TLS : réglages refusés par la bibliothèque LDAP";
    return {};
  }
  struct Negociation {
    explicit Negociation(Ldap_Lien* l) { En_Negociation = l; }
    ~Negociation() { En_Negociation = nullptr; }
  } negociation(lien.get());
  // The other waits are bounded by ldap_result's own delay.
  l_timeval attente = Attente(*lien);
  if (const ULONG code = ldap_connect(ld, &attente); code != LDAP_SUCCESS) {
    if (o.Tls == Ldap_Tls::Ldaps && code != LDAP_SERVER_DOWN)
      erreur = "LDAPS : " + Ldap_Erreur(lien.get(), static_cast<int>(code)) + o.Explication;
    return {};
  }
  if (o.Tls == Ldap_Tls::Starttls) {
    ULONG retour = 0;
    if (const ULONG code = ldap_start_tls_sW(ld, &retour, nullptr, nullptr, nullptr);
        code != LDAP_SUCCESS) {
      erreur = "STARTTLS : " + Ldap_Erreur(lien.get(), static_cast<int>(code)) + o.Explication;
      return {};
    }
  }
  return lien;
}

bool Ldap_Regle(Ldap_Lien& lien) {
  ULONG version = LDAP_VERSION3;
  // 0 asks the server for no time limit; the wait for each message is still bounded in Reponse.
  ULONG limite = 0;
  return ldap_set_option(lien.ld, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_SUCCESS &&
         ldap_set_option(lien.ld, LDAP_OPT_TIMELIMIT, &limite) == LDAP_SUCCESS;
}

int Ldap_Lie_Anonyme(Ldap_Lien& lien) {
  // ldap_simple_bind_sA would wait for ever on a silent server.
  const ULONG numero = ldap_simple_bindA(lien.ld, nullptr, nullptr);
  // A bind that cannot be sent found no connection: Wine connects here, and then gives a
  // WinSock error (WSAENOTCONN) where Windows gives an LDAP code.
  if (numero == static_cast<ULONG>(-1))
    return LdapGetLastError() == LDAP_TIMEOUT ? Ldap_Sans_Reponse : Ldap_Connexion_Perdue;
  int genre = 0;
  Message message = Reponse(lien, numero, genre);
  return genre < 0 ? genre : Code_Resultat(lien, std::move(message));
}

std::string Ldap_Erreur(Ldap_Lien*, int code) {
  // The connection is not used here: the text comes from the code alone, with no diagnostic from
  // the server.
  const char* texte = ldap_err2stringA(code == Ldap_Sans_Reponse       ? LDAP_TIMEOUT
                                       : code == Ldap_Connexion_Perdue ? LDAP_SERVER_DOWN
                                                                       : code);
  // Building a std::string from a null pointer is undefined, hence the empty text.
  return texte ? texte : "";
}

// Filled by Certificat_Verifie, which is installed only with TLS, so it stays empty on a plain
// connection.
std::string Ldap_Certificat_Serveur(Ldap_Lien& lien) { return lien.certificat; }

int Ldap_Cherche(Ldap_Lien& lien, const std::string& base, bool sous_arbre,
                 const std::string& filtre, const std::vector<std::string>& attributs, int limite,
                 const std::function<void(Ldap_Entree&)>& entree) {
  std::vector<std::wstring> larges;
  for (const std::string& a : attributs) larges.push_back(Large(a));
  std::vector<PWCHAR> noms;
  // A second loop, once `larges` is complete: growing that vector moves its strings, and a short
  // string keeps its characters inside the object, so pointers taken earlier would dangle.
  for (std::wstring& a : larges) noms.push_back(a.data());
  noms.push_back(nullptr);
  // Named copies, because the W call takes non-const pointers; they must live until it returns.
  std::wstring base_large = Large(base);
  std::wstring filtre_large = Large(filtre);
  ULONG numero = 0;
  // Sends the search without waiting; a null attribute list asks for all of them, and a limit of 0
  // means none.
  const ULONG depart = ldap_search_extW(
      lien.ld, base_large.data(), sous_arbre ? LDAP_SCOPE_SUBTREE : LDAP_SCOPE_BASE,
      filtre_large.data(), attributs.empty() ? nullptr : noms.data(), 0, nullptr, nullptr, 0,
      static_cast<ULONG>(limite), &numero);
  if (depart != LDAP_SUCCESS) return Code(depart);
  for (;;) {
    int genre = 0;
    Message message = Reponse(lien, numero, genre);
    // A time-out or a lost connection ends the search even after entries were handed over, so the
    // caller must look at the code before taking them as complete.
    if (genre < 0) return genre;
    if (genre == LDAP_RES_SEARCH_ENTRY) {
      // `message` is freed at the end of this turn, and the entry with it. Types other than an
      // entry or the result are skipped.
      Ldap_Entree e{lien.ld, message.get()};
      entree(e);
    } else if (genre == LDAP_RES_SEARCH_RESULT) {
      return Code_Resultat(lien, std::move(message));
    }
  }
}

void Ldap_Valeurs(Ldap_Entree& entree, const std::function<bool(const std::string&)>& retenu,
                  const std::function<void(const std::string&)>& valeur) {
  BerElement* position = nullptr;
  char* const premier = ldap_first_attributeA(entree.ld, entree.message, &position);
  const std::unique_ptr<BerElement, Fin_Curseur> curseur(position);
  for (char* nom = premier; nom; nom = ldap_next_attributeA(entree.ld, entree.message, position)) {
    // Frees the name at the end of each turn, `continue` included; the next name comes from the
    // cursor, not from this one.
    const std::unique_ptr<char, decltype(&ldap_memfreeA)> garde(nom, ldap_memfreeA);
    if (!retenu(nom)) continue;
    const std::unique_ptr<berval*, decltype(&ldap_value_free_len)> valeurs(
        ldap_get_values_lenA(entree.ld, entree.message, nom), ldap_value_free_len);
    if (!valeurs) continue;
    // The _len call gives raw bytes with their length, so a DER value arrives whole despite its
    // zero bytes. A null pointer ends the array.
    for (berval** v = valeurs.get(); *v; ++v) valeur(std::string((*v)->bv_val, (*v)->bv_len));
  }
}
