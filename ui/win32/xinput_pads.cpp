#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "ui/win32/xinput_pads.h"

#include <windows.h>

#include <xinput.h> // the types and constants only: the functions come from LoadLibrary

namespace win32 {

namespace {

constexpr DWORD kUsers = XUSER_MAX_COUNT;

// The DLLs to try, newest first.
constexpr const wchar_t* kLibraries[] = {L"xinput1_4.dll", L"xinput9_1_0.dll"};

ui::PadState StateOf(const XINPUT_GAMEPAD& pad) {
  const auto pressed = [&pad](WORD button) { return (pad.wButtons & button) != 0; };
  return {pressed(XINPUT_GAMEPAD_DPAD_UP), pressed(XINPUT_GAMEPAD_DPAD_DOWN),
          ui::ThumbStickY(pad.sThumbLY), pressed(XINPUT_GAMEPAD_A),
          pressed(XINPUT_GAMEPAD_START)};
}

void Append(std::vector<ui::PadKey>& to, const std::vector<ui::PadKey>& changes) {
  to.insert(to.end(), changes.begin(), changes.end());
}

} // namespace

void XInputPads::Load() {
  for (const wchar_t* name : kLibraries) {
    if (HMODULE library = LoadLibraryW(name)) {
      getState_ = reinterpret_cast<GetState>(
          reinterpret_cast<void*>(GetProcAddress(library, "XInputGetState")));
      if (getState_) return;
      FreeLibrary(library);
    }
  }
}

std::vector<ui::PadKey> XInputPads::Look() {
  std::vector<ui::PadKey> changes;
  if (!getState_) return changes;
  for (DWORD user = 0; user < kUsers; ++user) {
    XINPUT_STATE state{};
    if (getState_(user, &state) == ERROR_SUCCESS) {
      pads_.Connect(user);
    } else {
      Append(changes, pads_.Disconnect(user));
    }
  }
  return changes;
}

std::vector<ui::PadKey> XInputPads::Poll() {
  std::vector<ui::PadKey> changes;
  if (!getState_) return changes;
  // Only the indices that have a pad: asking XInput of an empty one is slow.
  for (DWORD user = 0; user < kUsers; ++user) {
    if (!pads_.Has(user)) continue;
    XINPUT_STATE state{};
    if (getState_(user, &state) == ERROR_SUCCESS) {
      Append(changes, pads_.Update(user, StateOf(state.Gamepad)));
    } else {
      Append(changes, pads_.Disconnect(user));
    }
  }
  Append(changes, pads_.Repeat());
  return changes;
}

} // namespace win32
