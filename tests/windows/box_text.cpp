// Says what the message box titled Bopple shows, for the tests under wine: a line "text:" for each
// line of its text and "button:" for each button's label, in UTF-8 on standard output, then
// "form:" if a window of the game's own class is there too. Exits 1 if no such box is up.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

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

} // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY); // the lines as written, without carriage returns
  HWND box = nullptr;
  EnumWindows(FindBox, reinterpret_cast<LPARAM>(&box));
  if (!box) return 1;
  EnumChildWindows(box, Say, 0);
  if (FindWindowW(L"BoppleForm1", nullptr)) std::printf("form:\n");
  return 0;
}
