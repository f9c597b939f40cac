#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include "ui/win32/xinput_pads.h"

#include <windows.h>

#include <xinput.h> // the types and constants only: the functions come from LoadLibrary

#include <string>

namespace win32 {

namespace {

constexpr DWORD kUsers = XUSER_MAX_COUNT;

// The DLLs to try, newest first, each from the system folder only.
constexpr const wchar_t* kLibraries[] = {L"xinput1_4.dll", L"xinput9_1_0.dll"};

// Where `name` is in the system folder, or empty if that folder cannot be had. Loaded by its
// bare name, a DLL missing there (xinput1_4.dll on Windows 7) would be looked for next in the
// current folder and on PATH, where anyone may have put a file of that name.
// LOAD_LIBRARY_SEARCH_SYSTEM32 would say the same, but Windows 7 takes it only with an update.
std::wstring InSystemFolder(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(folder, length) + L"\\" + name;
}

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
    const std::wstring path = InSystemFolder(name);
    if (path.empty()) return;
    // By its full path; the altered search path looks for what it needs in its own folder, the
    // system folder, first.
    if (HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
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
