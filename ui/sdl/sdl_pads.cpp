/*
 * Turns SDL's controller events and button states into key changes for the window's loop. Start
 * must run first, since SDL reports no controllers until the subsystem is up. From then on, Handle
 * keeps devices_ in step with arrivals and departures, and Count decides which of those devices
 * pads_ may hold. Poll then samples the controllers and lets pads_ work out what changed. Key
 * changes are handed back to the caller to deliver, so dropping them would leave keys held.
 */
#include "ui/sdl/sdl_pads.h"

#include <algorithm>
#include <cstdlib>

namespace sdl {

namespace {

// What Steam's virtual pad reports itself as.
constexpr Uint16 kSteamVendor = 0x28de;
constexpr Uint16 kSteamVirtualPad = 0x11ff;

constexpr double kAxisTravel = 32767.0; // SDL's axes run -32768 to 32767

ui::PadState StateOf(SDL_GameController* controller) {
  const auto pressed = [controller](SDL_GameControllerButton button) {
    return SDL_GameControllerGetButton(controller, button) == 1;
  };
  // The stick's y grows downwards. Full down is 32767 / 32767 = 1.0 exactly, but full up is -32768
  // / 32767, just past -1, so only that end is clamped below.
  const double y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY) / kAxisTravel;
  return {pressed(SDL_CONTROLLER_BUTTON_DPAD_UP), pressed(SDL_CONTROLLER_BUTTON_DPAD_DOWN),
          std::max(-1.0, y), pressed(SDL_CONTROLLER_BUTTON_A),
          pressed(SDL_CONTROLLER_BUTTON_START)};
}

} // namespace

// A variable that is set but empty counts as unset; with neither usable the result is empty and
// Start sets no hint.
std::string PadMappingsFile() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/bopple/gamecontrollerdb.txt";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.config/bopple/gamecontrollerdb.txt";
  return {};
}

void SdlPads::Start() {
  if (started_) return;
  // Set before the attempt, so a failed start is not tried again when the window is shown anew.
  started_ = true;
  // SDL reads the file named by this hint as it starts the subsystem, before it looks for
  // controllers; SDL_GAMECONTROLLERCONFIG_FILE in the environment names another one instead.
  const std::string mappings = PadMappingsFile();
  if (!mappings.empty())
    SDL_SetHintWithPriority(SDL_HINT_GAMECONTROLLERCONFIG_FILE, mappings.c_str(), SDL_HINT_DEFAULT);
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER); // failing, it leaves the game without pads
}

bool SdlPads::Handle(const SDL_Event& event, std::vector<ui::PadKey>& changes) {
  switch (event.type) {
  case SDL_CONTROLLERDEVICEADDED: {
    // On arrival `which` is a device index, valid for opening only; on removal it is the instance
    // id, the one devices_ is searched by.
    SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
    if (!controller) return true;
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
    const bool known =
        std::any_of(devices_.begin(), devices_.end(), [id](const Device& d) { return d.Id == id; });
    if (known) { // SDL counts the opens of one controller: this one is ours already
      SDL_GameControllerClose(controller);
      return true;
    }
    const bool steam = SDL_GameControllerGetVendor(controller) == kSteamVendor &&
                       SDL_GameControllerGetProduct(controller) == kSteamVirtualPad;
    devices_.push_back({id, controller, steam});
    Count(changes);
    return true;
  }
  case SDL_CONTROLLERDEVICEREMOVED: {
    const SDL_JoystickID id = event.cdevice.which;
    auto gone = std::find_if(devices_.begin(), devices_.end(),
                             [id](const Device& d) { return d.Id == id; });
    if (gone == devices_.end()) return true;
    SDL_GameControllerClose(gone->Controller);
    devices_.erase(gone);
    // The releases of whatever this pad held; Count comes after the erase, so that the last Steam
    // pad's leaving brings the others back.
    const std::vector<ui::PadKey> letGo = pads_.Disconnect(id);
    changes.insert(changes.end(), letGo.begin(), letGo.end());
    Count(changes);
    return true;
  }
  default: return false;
  }
}

// Which devices play: Steam's virtual pads while there are any, else every controller.
void SdlPads::Count(std::vector<ui::PadKey>& changes) {
  const bool steam =
      std::any_of(devices_.begin(), devices_.end(), [](const Device& d) { return d.Steam; });
  const auto plays = [steam](const Device& device) { return device.Steam || !steam; };
  // Pads set aside leave before new ones join. With pad 3 playing, the arrival of Steam's pad 5
  // disconnects 3, adding its releases to `changes`, then connects 5.
  for (const Device& device : devices_) {
    if (!plays(device) && pads_.Has(device.Id)) {
      const std::vector<ui::PadKey> letGo = pads_.Disconnect(device.Id);
      changes.insert(changes.end(), letGo.begin(), letGo.end());
    }
  }
  for (const Device& device : devices_) {
    if (plays(device) && !pads_.Has(device.Id)) pads_.Connect(device.Id);
  }
}

std::vector<ui::PadKey> SdlPads::Poll() {
  std::vector<ui::PadKey> changes;
  for (const Device& device : devices_) {
    const std::vector<ui::PadKey> own = pads_.Update(device.Id, StateOf(device.Controller));
    changes.insert(changes.end(), own.begin(), own.end());
  }
  const std::vector<ui::PadKey> repeats = pads_.Repeat();
  changes.insert(changes.end(), repeats.begin(), repeats.end());
  return changes;
}

} // namespace sdl
