// The module tulm-ldap: libldap's calls for the directory search.
#include "directory/Ldap_Appels.h"

#include <QtGlobal>

#include <type_traits>

// The C linkage keeps the exported name equal to Ldap_Symbole, by which the loader looks it up.
extern "C" Q_DECL_EXPORT const Ldap_Appels* Tulm_Ldap() {
  // The order must follow the members of Ldap_Appels: ldap_first_entry and ldap_next_entry have
  // the same type, so swapping them would still compile.
  static const Ldap_Appels appels{&ldap_initialize,
                                  &ldap_set_option,
                                  &ldap_connect,
                                  &ldap_sasl_bind_s,
                                  &ldap_search_ext_s,
                                  &ldap_first_entry,
                                  &ldap_next_entry,
                                  &ldap_first_attribute,
                                  &ldap_next_attribute,
                                  &ldap_get_values_len,
                                  &ldap_value_free_len,
                                  &ldap_memfree,
                                  &ldap_msgfree,
                                  &ldap_unbind_ext,
                                  &ldap_err2string,
                                  &ldap_bv2escaped_filter_value,
                                  &ber_free};
  return &appels;
}

// The loader casts the symbol it finds to Ldap_Entree unchecked; this makes a changed signature
// fail at compile time.
static_assert(std::is_same_v<decltype(Tulm_Ldap), Ldap_Entree>);
