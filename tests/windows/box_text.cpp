// Says what the message box titled Bopple shows, for the tests under wine: a line "text:" for each
// line of its text and "button:" for each button's label, in UTF-8 on standard output, then
// "form:" if a window of the game's own class is there too, and "foreground:" if the box is the
// foreground window, the one that Windows gives the keys to. Exits 1 if no such box is up.
// With --windows it says instead what Windows knows of every top-level window, for a test that
// finds a program still running: a line "window:" for each (its handle, class, text, process,
// thread, whether visible and enabled, its owner, whether its thread answers), then "foreground:"
// with the foreground window and its thread's active and focus windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64];
  const int length = GetClassNameW(window, name, 64);
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

// A window of another process's text: WM_GETTEXT, which Windows carries across (GetWindowText
// does not, for a control).
std::wstring TextOf(HWND window) {
  const auto length = static_cast<std::size_t>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring text(length + 1, L'\0');
  const auto got = static_cast<std::size_t>(
      SendMessageW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data())));
  text.resize(got);
  return text;
}

BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  if (ClassOf(window) == L"#32770" && TextOf(window) == L"Bopple") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK Say(HWND control, LPARAM) {
  const std::wstring kind = ClassOf(control);
  const std::string text = Narrow(TextOf(control));
  if (CompareStringOrdinal(kind.c_str(), -1, L"Static", -1, TRUE) == CSTR_EQUAL) {
    std::size_t at = 0;
    while (!text.empty() && at <= text.size()) { // the icon's is empty
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::printf("text:%s\n", text.substr(at, end - at).c_str());
      at = end + 1;
    }
  } else if (CompareStringOrdinal(kind.c_str(), -1, L"Button", -1, TRUE) == CSTR_EQUAL) {
    std::printf("button:%s\n", text.c_str());
  }
  return TRUE;
}

// A handle as the lines print it: wine's handles fit in 32 bits.
unsigned long HandleOf(HWND window) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(window));
}

// A top-level window's title, which Windows keeps itself: no message to a thread that may hang.
std::wstring TitleOf(HWND window) {
  wchar_t title[256];
  const int length = GetWindowTextW(window, title, 256);
  return std::wstring(title, static_cast<std::size_t>(length > 0 ? length : 0));
}

BOOL CALLBACK SayWindow(HWND window, LPARAM) {
  DWORD process = 0;
  const DWORD thread = GetWindowThreadProcessId(window, &process);
  std::printf(
      "window:%#lx class=%s text=\"%s\" pid=%lu tid=%lu visible=%d enabled=%d owner=%#lx hung=%d\n",
      HandleOf(window), Narrow(ClassOf(window)).c_str(), Narrow(TitleOf(window)).c_str(), process,
      thread, IsWindowVisible(window) ? 1 : 0, IsWindowEnabled(window) ? 1 : 0,
      HandleOf(GetWindow(window, GW_OWNER)), IsHungAppWindow(window) ? 1 : 0);
  return TRUE;
}

int SayWindows() {
  EnumWindows(SayWindow, 0);
  HWND foreground = GetForegroundWindow();
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  const DWORD thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  if (thread && GetGUIThreadInfo(thread, &info)) {
    std::printf("foreground:%#lx active=%#lx focus=%#lx\n", HandleOf(foreground),
                HandleOf(info.hwndActive), HandleOf(info.hwndFocus));
  } else {
    std::printf("foreground:%#lx\n", HandleOf(foreground));
  }
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY); // the lines as written, without carriage returns
  if (argc > 1 && std::string(argv[1]) == "--windows") return SayWindows();
  HWND box = nullptr;
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
  if (!box) return 1;
  EnumChildWindows(box, Say, 0);
  if (FindWindowW(L"BoppleForm1", nullptr)) std::printf("form:\n");
  if (GetForegroundWindow() == box) std::printf("foreground:\n");
  return 0;
}
