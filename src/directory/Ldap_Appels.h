// The calls of libldap the directory search makes, reached through a table that a module of the
// program folder (tulm-ldap, the only one linked with libldap) gives on the first search: a run
// that finds its recipient in the index never loads libldap and what it brings (GnuTLS, SASL).
#pragma once

#include <ldap.h>

struct Ldap_Appels {
  decltype(&ldap_initialize) initialize;
  decltype(&ldap_set_option) set_option;
  decltype(&ldap_connect) connect;
  decltype(&ldap_sasl_bind_s) sasl_bind_s;
  decltype(&ldap_search_ext_s) search_ext_s;
  decltype(&ldap_first_entry) first_entry;
  decltype(&ldap_next_entry) next_entry;
  decltype(&ldap_first_attribute) first_attribute;
  decltype(&ldap_next_attribute) next_attribute;
  decltype(&ldap_get_values_len) get_values_len;
  decltype(&ldap_value_free_len) value_free_len;
  decltype(&ldap_memfree) memfree;
  decltype(&ldap_msgfree) msgfree;
  decltype(&ldap_unbind_ext) unbind_ext;
  decltype(&ldap_err2string) err2string;
  decltype(&ldap_bv2escaped_filter_value) bv2escaped_filter_value;
  decltype(&ber_free) ber_element_free;
};

// The module's entry, exported under this name: gives the table.
using Ldap_Entree = const Ldap_Appels*();
inline constexpr char Ldap_Module[] = "tulm-ldap";
inline constexpr char Ldap_Symbole[] = "Tulm_Ldap";

// The table, the module loaded from the executable's folder on the first call. Throws
// std::runtime_error when it cannot be loaded.
const Ldap_Appels& Ldap();
