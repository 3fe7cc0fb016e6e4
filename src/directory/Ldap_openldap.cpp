// The directory's client on Linux: OpenLDAP's libldap.
#include "directory/Ldap_Client.h"

#include "util/MedOutil.h"

#include <ldap.h>

// The delay and deadline stay with the handle because Ldap_Cherche works out a fresh wait from
// them before each message.
struct Ldap_Lien {
  LDAP* ld;
  int delai;
  QDeadlineTimer echeance;
};
// Borrows both pointers: the message belongs to the loop in Ldap_Cherche and is freed after the
// callback, so an entry must not be kept.
struct Ldap_Entree {
  LDAP* ld;
  LDAPMessage* message;
};

namespace {

struct Fin_Message {
  void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};
struct Fin_Curseur {
  // The 0 spares the buffer, which belongs to the message being read; freeing it here would
  // release it twice.
  void operator()(BerElement* b) const { ber_free(b, 0); }
};
using Message = std::unique_ptr<LDAPMessage, Fin_Message>;

timeval Attente(const Ldap_Lien& lien) {
  const std::int64_t ms = Ldap_Attente(lien.delai, lien.echeance);
  // 2500 ms becomes {2, 500000}. Ldap_Attente gives at least 1 ms, so the result is never {0, 0},
  // which ldap_result takes as a poll without waiting.
  return {static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)};
}

// Client-side failures (a lost connection, a time-out) are negative in libldap.
int Code(int code) {
  // Tested first because LDAP_TIMEOUT is itself negative and would otherwise be told as a lost
  // connection.
  if (code == LDAP_TIMEOUT) return Ldap_Sans_Reponse;
  return code < 0 ? Ldap_Connexion_Perdue : code;
}

// The server's certificate demanded and checked, against `autorites` when given. False when
// libldap refuses the options.
bool Tls_Prepare(LDAP* ld, const std::string& autorites) {
  const int exige = LDAP_OPT_X_TLS_HARD;
  // Zero asks for a client context, not a server one. The chain below sets NEWCTX last, since the
  // new context is built from the options already set.
  const int client = 0;
  // Options of this connection only, taken into its own TLS context by NEWCTX.
  return ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &exige) == LDAP_OPT_SUCCESS &&
         (autorites.empty() ||
          ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, autorites.c_str()) == LDAP_OPT_SUCCESS) &&
         ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client) == LDAP_OPT_SUCCESS;
}

}  // namespace

void Ldap_Fin::operator()(Ldap_Lien* lien) const {
  // This also frees the LDAP handle, so `ld` is dead afterwards and only the wrapper is left to
  // delete.
  ldap_unbind_ext(lien->ld, nullptr, nullptr);
  delete lien;
}

Ldap_Connexion Ldap_Ouvre(const Ldap_Ouverture& o, std::string& erreur) {
  erreur.clear();
  const std::string uri =
      (o.Tls == Ldap_Tls::Ldaps ? "ldaps://" : "ldap://") + o.Hote + ":" + std::to_string(o.Port);
  LDAP* ld = nullptr;
  if (ldap_initialize(&ld, uri.c_str()) != LDAP_SUCCESS) return {};
  // From here `lien` owns the handle, and every early return below unbinds it.
  Ldap_Connexion lien(new Ldap_Lien{ld, o.Delai, o.Echeance});
  // Without them a server that drops the packets, or accepts and then stays silent, holds
  // the program for ever: LDAP_OPT_TIMEOUT bounds every wait of the synchronous calls.
  const timeval delai = Attente(*lien);
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &delai);
  ldap_set_option(ld, LDAP_OPT_TIMEOUT, &delai);
  // A referral would send the search, and the trust it gets, to any host the answer names.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  // Has to precede ldap_connect: with LDAPS the handshake takes place there and would run without
  // these demands.
  if (o.Tls != Ldap_Tls::Aucune && !Tls_Prepare(ld, o.Autorites)) {
    erreur = "TLS : réglages refusés par la bibliothèque LDAP";
    return {};
  }
  if (const int code = ldap_connect(ld); code != LDAP_SUCCESS) {
    // The handshake of LDAPS happens here, and libldap tells no closed port from it.
    if (o.Tls == Ldap_Tls::Ldaps)
      erreur = "LDAPS : " + Ldap_Erreur(lien.get(), code) + o.Explication;
    return {};
  }
  if (o.Tls == Ldap_Tls::Starttls) {
    // StartTLS is an extended operation, which exists only in LDAP version 3, and Ldap_Regle can
    // set the version only once this function has returned the connection.
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    if (const int code = ldap_start_tls_s(ld, nullptr, nullptr); code != LDAP_SUCCESS) {
      erreur = "STARTTLS : " + Ldap_Erreur(lien.get(), code) + o.Explication;
      return {};
    }
  }
  if (o.Message_Maximum) {
    Sockbuf* tampon = nullptr;
    // A bound that cannot be installed gives up the connection instead of going on without it;
    // ber_sockbuf_ctrl answers 1 on success.
    ber_len_t maximum = o.Message_Maximum;
    if (ldap_get_option(ld, LDAP_OPT_SOCKBUF, &tampon) != LDAP_OPT_SUCCESS || !tampon ||
        ber_sockbuf_ctrl(tampon, LBER_SB_OPT_SET_MAX_INCOMING, &maximum) != 1)
      return {};
  }
  return lien;
}

