/*
 * Answers two independent questions about title bars, each with a short probe that releases what
 * it opened. One lists the compositor's globals over a private connection, the other searches a
 * plugin folder for shared objects. No state is kept between calls.
 */
#include "ui/sdl/wayland_decorations.h"

#include <dirent.h>
#include <dlfcn.h>
#include <linux/limits.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace sdl {
namespace {

void OnGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) *static_cast<bool*>(data) = true;
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kListener{OnGlobal, OnGlobalRemove};

bool HasPlugin(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    // Something must stand before the ending: a.so counts, while .so alone and a.so.1 do not.
    if (name.size() > 3 && name.substr(name.size() - 3) == ".so") found = true;
  }
  closedir(dir);
  return found;
}

} // namespace

bool CompositorDecorates() {
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return true;
  bool offered = false;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &offered);
  // The listener runs inside this round trip, so pointing it at a local flag is enough. A failed
  // trip settles nothing and counts as decorated.
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return offered || !answered;
}

bool LibdecorHasPlugin() {
  if (const char* folder = std::getenv("LIBDECOR_PLUGIN_DIR")) return HasPlugin(folder);
  // SDL loads libdecor itself, by this name; its plugins are in libdecor/plugins-1 of the
  // library's folder.
  void* libdecor = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
  if (!libdecor) return false;
  char origin[PATH_MAX] = {};
  // The folder has to be read while the handle is open; a library in /usr/lib leads to
  // /usr/lib/libdecor/plugins-1.
  const bool located = dlinfo(libdecor, RTLD_DI_ORIGIN, origin) == 0;
  dlclose(libdecor);
  return located && HasPlugin(std::string(origin) + "/libdecor/plugins-1");
}

} // namespace sdl
