// A stand-in xinput1_4.dll for the Windows build's pad tests under wine, put in the wine
// prefix's system folder (and copies of it where a planted DLL would be).
//
// XInputGetState answers from the file that BOPPLE_PAD_SCRIPT names, read again on every call,
// so that the test moves the pads by rewriting it. Its line i is user index i:
//   CONNECTED BUTTONS THUMB_LY      (1 or 0, XInput's button bits, -32768 to 32767)
// Missing lines are pads not connected. After every call the number of calls so far, and on the
// next line the path this DLL was loaded from, are written to the file that BOPPLE_PAD_CALLS
// names, if set: the test sees from it whether the game polls, and which copy it loaded.
#include <windows.h>

#include <cstdio>

namespace {

// XInput's own layout (xinput.h), kept here so that this DLL defines the function it exports.
struct Gamepad {
  WORD Buttons;
  BYTE LeftTrigger, RightTrigger;
  SHORT ThumbLX, ThumbLY, ThumbRX, ThumbRY;
};
struct State {
  DWORD PacketNumber;
  Gamepad Pad;
};

constexpr DWORD kNotConnected = ERROR_DEVICE_NOT_CONNECTED;
constexpr DWORD kPathLength = MAX_PATH;
unsigned long calls = 0;

// This DLL's own file, as the loader found it.
void OwnPath(char (&path)[kPathLength]) {
  HMODULE self = nullptr;
  path[0] = '\0';
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&calls), &self))
    GetModuleFileNameA(self, path, kPathLength);
}

void CountCall() {
  ++calls;
  char path[kPathLength];
  if (!GetEnvironmentVariableA("BOPPLE_PAD_CALLS", path, kPathLength)) return;
  char own[kPathLength];
  OwnPath(own);
  if (FILE* file = std::fopen(path, "w")) {
    std::fprintf(file, "%lu\n%s\n", calls, own);
    std::fclose(file);
  }
}

} // namespace

extern "C" __declspec(dllexport) DWORD WINAPI XInputGetState(DWORD user, State* state) {
  CountCall();
  char path[kPathLength];
  if (!GetEnvironmentVariableA("BOPPLE_PAD_SCRIPT", path, kPathLength)) return kNotConnected;
  FILE* file = std::fopen(path, "r");
  if (!file) return kNotConnected;
  int connected = 0;
  unsigned buttons = 0;
  int thumbY = 0;
  bool found = false;
  for (DWORD line = 0; line <= user; ++line) {
    found = std::fscanf(file, "%d %x %d", &connected, &buttons, &thumbY) == 3;
    if (!found) break;
  }
  std::fclose(file);
  if (!found || !connected) return kNotConnected;
  *state = State{};
  state->PacketNumber = calls;
  state->Pad.Buttons = static_cast<WORD>(buttons);
  state->Pad.ThumbLY = static_cast<SHORT>(thumbY);
  return ERROR_SUCCESS;
}
