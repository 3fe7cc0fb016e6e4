// Platform routines of X11 systems: windows of other programs, and whether a display answers,
// through xcb.
#include "util/Interface.h"
#include "util/MedOutil.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace {

// One connection to the X server, held for the length of a single call and closed by the
// destructor. When no display is named or the connection fails, c stays null. The methods use c
// and racine untested, so a caller must check c first.
struct Connexion {
  xcb_connection_t* c = nullptr;
  xcb_window_t racine = 0;

  Connexion() {
    if (!std::getenv("DISPLAY")) return;
    int ecran = 0;
    c = xcb_connect(nullptr, &ecran);
    // xcb_connect returns an object even when it fails, so the failure has to be asked for, and
    // the failed object still has to be released with xcb_disconnect.
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      c = nullptr;
      return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the root of the screen that DISPLAY names: for ":0.1", ecran is 1 and one step
    // reaches the second screen.
    for (int i = 0; i < ecran && it.rem; ++i) xcb_screen_next(&it);
    racine = it.data->root;
  }
  ~Connexion() {
    if (c) xcb_disconnect(c);
  }

  // The 0 passed as only_if_exists lets the server create an unknown atom, so XCB_ATOM_NONE comes
  // back only when there is no reply. Each call waits for one.
  xcb_atom_t Atome(const char* nom) const {
    auto* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(nom)), nom), nullptr);
    const xcb_atom_t atome = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return atome;
  }

  // The bytes of a property, or empty.
  std::string Propriete(xcb_window_t fenetre, xcb_atom_t nom, xcb_atom_t type) const {
    // The length is counted in units of 4 bytes: 1 << 16 units read at most 262144 bytes, and a
    // longer value is cut there.
    auto* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, fenetre, nom, type, 0, 1 << 16), nullptr);
    std::string valeur;
    // A missing property has format 0, and one of another type comes with an empty value; both
    // leave the string empty.
    if (r && r->format == 8)
      valeur.assign(static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<std::size_t>(xcb_get_property_value_length(r)));
    std::free(r);
    return valeur;
  }

  // Top-level windows from the bottom of the stacking order upwards: the window manager's
  // client list when there is one, the children of the root window otherwise.
  std::vector<xcb_window_t> Fenetres() const {
    std::vector<xcb_window_t> liste;
    auto* r =
        xcb_get_property_reply(c,
                               xcb_get_property(c, 0, racine, Atome("_NET_CLIENT_LIST_STACKING"),
                                                XCB_ATOM_WINDOW, 0, 1 << 16),
                               nullptr);
    // The value length is in bytes and a window takes 4: 12 bytes give 3 windows. They are copied
    // before the reply is freed.
    if (r && r->format == 32 && xcb_get_property_value_length(r) > 0) {
      auto* f = static_cast<xcb_window_t*>(xcb_get_property_value(r));
      liste.assign(f, f + xcb_get_property_value_length(r) / 4);
    }
    std::free(r);
    if (!liste.empty()) return liste;
    // An absent and an empty client list both lead here. The server also gives the children from
    // bottom to top, so callers can rely on one order.
    auto* arbre = xcb_query_tree_reply(c, xcb_query_tree(c, racine), nullptr);
    if (arbre) {
      auto* f = xcb_query_tree_children(arbre);
      liste.assign(f, f + xcb_query_tree_children_length(arbre));
    }
    std::free(arbre);
    return liste;
  }

  // The title in the program's code page: _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1).
  std::string Titre(xcb_window_t fenetre) const {
    const std::string utf8 = Propriete(fenetre, Atome("_NET_WM_NAME"), Atome("UTF8_STRING"));
    if (!utf8.empty()) return Texte_Depuis_Utf8(utf8);
    return Propriete(fenetre, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
  }

  // The event names fenetre but goes to the root window with the substructure masks, which is how
  // a window manager receives requests. It is only queued here: the caller must flush.
  void Message_Racine(xcb_window_t fenetre, xcb_atom_t type, uint32_t d0, uint32_t d1) const {
    // The zeroing matters: the data words after the first two are sent as well.
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = fenetre;
    e.type = type;
    e.data.data32[0] = d0;
    e.data.data32[1] = d1;
    xcb_send_event(c, 0, racine,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
  }
};

// The lowest top-level window in stacking order whose title passes the test, or 0.
std::uintptr_t Premiere_Fenetre(const std::function<bool(const std::string&)>& convient) {
  Connexion x;
  if (!x.c) return 0;
  for (xcb_window_t f : x.Fenetres())
    if (convient(x.Titre(f))) return f;
  return 0;
}

}  // namespace

std::uintptr_t Fenetre_Cherche(const std::string& recherche) {
  // An empty text is found at position 0 of every title, so without this test the lowest window
  // would always be returned.
  if (recherche.empty()) return 0;
  const std::string cherche = Texte_Majuscules(recherche);
  return Premiere_Fenetre([&](const std::string& titre) {
    // Both sides go through Texte_Majuscules, so they are compared in the same form. Only the
    // first 255 bytes of a title count.
    return Texte_Majuscules(titre.substr(0, 255)).find(cherche) != std::string::npos;
  });
}

std::uintptr_t Fenetre_Titre(const std::string& titre) {
  return Premiere_Fenetre([&](const std::string& t) { return t == titre; });
}

void Fenetre_Montre(std::uintptr_t fenetre, bool maximisee) {
  Connexion x;
  if (!x.c || !fenetre) return;
  const auto f = static_cast<xcb_window_t>(fenetre);
  // Mapping comes first, since window managers take _NET_WM_STATE messages for windows that are
  // already mapped.
  xcb_map_window(x.c, f);
  if (maximisee) {
    // The value 1 asks to add the state, not to toggle it, so a window already maximised stays so.
    const uint32_t ajoute = 1;
    x.Message_Racine(f, x.Atome("_NET_WM_STATE"), ajoute, x.Atome("_NET_WM_STATE_MAXIMIZED_VERT"));
    x.Message_Racine(f, x.Atome("_NET_WM_STATE"), ajoute, x.Atome("_NET_WM_STATE_MAXIMIZED_HORZ"));
  }
  const uint32_t dessus = XCB_STACK_MODE_ABOVE;
  xcb_configure_window(x.c, f, XCB_CONFIG_WINDOW_STACK_MODE, &dessus);
  x.Message_Racine(f, x.Atome("_NET_ACTIVE_WINDOW"), 1, XCB_CURRENT_TIME);
  // The last requests wait for no reply and may still be in xcb's buffer; they must leave before
  // the connection closes.
  xcb_flush(x.c);
}

void Fenetre_Focus(std::uintptr_t fenetre) {
  Connexion x;
  if (!x.c || !fenetre) return;
  xcb_set_input_focus(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, static_cast<xcb_window_t>(fenetre),
                      XCB_CURRENT_TIME);
  xcb_flush(x.c);
}

namespace {

// Each display name is tried once in the process and the answer kept, a failure included, so that
// later calls do not connect again.
bool Affichage_Joignable(const std::string& affichage) {
  static std::map<std::string, bool> connus;
  const auto connu = connus.find(affichage);
  if (connu != connus.end()) return connu->second;
  xcb_connection_t* c = xcb_connect(affichage.c_str(), nullptr);
  const bool joignable = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return connus[affichage] = joignable;
}

}  // namespace

bool Bureau_Disponible() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A Wayland display counts as soon as it is named, while an X11 one must also accept a
  // connection.
  if (wayland && *wayland) return true;
  const char* x11 = std::getenv("DISPLAY");
  return x11 && *x11 && Affichage_Joignable(x11);
}
