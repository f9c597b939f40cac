// Tells the running game that a device came or went, as Windows does when one is plugged in or
// out: WM_DEVICECHANGE with DBT_DEVNODES_CHANGED to its window. Exits 1 if there is no window.
#include <windows.h>

namespace {
constexpr WPARAM kDevicesChanged = 0x0007; // DBT_DEVNODES_CHANGED (dbt.h)
}

int main() {
  HWND window = FindWindowW(L"BoppleForm1", nullptr);
  if (!window) return 1;
  SendMessageW(window, WM_DEVICECHANGE, kDevicesChanged, 0);
  return 0;
}
