#include "ui/sdl/wayland_scale.h"

// Before SDL_syswm.h, whose Xlib defines Status, a name of the game's.
#include "ui/raster.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <poll.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

namespace sdl {

namespace {

// The SDL 2 releases that leave wp_fractional_scale_v1 to the program: those up to 2.26, the one
// tried (Debian 12's); later ones are left to speak it, or not, themselves (Debian 13's 2.32
// does).
constexpr int kFirstSdlNotTried = SDL_VERSIONNUM(2, 27, 0);
constexpr int kWholeScale = 120; // a scale of 1, in the 120ths that the compositor speaks

// What SDL 2.26 takes for a title bar drawn by the compositor; where there is none it frames
// the window with libdecor, which it tells the window's size in its own units, the pixels here.
constexpr char kDecorationManager[] = "zxdg_decoration_manager_v1";

bool Named(const char* interface, const wl_interface& wanted) {
  return std::strcmp(interface, wanted.name) == 0;
}

// The globals that the game binds, on one registry: SDL's connection's, on the game's queue, or
// a connection of its own that only looks.
struct Globals {
  wp_fractional_scale_manager_v1* Manager = nullptr;
  wp_viewporter* Viewporter = nullptr;
  bool Offered = false, ViewporterOffered = false, Decorates = false; // looked at only
  bool Bind = false;

  static void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
    auto* self = static_cast<Globals*>(data);
    if (Named(interface, wp_fractional_scale_manager_v1_interface)) {
      self->Offered = true;
      if (self->Bind && !self->Manager)
        self->Manager = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (std::strcmp(interface, kDecorationManager) == 0) {
      self->Decorates = true;
    } else if (Named(interface, wp_viewporter_interface)) {
      self->ViewporterOffered = true;
      if (self->Bind && !self->Viewporter)
        self->Viewporter = static_cast<wp_viewporter*>(
            wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
    }
  }
  static void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
  static constexpr wl_registry_listener kListener{OnGlobal, OnGlobalRemove};
};

// Whether the compositor that SDL's Wayland driver speaks to offers both, and draws the title
// bar itself (so that SDL frames no window with libdecor): asked on a connection
// of the game's own, as SDL's is reached only through a window, and the window's flags hang on
// the answer.
bool CompositorOffersFractionalScaling() {
  wl_display* display = wl_display_connect(nullptr); // as SDL connects: WAYLAND_DISPLAY
  if (!display) return false;
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &Globals::kListener, &globals);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return answered && globals.Offered && globals.ViewporterOffered && globals.Decorates;
}

// The game's queue on SDL's connection, and the globals bound on it: made with the first window,
// left to the connection (SDL_Quit closes it before static objects go).
struct Connection {
  wl_display* Display = nullptr;
  wl_event_queue* Queue = nullptr;
  Globals Bound;
};

Connection* connection = nullptr;

Connection* ConnectionTo(wl_display* display) {
  if (connection) return connection->Display == display ? connection : nullptr;
  auto* made = new Connection;
  made->Display = display;
  made->Queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (!made->Queue || !wrapper) return nullptr;
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), made->Queue);
  made->Bound.Bind = true;
  wl_registry* registry = wl_display_get_registry(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  wl_registry_add_listener(registry, &Globals::kListener, &made->Bound);
  if (wl_display_roundtrip_queue(display, made->Queue) < 0 || !made->Bound.Manager ||
      !made->Bound.Viewporter) {
    return nullptr;
  }
  connection = made;
  return connection;
}

} // namespace

struct WaylandScale::Surface {
  wp_viewport* Viewport = nullptr;
  wp_fractional_scale_v1* Scale = nullptr;
  int Scale120 = kWholeScale;

  static void OnPreferredScale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    static_cast<Surface*>(data)->Scale120 = static_cast<int>(scale);
  }
  static constexpr wp_fractional_scale_v1_listener kListener{OnPreferredScale};
};

bool GameScalesWayland() {
  static const bool scales = [] {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string_view(driver) != "wayland") return false;
    SDL_version linked;
    SDL_GetVersion(&linked);
    if (SDL_VERSIONNUM(linked.major, linked.minor, linked.patch) >= kFirstSdlNotTried ||
        SDL_GetHintBoolean(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, SDL_FALSE)) {
      return false;
    }
    return CompositorOffersFractionalScaling();
  }();
  return scales;
}

Uint32 WindowFlags() { return GameScalesWayland() ? 0 : SDL_WINDOW_ALLOW_HIGHDPI; }

std::unique_ptr<WaylandScale> WaylandScale::For(SDL_Window* window) {
  if (!window || !GameScalesWayland()) return nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
  Connection* c = ConnectionTo(info.info.wl.display);
  if (!c) return nullptr;
  auto surface = std::make_unique<Surface>();
  wl_surface* target = info.info.wl.surface;
  surface->Viewport = wp_viewporter_get_viewport(c->Bound.Viewporter, target);
  surface->Scale = wp_fractional_scale_manager_v1_get_fractional_scale(c->Bound.Manager, target);
  wp_fractional_scale_v1_add_listener(surface->Scale, &Surface::kListener, surface.get());
  // A compositor that knows the output already says its scale at once.
  wl_display_roundtrip_queue(c->Display, c->Queue);
  std::unique_ptr<WaylandScale> scale(new WaylandScale(window, std::move(surface)));
  int wide = 0, high = 0;
  SDL_GetWindowSize(window, &wide, &high); // as made: the scale's 1, pixels and units alike
  scale->Resize(wide, high);
  return scale;
}

WaylandScale::WaylandScale(SDL_Window* window, std::unique_ptr<Surface> surface)
    : window_(window), surface_(std::move(surface)) {}

WaylandScale::~WaylandScale() {
  // After SDL_Quit the proxies went with the connection.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  wp_viewport_destroy(surface_->Viewport);
  wp_fractional_scale_v1_destroy(surface_->Scale);
}

int WaylandScale::Scale120() {
  wl_display_dispatch_queue_pending(connection->Display, connection->Queue);
  return surface_->Scale120;
}

void WaylandScale::Resize(int wide, int high) {
  const int n = surface_->Scale120;
  if (wide != wide_ || high != high_) {
    wideBefore_ = wide_;
    highBefore_ = high_;
  }
  wide_ = wide;
  high_ = high;
  pixelsWide_ = ui::PixelsAtScale(wide, n);
  pixelsHigh_ = ui::PixelsAtScale(high, n);
  wp_viewport_set_destination(surface_->Viewport, wide, high);
  SDL_SetWindowSize(window_, pixelsWide_, pixelsHigh_);
}

void WaylandScale::WaitForCompositor(int ms, int also) {
  if (!connection) return;
  wl_display* display = connection->Display;
  // What is read already, on either queue, is SDL's or the game's to dispatch: no wait.
  if (wl_display_prepare_read(display) != 0) return;
  if (wl_display_prepare_read_queue(display, connection->Queue) != 0) {
    wl_display_cancel_read(display);
    return;
  }
  wl_display_cancel_read(display); // one read prepared is enough
  wl_display_flush(display);
  pollfd ready[] = {{wl_display_get_fd(display), POLLIN, 0}, {also, POLLIN, 0}};
  // An interrupted or failed poll only ends the wait early.
  if (poll(ready, also >= 0 ? 2 : 1, ms) > 0 && (ready[0].revents & POLLIN)) {
    wl_display_read_events(display);
  } else {
    wl_display_cancel_read(display);
  }
}

} // namespace sdl
