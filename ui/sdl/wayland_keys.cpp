/*
 * Follows the keyboard on SDL's own Wayland connection, through a second registry, seat and
 * keyboard whose events go to a private queue. HeldAtEnter sets this up on its first successful
 * call and waits for the compositor's answers; the listeners then fill the lists of held and
 * released keys. Released later picks up what has arrived since, without waiting. Both translate
 * the kernel's codes through the compositor's keymap, and both empty the released list, so a
 * release is reported at most once.
 */
#include "ui/sdl/wayland_keys.h"

#include <SDL2/SDL_syswm.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace sdl {

namespace {
constexpr std::uint32_t kSeatVersion = 1; // capabilities and get_keyboard are all it needs
constexpr std::uint32_t kEvdevToXkb = 8;  // an XKB keycode is the kernel's key code plus 8
} // namespace

// Its address is handed to the listeners as their data, so it must stay where it was allocated for
// as long as events can be dispatched to it.
struct WaylandKeys::Connection {
  wl_display* Display = nullptr;
  wl_event_queue* Queue = nullptr;
  wl_display* Wrapper = nullptr; // the display, its requests' new objects on Queue
  wl_registry* Registry = nullptr;
  wl_seat* Seat = nullptr;
  wl_keyboard* Keyboard = nullptr;
  xkb_context* Context = nullptr;
  xkb_keymap* Keymap = nullptr;
  xkb_state* State = nullptr;
  std::vector<std::uint32_t> Down;     // the kernel's codes of the keys held now
  std::vector<std::uint32_t> Released; // released since the window side last looked

  // The Wayland objects are left to the connection: the game ends with SDL_Quit, which closes it
  // before this runs, and touching them then would be touching freed memory.
  ~Connection() {
    if (State) xkb_state_unref(State);
    if (Keymap) xkb_keymap_unref(Keymap);
    if (Context) xkb_context_unref(Context);
  }

  // Gives a key both by its symbol in the active layout and by its physical place. Code 30 is
  // looked up as keycode 38. Until a keymap has arrived both halves are unknown.
  SystemKey KeyOf(std::uint32_t code) const {
    if (!Keymap || !State) return {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN};
    const xkb_keycode_t keycode = code + kEvdevToXkb;
    const xkb_layout_index_t layout = xkb_state_key_get_layout(State, keycode);
    const xkb_keysym_t* syms = nullptr;
    // Level 0 is the symbol without Shift, so a key keeps the same identity whichever modifiers
    // are down.
    const int count = xkb_keymap_key_get_syms_by_level(Keymap, keycode, layout, 0, &syms);
    const char* name = xkb_keymap_key_get_name(Keymap, keycode);
    return {KeycodeOfKeysym(count > 0 ? syms[0] : 0),
            name ? PlaceOfKeyName(name) : SDL_SCANCODE_UNKNOWN};
  }

  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name,
                     const char* interface, std::uint32_t) {
    auto* self = static_cast<Connection*>(data);
    // The first seat announced is kept and later ones are ignored.
    if (self->Seat || std::strcmp(interface, wl_seat_interface.name) != 0) return;
    self->Seat = static_cast<wl_seat*>(
        wl_registry_bind(registry, name, &wl_seat_interface, kSeatVersion));
    wl_seat_add_listener(self->Seat, &kSeatListener, self);
  }
  static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kRegistryListener{OnGlobal, OnGlobalRemove};

  static void OnCapabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
    auto* self = static_cast<Connection*>(data);
    // Capabilities can be announced again, so a keyboard already obtained is not requested twice.
    if (self->Keyboard || !(capabilities & WL_SEAT_CAPABILITY_KEYBOARD)) return;
    self->Keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(self->Keyboard, &kKeyboardListener, self);
  }
  static void OnSeatName(void*, wl_seat*, const char*) {}
  static constexpr wl_seat_listener kSeatListener{OnCapabilities, OnSeatName};

  static void OnKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    auto* self = static_cast<Connection*>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
      void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (text != MAP_FAILED) {
        xkb_keymap* keymap = xkb_keymap_new_from_string(
            self->Context, static_cast<const char*>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
            XKB_KEYMAP_COMPILE_NO_FLAGS);
        // The compiled keymap does not refer to the text, so the mapping can go at once. If
        // compiling failed, the previous keymap and state stay in use.
        munmap(text, size);
        if (keymap) {
          if (self->State) xkb_state_unref(self->State);
          if (self->Keymap) xkb_keymap_unref(self->Keymap);
          self->Keymap = keymap;
          self->State = xkb_state_new(keymap);
        }
      }
    }
    // The descriptor belongs to the receiver of the event, so it is closed whatever the format and
    // whether or not mapping worked.
    close(fd);
  }
  static void OnEnter(void* data, wl_keyboard*, std::uint32_t, wl_surface*, wl_array* keys) {
    auto* self = static_cast<Connection*>(data);
    self->Down.clear();
    self->Released.clear();
    const auto* codes = static_cast<const std::uint32_t*>(keys->data);
    // The array's size is in bytes: 12 bytes are three codes.
    self->Down.assign(codes, codes + keys->size / sizeof(std::uint32_t));
  }
  // Without focus no further key events come, so anything still listed as held would stay so
  // forever.
  static void OnLeave(void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
    auto* self = static_cast<Connection*>(data);
    self->Down.clear();
    self->Released.clear();
  }
  static void OnKey(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t code,
                  std::uint32_t state) {
    auto* self = static_cast<Connection*>(data);
    const auto at = std::find(self->Down.begin(), self->Down.end(), code);
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
      // A code is listed once, so the single erase on release removes it entirely.
      if (at == self->Down.end()) self->Down.push_back(code);
    } else if (at != self->Down.end()) {
      // Only a key known to be held counts as released. One pressed and let go between two looks
      // is still reported, since it passed through Down first.
      self->Down.erase(at);
      self->Released.push_back(code);
    }
  }
  static void OnModifiers(void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed,
                        std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
    auto* self = static_cast<Connection*>(data);
    // The group goes in as the locked layout, which is how KeyOf comes to use the layout the user
    // has switched to.
    if (self->State) xkb_state_update_mask(self->State, depressed, latched, locked, 0, 0, group);
  }
  static void OnRepeatInfo(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
  static constexpr wl_keyboard_listener kKeyboardListener{OnKeymap, OnEnter,     OnLeave,
                                                          OnKey,    OnModifiers, OnRepeatInfo};
};