bool Ldap_Regle(Ldap_Lien& lien) {
  const int version = LDAP_VERSION3;
  const int limite = 0;
  return ldap_set_option(lien.ld, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
         ldap_set_option(lien.ld, LDAP_OPT_TIMELIMIT, &limite) == LDAP_OPT_SUCCESS;
}

int Ldap_Lie_Anonyme(Ldap_Lien& lien) {
  // No name and a password of zero length are what make a simple bind anonymous.
  berval vide{0, nullptr};
  return Code(
      ldap_sasl_bind_s(lien.ld, nullptr, LDAP_SASL_SIMPLE, &vide, nullptr, nullptr, nullptr));
}

std::string Ldap_Erreur(Ldap_Lien* lien, int code) {
  const int brut = code == Ldap_Sans_Reponse       ? LDAP_TIMEOUT
                   : code == Ldap_Connexion_Perdue ? LDAP_SERVER_DOWN
                                                   : code;
  std::string texte = Texte_Depuis_Utf8(ldap_err2string(brut));
  char* diagnostic = nullptr;
  if (lien &&
      ldap_get_option(lien->ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diagnostic) == LDAP_OPT_SUCCESS &&
      diagnostic) {
    // With GnuTLS, libldap leaves this placeholder for a refused certificate.
    const std::string detail = diagnostic;
    if (!detail.empty() && detail != "(unknown error code)")
      texte += " (" + Texte_Depuis_Utf8(detail) + ")";
    ldap_memfree(diagnostic);
  }
  return texte;
}

std::string Ldap_Certificat_Serveur(Ldap_Lien& lien) {
  berval certificat{0, nullptr};
  if (ldap_get_option(lien.ld, LDAP_OPT_X_TLS_PEERCERT, &certificat) != LDAP_OPT_SUCCESS ||
      !certificat.bv_val)
    return {};
  // Copied by length, as DER may contain zero bytes; libldap's own copy is then ours to free.
  std::string octets(certificat.bv_val, certificat.bv_len);
  ldap_memfree(certificat.bv_val);
  return octets;
}

int Ldap_Cherche(Ldap_Lien& lien, const std::string& base, bool sous_arbre,
                 const std::string& filtre, const std::vector<std::string>& attributs, int limite,
                 const std::function<void(Ldap_Entree&)>& entree) {
  std::vector<char*> noms;
  // The pointers borrow from `attributs`; the cast only suits libldap's signature. A null pointer
  // must end the list.
  for (const std::string& a : attributs) noms.push_back(const_cast<char*>(a.c_str()));
  noms.push_back(nullptr);
  int numero = 0;
  // Only sends the request and gives its number; the answers are collected below, which lets
  // entries be handed over one by one.
  const int depart = ldap_search_ext(
      lien.ld, base.c_str(), sous_arbre ? LDAP_SCOPE_SUBTREE : LDAP_SCOPE_BASE, filtre.c_str(),
      attributs.empty() ? nullptr : noms.data(), 0, nullptr, nullptr, nullptr, limite, &numero);
  if (depart != LDAP_SUCCESS) return Code(depart);
  for (;;) {
    // Worked out again each turn: with a delay of 30 s and 12 s left before the deadline, this
    // wait lasts 12 s. An entry renews the delay, never the deadline.
    timeval attente = Attente(lien);
    LDAPMessage* brut = nullptr;
    const int genre = ldap_result(lien.ld, numero, LDAP_MSG_ONE, &attente, &brut);
    // Takes ownership before the tests, so the message is freed on each return, at the end of each
    // turn and if `entree` throws.
    const Message message(brut);
    if (genre == 0) return Ldap_Sans_Reponse;
    if (genre < 0 || !message) return Ldap_Connexion_Perdue;
    // Other kinds of message, such as a search reference, match neither branch and are dropped, so
    // referrals are not followed here either.
    if (genre == LDAP_RES_SEARCH_ENTRY) {
      Ldap_Entree e{lien.ld, message.get()};
      entree(e);
    } else if (genre == LDAP_RES_SEARCH_RESULT) {
      // The return value tells only whether parsing worked; the server's verdict lands in `code`.
      // The final 0 leaves the message to its owner. A size limit reached (4) is thus returned
      // after the entries already handed over.
      int code = LDAP_OTHER;
      if (ldap_parse_result(lien.ld, message.get(), &code, nullptr, nullptr, nullptr, nullptr, 0) !=
          LDAP_SUCCESS)
        return Ldap_Connexion_Perdue;
      return Code(code);
    }
  }
}

void Ldap_Valeurs(Ldap_Entree& entree, const std::function<bool(const std::string&)>& retenu,
                  const std::function<void(const std::string&)>& valeur) {
  BerElement* position = nullptr;
  char* const premier = ldap_first_attribute(entree.ld, entree.message, &position);
  // Made after ldap_first_attribute has set `position`; the loop goes on using the raw pointer
  // while this one owns it.
  const std::unique_ptr<BerElement, Fin_Curseur> curseur(position);
  for (char* nom = premier; nom; nom = ldap_next_attribute(entree.ld, entree.message, position)) {
    // Each name is a separate allocation, freed at the end of its turn, `continue` included; the
    // next step needs only `position`.
    const std::unique_ptr<char, decltype(&ldap_memfree)> garde(nom, ldap_memfree);
    if (!retenu(nom)) continue;
    const std::unique_ptr<berval*, decltype(&ldap_value_free_len)> valeurs(
        ldap_get_values_len(entree.ld, entree.message, nom), ldap_value_free_len);
    if (!valeurs) continue;
    // The array ends with a null pointer, and each value is taken by length because it may be
    // binary.
    for (berval** v = valeurs.get(); *v; ++v) valeur(std::string((*v)->bv_val, (*v)->bv_len));
  }
}