// Both are defined here because destroying the owned Connection needs its complete type.
WaylandKeys::WaylandKeys() = default;
WaylandKeys::~WaylandKeys() = default;

// No value means the keys can't be known, as on another window system or after a failed round
// trip; an empty list means that no key is held.
std::optional<std::vector<SystemKey>> WaylandKeys::HeldAtEnter(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads the version from the structure to know its layout, so it must be filled in before
  // the call.
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) {
    return std::nullopt;
  }
  if (!connection_) {
    auto made = std::make_unique<Connection>();
    made->Display = info.info.wl.display;
    made->Queue = wl_display_create_queue(made->Display);
    made->Wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(made->Display));
    made->Context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!made->Queue || !made->Wrapper || !made->Context) return std::nullopt;
    // Setting the queue on the wrapper leaves SDL's own objects on their queue. It comes before
    // the registry is requested, since new objects inherit the queue and no event may reach
    // another one.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(made->Wrapper), made->Queue);
    made->Registry = wl_display_get_registry(made->Wrapper);
    wl_registry_add_listener(made->Registry, &Connection::kRegistryListener, made.get());
    connection_ = std::move(made);
  }
  // Until the compositor has answered all asked so far: the seat, the keyboard, its keymap and
  // the enter that came with SDL's focus gain, in as many round trips as they take.
  Connection& c = *connection_;
  // Each answer allows the next request: the first trip brings the globals and binds the seat, the
  // second its capabilities and requests the keyboard, the third the keymap and the enter.
  for (int trip = 0; trip < 3; ++trip) {
    if (wl_display_roundtrip_queue(c.Display, c.Queue) < 0) return std::nullopt;
  }
  std::vector<SystemKey> held;
  for (std::uint32_t code : c.Down)
    held.push_back(c.KeyOf(code));
  // Releases up to this point are already reflected in the list of held keys, so Released starts
  // from here.
  c.Released.clear();
  return held;
}

std::vector<SystemKey> WaylandKeys::Released() {
  std::vector<SystemKey> released;
  if (!connection_) return released;
  Connection& c = *connection_;
  // This runs the listeners for events already read into the queue and does not read the socket
  // itself; that happens when SDL pumps its events on the same connection.
  wl_display_dispatch_queue_pending(c.Display, c.Queue);
  for (std::uint32_t code : c.Released)
    released.push_back(c.KeyOf(code));
  c.Released.clear();
  return released;
}

} // namespace sdl
