// The Win32 window: Bopple on Windows, its home platform.
//
// Provides: ui::Run (the message loop), ui::Tell and the window operations of ui/window.h; Form1
// painted with GDI through a back buffer, the ball from its spans (ui/raster.h); the two timers as
// SetTimer timers, PaddleMove asleep while it could move nothing; keys from WM_KEYDOWN and
// WM_KEYUP, each key of the keyboard through ui::KeyboardKeys (a player alone has both pairs for
// one paddle) and held through ui::HeldKeys, let go at WM_KILLFOCUS (the movement keys released,
// Enter forgotten), the movement keys still held pressed again at WM_SETFOCUS (GetAsyncKeyState);
// the winner's box as MessageBox; the game's icon on the window; Common Controls 6 and DPI-unaware
// by the manifest (bopple.rc); controllers through XInput (ui/win32/xinput_pads.h), read every
// 10 ms by a timer of the window's while one is connected, looked for again when WM_DEVICECHANGE
// says a device came or went, and not at all otherwise; a pad's A dismisses the winner's box too.
// The computer opponent (ui/computer.h) where the command line seats it: it looks at the field
// after every tick of the two game timers, and is woken where it asks by a one-shot timer of its
// own, armed only then (with the computer on one side never, so that a goal pause wakes nothing);
// on both sides it presses the winner's box's OK once the box has been up its time. --help,
// --version and a wrong argument are said in a message box, as a Windows program has no terminal,
// and the window never opens then. The command line is read from Windows' own wide one
// (CommandLineToArgvW): the C runtime's argv, which main() gets, is in the ANSI code page, where a
// character the page lacks comes as '?' and a look-alike may come as ASCII by Windows' best fit
// (a full-width --help as --help).
// A match over the network, hosted or joined (ui/net/link_play.h): the host's window holds the
// ball until the guest comes and its Status label says where to join, with the code, as a
// Windows game has no terminal (the lines go to standard output too); the guest's runs no game
// and draws what the host shows. The sockets' thread only posts a message to a message-only
// window of the game's, which lives as long as the program, so that a wake reaches the game in
// the winner's box's own loop and across the window's re-creation; the heartbeat's moments are a
// one-shot timer of that window's, armed for the next only, so that a goal pause with a guest
// wakes only for the beats. A host that cannot listen, and a guest whose match cannot go on,
// say so in a box and end with status 1.
// Needs: the Win32 API and GDI (user32, gdi32), winmm for the timer resolution and shell32 for
// the command line, Winsock 2 and the IP helper for the network (ws2_32, mswsock, iphlpapi),
// nothing beyond Windows itself; XInput where Windows has it.
// Not done or never tried: a real controller on a real Windows (only a stand-in xinput1_4.dll
// under wine was); raw input's WM_INPUT_DEVICE_CHANGE, which would also bring every report of a
// HID pad as WM_INPUT.
//
// Win32's virtual-key codes are the game's own key codes, so keys pass through unmapped.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mmsystem.h> // after windows.h, which it needs
#include <shellapi.h> // the same

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "ui/computer.h"
#include "ui/form1.h"
#include "ui/held_keys.h"
#include "ui/keyboard.h"
#include "ui/link.h"
#include "ui/net/link_play.h"
#include "ui/options.h"
#include "ui/pads.h"
#include "ui/raster.h"
#include "ui/win32/resources.h"
#include "ui/win32/xinput_pads.h"
#include "ui/window.h"
#include "ui/wrap.h"

namespace {

constexpr wchar_t kClassName[] = L"BoppleForm1";
constexpr wchar_t kLinkClassName[] = L"BoppleLink"; // the message-only window of the link's wakes
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;       // caption, control menu, sizable, min and max
constexpr UINT kTimerResolutionMs = 1;              // so that a 10 ms timer ticks every 10 ms
constexpr int kPointsPerInch = 72;

enum TimerIdentifier : UINT_PTR {
  kPaddleMoveTimer = 1,
  kBallMoveTimer = 2,
  kPadPollTimer = 3,
  kComputerTimer = 4, // one-shot: the moment the computer asked to be woken at
  kLinkTimer = 5,     // one-shot, on the link's window: the link's next heartbeat or silence
};
constexpr wchar_t kDialogClass[] = L"#32770"; // the class of MessageBox's window
// Posted to the game's window just before the winner's box: the box's own message loop
// delivers it, once the box is there.
constexpr UINT kBoxShown = WM_APP;
// Posted to the link's window by the sockets' thread: the other end was heard.
constexpr UINT kLinkHeard = WM_APP + 1;

// The game's texts are ASCII, but what a player typed on the command line, said back in a box,
// may not be: UTF-8 to Windows' UTF-16 and back.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

// The command line read from Windows' wide one, each argument as the player typed it (see the
// top of the file for why not argv); none if Windows cannot split it.
std::optional<ui::CommandLine> WideCommandLine() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!arguments) return std::nullopt;
  std::vector<std::string> typed;
  for (int i = 1; i < count; ++i) // the program's name first
    typed.push_back(Narrow(arguments[i]));
  LocalFree(arguments);
  return ui::ReadCommandLine(std::vector<std::string_view>(typed.begin(), typed.end()));
}

// What the program says instead of playing, in a message box, and the status it then ends with.
// The help, wrapped by hand for a terminal, in whole lines: the box wraps them at its width.
int Say(const ui::CommandLine& line) {
  std::string text = ui::SaidFor(line);
  if (line.What == ui::CommandLine::Then::Help) text = ui::Unwrapped(text);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  const UINT icon = line.What == ui::CommandLine::Then::Refuse ? MB_ICONERROR : MB_ICONINFORMATION;
  MessageBoxW(nullptr, Widen(text).c_str(), Widen(ui::kCaption).c_str(), MB_OK | icon);
  return ui::StatusFor(line);
}

COLORREF ColourRef(ui::Colour colour) { return RGB(colour.Red, colour.Green, colour.Blue); }

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bopple: %s (Windows error %lu)\n", what, GetLastError());
  ExitProcess(1);
}

// The match over the network, if one is on: one for the program's whole run.
ui::net::LinkPlay linkPlay;

[[noreturn]] void EndNow(UINT status = 0) {
  linkPlay.End();
  timeEndPeriod(kTimerResolutionMs);
  ExitProcess(status);
}

// A line for the player where the program cannot go on over the network, in a box: status 1.
// The box is the game's window's, where there is one, as the winner's is: Windows keeps it over
// that window, which takes no click or key while it is up.
[[noreturn]] void EndWith(const std::string& line, HWND window = nullptr) {
  std::string said = "bopple: ";
  said += line;
  std::fprintf(stderr, "%s\n", said.c_str());
  std::fflush(stderr);
  MessageBoxW(window, Widen(said).c_str(), Widen(ui::kCaption).c_str(), MB_OK | MB_ICONERROR);
  EndNow(1);
}

// The page a host serves: bopple.html beside bopple.exe, as the Windows zip has it.
std::filesystem::path PageFile() {
  std::wstring program(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0) return std::filesystem::path(ui::kPageName);
    if (length < program.size()) {
      program.resize(length);
      break;
    }
    program.resize(program.size() * 2);
  }
  return ui::PagePlaces(std::filesystem::path(program).parent_path()).front();
}

RECT BoxOf(float left, float top, float width, float height) {
  const int x = ui::ToPixel(left);
  const int y = ui::ToPixel(top);
  return {x, y, x + ui::ToPixel(width), y + ui::ToPixel(height)};
}

RECT BoxOf(const ui::Shape& shape) {
  return BoxOf(shape.Left, shape.Top, shape.Width, shape.Height);
}
RECT BoxOf(const ui::Label& label) {
  return BoxOf(label.Left, label.Top, label.Width, label.Height);
}

bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the window shows, in whole pixels: only what changed is painted again.
struct Painted {
  RECT Shapes[3];
  std::string Status, Score;
};

Painted PaintedOf(const ui::Form1& form) {
  Painted picture{{}, form.Status.Text, form.Score.Text};
  const auto shapes = ui::ShapesFromBottom(form);
  for (std::size_t i = 0; i < shapes.size(); ++i)
    picture.Shapes[i] = BoxOf(*shapes[i]);
  return picture;
}

HFONT CreateLabelFont(HDC screen, const ui::Font& font) {
  const int height = -MulDiv(font.Points, GetDeviceCaps(screen, LOGPIXELSY), kPointsPerInch);
  return CreateFontW(height, 0, 0, 0, font.Weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     FIXED_PITCH | FF_MODERN, Widen(font.Name).c_str());
}

// The game's icon from bopple.exe's resources, at the size the system wants for one of its
// uses (big: Alt+Tab and the taskbar; small: the title bar); the standard one if it cannot load.
HICON GameIcon(HINSTANCE instance, int width, int height) {
  HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(BOPPLE_ICON), IMAGE_ICON,
                           GetSystemMetrics(width), GetSystemMetrics(height), LR_DEFAULTCOLOR);
  return icon ? static_cast<HICON>(icon)
              : LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
}

class Win32Window {
public:
  Win32Window(GameState& game, Rnd& serves, const ui::Options& options, const ui::Network& network)
      : game_(game), serves_(serves), computer_(options) {
    timeBeginPeriod(kTimerResolutionMs);
    instance_ = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Win32Window::Procedure;
    windowClass.hInstance = instance_;
    windowClass.hIcon = GameIcon(instance_, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = GameIcon(instance_, SM_CXSMICON, SM_CYSMICON);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassExW(&windowClass)) Fail("cannot register the window class");

    HDC screen = GetDC(nullptr);
    statusFont_ = CreateLabelFont(screen, ui::Layout().Status.TextFont);
    scoreFont_ = CreateLabelFont(screen, ui::Layout().Score.TextFont);
    ReleaseDC(nullptr, screen);
    if (!statusFont_ || !scoreFont_) Fail("cannot create the labels' font");
    pads_.Load();
    pads_.Look(); // the pads there at the start; nothing is held yet
    StartLink(network);
  }

  int Run() {
    Show();
    MSG message;
    for (;;) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      if (got == -1) Fail("the message loop failed");
      if (got == 0) EndNow(); // nothing posts WM_QUIT, but end cleanly if something does
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

  void Unload() {
    if (!form_) return;
    HWND window = window_;
    window_ = nullptr; // from here on, messages to the old window run no game code
    form_.reset();
    ballArmed_ = paddleArmed_ = paddleCatchingUp_ = padArmed_ = false;
    paddlePhase_.reset();
    wakeAt_.reset();
    DestroyWindow(window); // its timers go with it
  }

  void Show() {
    if (form_) return;
    RECT frame{0, 0, ui::kFieldWidth, ui::kFieldHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    HWND window = CreateWindowExW(0, kClassName, Widen(ui::kCaption).c_str(), kStyle, left, top,
                                  width, height, nullptr, nullptr, instance_, this);
    if (!window) Fail("cannot create the window");

    window_ = window;
    focus_.NewWindow();
    form_ = ui::Layout();
    if (linkPlay.Screen().RunsGame()) KickOff(game_, serves_, *form_);
    linkPlay.Screen().Dress(*form_); // a guest's shows the host's field, a host's where to join
    SyncTimers();
    SyncPadTimer();
    ShowToGuest();
    drawn_ = PaintedOf(*form_);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    SetFocus(window_);
  }

  void Announce(std::string_view text) {
    linkPlay.Winner(std::string(text));
    box_.Open();
    PostMessageW(window_, kBoxShown, 0, 0);
    MessageBoxW(window_, Widen(text).c_str(), Widen(ui::kCaption).c_str(), MB_OK);
    box_.Close();
  }

private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && window == self->window_ && self->Handle(message, wParam)) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // The link's message-only window: the sockets' wakes and the heartbeat's timer.
  static LRESULT CALLBACK LinkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && window == self->linkWindow_) {
      if (message == kLinkHeard) {
        self->TurnLink();
        return 0;
      }
      if (message == WM_TIMER && wParam == kLinkTimer) {
        // A timer may come a little early by the performance counter: armed again for the rest.
        KillTimer(window, kLinkTimer);
        self->linkAt_.reset();
        self->TurnLink();
        return 0;
      }
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // Hosting or joining, as the command line says; nothing without a link. The host's lines go
  // to standard output as well as its Status label, for a game started from a terminal.
  void StartLink(const ui::Network& network) {
    if (network.Is == ui::Network::Part::None) return;
    WNDCLASSEXW linkClass{};
    linkClass.cbSize = sizeof linkClass;
    linkClass.lpfnWndProc = &Win32Window::LinkProcedure;
    linkClass.hInstance = instance_;
    linkClass.lpszClassName = kLinkClassName;
    if (!RegisterClassExW(&linkClass)) Fail("cannot register the link's window class");
    linkWindow_ = CreateWindowExW(0, kLinkClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance_, this);
    if (!linkWindow_) Fail("cannot create the link's window");
    HWND wakes = linkWindow_;
    const std::string error = linkPlay.Start(
        network, PageFile(), [wakes] { PostMessageW(wakes, kLinkHeard, 0, 0); }, Now());
    if (!error.empty()) EndWith(error);
    ui::net::Print(linkPlay.JoinLines());
    SyncLinkTimer();
  }

  // What the other end of the match did since the last look: on a host the guest's keys, for
  // the game unless the host's own box is up; on a guest the host's field, the winner's box or
  // the end.
  void TurnLink() {
    const ui::net::LinkNews news = linkPlay.Turn(held_, form_ ? &*form_ : nullptr, Now());
    AfterEvent();
    ui::net::Print(news.Lines);
    if (news.End) EndWith(*news.End, window_);
    if (news.Winner && !box_.Up()) {
      Announce(*news.Winner);
      EndNow();
    }
    if (!box_.Up()) Send(news.Keys);
    SyncLinkTimer();
  }

  // The link's timer is armed for its next look, and only then.
  void SyncLinkTimer() {
    if (linkWindow_) ArmFor(linkWindow_, kLinkTimer, linkPlay.LookDue(), linkAt_);
  }

  // A one-shot timer of `window`'s armed for the moment `wanted` names, none for none; `armed`
  // is the moment it is armed for.
  static void ArmFor(HWND window, UINT_PTR timer, std::optional<std::int64_t> wanted,
                     std::optional<std::int64_t>& armed) {
    if (wanted == armed) return;
    if (wanted) {
      const std::int64_t rest = std::max<std::int64_t>(*wanted - Now(), 1);
      SetTimer(window, timer, static_cast<UINT>(rest), nullptr);
    } else {
      KillTimer(window, timer);
    }
    armed = wanted;
  }

  // A host's guest is sent what the window shows now, where it changed.
  void ShowToGuest() {
    if (!form_) return;
    linkPlay.Shows(ui::PictureOf(*form_));
    SyncLinkTimer();
  }

  // A key event from the held keys: the game's, or on a guest the host's. Enter's release may
  // unload and show the window, or bring the winner's box.
  void Play(const ui::GameKey& key) {
    if (!linkPlay.Screen().RunsGame()) {
      linkPlay.Key(key, form_ ? &*form_ : nullptr, Now());
      SyncLinkTimer();
      return;
    }
    if (key.Down) {
      KeyDown(game_, key.Key);
    } else {
      KeyUp(game_, key.Key);
    }
    AfterEvent();
  }

  // True when the message was the game's.
  bool Handle(UINT message, WPARAM wParam) {
    switch (message) {
    case WM_CLOSE: EndNow();         // closing the window runs no game code
    case WM_ERASEBKGND: return true; // the back buffer paints every pixel
    case WM_PAINT: Paint(); return true;
    case WM_TIMER:
      if (wParam == kPadPollTimer) {
        Deliver(pads_.Poll());
        return true;
      }
      if (wParam == kComputerTimer) {
        ComputerWoken();
        return true;
      }
      if (wParam == kPaddleMoveTimer) {
        PaddleTimerTicked();
        PaddleTick(game_, *form_);
      }
      if (wParam == kBallMoveTimer) BallTick(game_, *form_);
      AfterEvent();
      // The computer looks at the field after every tick of the game's, and at no other time.
      Send(computer_.Look(Now(), ui::PictureOf(*form_), game_.GoalPending, held_));
      return true;
    case WM_KEYDOWN:
      // Auto-repeat presses included.
      if (const std::optional<std::uint16_t> key = keys_.Down(KeyOf(wParam))) {
        held_.Press(ui::KeySource::Keyboard, *key);
        Play({true, *key});
      }
      return true;
    case WM_KEYUP:
      // Nothing while another key of the keyboard, or a pad, still holds the game's key.
      if (const std::optional<std::uint16_t> key = keys_.Up(KeyOf(wParam));
          key && held_.Release(ui::KeySource::Keyboard, *key)) {
        Play({false, *key}); // may unload and show the window
      }
      return true;
    case kBoxShown: BoxShown(); return true;
    case WM_KILLFOCUS:
      // The keys' releases go to the window that has the keyboard now: the game lets go of
      // the movement keys here; Enter, released there, is not the game's.
      for (std::uint16_t key : focus_.Lose(held_, keys_))
        Play({false, key});
      return false;
    case WM_SETFOCUS:
      // The keyboard is back: the movement keys still held count as pressed again, as
      // auto-repeat brings back only the last one pressed. Enter does not. A new window taking
      // the keyboard over from the game's old one presses nothing. Every WM_SETFOCUS after a
      // loss looks: under wine 8, looking at the first one only found no key held.
      if (!focus_.Away()) return false;
      for (std::uint16_t key :
           held_.Regain(ui::KeySource::Keyboard, keys_.Regain([](std::uint16_t key) {
             return (GetAsyncKeyState(key) & 0x8000) != 0;
           })))
        Play({true, key});
      return false;
    case WM_DEVICECHANGE: // a device came or went: perhaps a pad
      Deliver(pads_.Look());
      return false; // and Windows' own answer

    default: return false;
    }
  }

  // The pads' key changes, through the keys the keyboard holds too. While the winner's box is
  // up, a pad's Enter pressed and released is its OK.
  void Deliver(const std::vector<ui::PadKey>& changes) {
    for (const ui::PadKey& change : changes) {
      for (const ui::GameKey& key : ui::Through(held_, change)) {
        if (box_.Up()) {
          if (box_.Ok(key)) PressOk(BoxWindow());
          continue;
        }
        Play(key); // may unload and show the window, or announce the winner
      }
    }
    if (form_) SyncPadTimer();
  }

  // The winner's box: the dialog of this thread's that the game's window owns, if it is up.
  HWND BoxWindow() const {
    struct Search {
      HWND Owner, Found;
    } search{window_, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM lParam) -> BOOL {
          auto* wanted = reinterpret_cast<Search*>(lParam);
          wchar_t name[16];
          if (GetWindow(window, GW_OWNER) == wanted->Owner && GetClassNameW(window, name, 16) &&
              std::wstring_view(name) == kDialogClass) {
            wanted->Found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.Found;
  }

  // The box's OK, as if clicked.
  static void PressOk(HWND box) {
    if (box) PostMessageW(box, WM_COMMAND, IDOK, 0);
  }

  // The keys the computer or a guest presses and releases, to the game. Enter's release may unload
  // and show the window, or bring the winner's box.
  void Send(const std::vector<ui::GameKey>& keys) {
    for (const ui::GameKey& key : keys)
      Play(key);
    SyncWake();
  }

  // The winner's box is up, its message loop running: the computer counts from now.
  void BoxShown() {
    if (!box_.Up() || !BoxWindow()) return; // gone already
    computer_.BoxUp(Now());
    SyncWake();
  }

  // The computer's wake-up: Enter in a goal pause, or the winner's box dismissed. A timer may
  // come a little early by the performance counter; it is then armed again for the rest.
  void ComputerWoken() {
    KillTimer(window_, kComputerTimer);
    wakeAt_.reset();
    const std::int64_t now = Now();
    if (box_.Up()) {
      if (computer_.DismissBox(now)) {
        boxDismissed_ = true;
        PressOk(BoxWindow());
      }
      SyncWake();
      return;
    }
    Send(computer_.Wake(now, held_));
  }

  // The computer's timer is armed for the moment NextWake names, and only then: with the
  // computer on one side, a goal pause wakes nothing.
  void SyncWake() {
    if (!form_) return;
    std::optional<std::int64_t> wanted = computer_.NextWake();
    if (boxDismissed_) wanted.reset();
    ArmFor(window_, kComputerTimer, wanted, wakeAt_);
  }

  static std::uint16_t KeyOf(WPARAM wParam) { return static_cast<std::uint16_t>(wParam); }

  // The pads' timer runs while a pad is connected, and only then.
  void SyncPadTimer() {
    if (pads_.Any() && !padArmed_)
      SetTimer(window_, kPadPollTimer, static_cast<UINT>(ui::kPadPollMs), nullptr);
    if (!pads_.Any() && padArmed_) KillTimer(window_, kPadPollTimer);
    padArmed_ = pads_.Any();
  }

  // After a handler: the timers follow their Enabled flags, what changed is repainted and a
  // host's guest is sent it. The handler may have replaced the window, which is then new and
  // already painted.
  void AfterEvent() {
    if (!form_) return;
    SyncTimers();
    const Painted now = PaintedOf(*form_);
    for (int i = 0; i < 3; ++i) {
      if (!(now.Shapes[i] == drawn_.Shapes[i])) {
        InvalidateRect(window_, &drawn_.Shapes[i], FALSE);
        InvalidateRect(window_, &now.Shapes[i], FALSE);
      }
    }
    if (now.Status != drawn_.Status) Invalidate(BoxOf(form_->Status));
    if (now.Score != drawn_.Score) Invalidate(BoxOf(form_->Score));
    drawn_ = now;
    ShowToGuest();
  }

  void Invalidate(const RECT& box) { InvalidateRect(window_, &box, FALSE); }

  // BallMove follows its Enabled flag. PaddleMove also sleeps while its ticks could move
  // nothing, and wakes on its old phase: a one-shot timer for the rest of the interval first,
  // then the interval again (Windows rounds a timer shorter than 10 ms up to 10 ms).
  void SyncTimers() {
    const ui::Timer& ball = form_->BallMove;
    if (ball.Enabled && !ballArmed_) SetTimer(window_, kBallMoveTimer, Ms(ball.Interval), nullptr);
    if (!ball.Enabled && ballArmed_) KillTimer(window_, kBallMoveTimer);
    ballArmed_ = ball.Enabled;

    const ui::Timer& paddle = form_->PaddleMove;
    if (paddle.Enabled && !paddlePhase_) paddlePhase_ = Now();
    const bool wanted = paddle.Enabled && PaddlesCanMove(game_, *form_);
    if (wanted && !paddleArmed_) {
      const std::int64_t rest = paddle.Interval - (Now() - *paddlePhase_) % paddle.Interval;
      SetTimer(window_, kPaddleMoveTimer, Ms(static_cast<int>(rest)), nullptr);
      paddleCatchingUp_ = rest != paddle.Interval;
    } else if (!wanted && paddleArmed_) {
      KillTimer(window_, kPaddleMoveTimer);
    }
    paddleArmed_ = wanted;
  }

  // The first tick after a sleep has come: from now on, the plain interval.
  void PaddleTimerTicked() {
    if (!paddleCatchingUp_) return;
    SetTimer(window_, kPaddleMoveTimer, Ms(form_->PaddleMove.Interval), nullptr);
    paddleCatchingUp_ = false;
  }

  static UINT Ms(int ms) { return static_cast<UINT>(ms); }

  // Milliseconds on the performance counter: GetTickCount's 10 to 16 ms steps are too coarse to
  // hold a 10 ms phase.
  static std::int64_t Now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return count.QuadPart / (frequency.QuadPart / 1000);
  }

  void Paint() {
    PAINTSTRUCT paint;
    HDC target = BeginPaint(window_, &paint);
    RECT client;
    GetClientRect(window_, &client);
    // The whole scene into a back buffer, then only the part asked for onto the window.
    HDC buffer = CreateCompatibleDC(target);
    HBITMAP bitmap = CreateCompatibleBitmap(target, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(buffer, bitmap);

    HBRUSH back = CreateSolidBrush(ColourRef(ui::kBackColor));
    FillRect(buffer, &client, back);
    DeleteObject(back);
    for (const ui::Shape* shape : ui::ShapesFromBottom(*form_))
      DrawShape(buffer, *shape);
    SetBkMode(buffer, TRANSPARENT);
    DrawLabel(buffer, scoreFont_, form_->Score);
    DrawLabel(buffer, statusFont_, form_->Status);

    BitBlt(target, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right - paint.rcPaint.left,
           paint.rcPaint.bottom - paint.rcPaint.top, buffer, paint.rcPaint.left, paint.rcPaint.top,
           SRCCOPY);
    SelectObject(buffer, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(buffer);
    EndPaint(window_, &paint);
  }

  static void DrawShape(HDC dc, const ui::Shape& shape) {
    const RECT box = BoxOf(shape);
    if (shape.Kind == ui::ShapeKind::Circle) {
      // The circle's pixels as every window has them (ui/raster.h): GDI's Ellipse puts its
      // outline on other pixels than those.
      HBRUSH border = CreateSolidBrush(ColourRef(shape.BorderColor));
      HBRUSH fill = CreateSolidBrush(ColourRef(shape.FillColor));
      for (const ui::Span& span : ui::CircleSpans(box.right - box.left, box.bottom - box.top)) {
        const RECT run{box.left + span.X, box.top + span.Y, box.left + span.X + span.Width,
                       box.top + span.Y + 1};
        FillRect(dc, &run, span.Border ? border : fill);
      }
      DeleteObject(border);
      DeleteObject(fill);
      return;
    }
    HPEN pen = CreatePen(PS_INSIDEFRAME, 1, ColourRef(shape.BorderColor));
    HBRUSH brush = CreateSolidBrush(ColourRef(shape.FillColor));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    Rectangle(dc, box.left, box.top, box.right, box.bottom);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
  }

  static void DrawLabel(HDC dc, HFONT font, const ui::Label& label) {
    if (label.Text.empty()) return;
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetTextColor(dc, ColourRef(label.ForeColor));
    RECT box = BoxOf(label);
    const std::wstring text = Widen(label.Text);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
              DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, oldFont);
  }

  GameState& game_;
  Rnd& serves_;
  HINSTANCE instance_ = nullptr;
  HFONT statusFont_ = nullptr;
  HFONT scoreFont_ = nullptr;
  HWND window_ = nullptr;
  std::optional<ui::Form1> form_;
  bool ballArmed_ = false;
  bool paddleArmed_ = false;
  bool paddleCatchingUp_ = false; // the one-shot timer of a wake-up is set
  bool padArmed_ = false;         // the pads' timer is set
  ui::KeyboardFocus focus_;       // lost by this window at least once?
  ui::PadsAtBox box_;             // the winner's box, while it is up
  ui::HeldKeys held_;             // the keys the keyboard, the pads and the computer hold
  ui::KeyboardKeys keys_;         // the keys of the keyboard down, as the game's
  ui::Computer computer_;
  std::optional<std::int64_t> wakeAt_; // when the computer's timer is armed for, if it is
  bool boxDismissed_ = false;          // the computer has pressed the box's OK
  win32::XInputPads pads_;
  std::optional<std::int64_t> paddlePhase_; // when PaddleMove started: its ticks fall on this phase
  Painted drawn_{};
  HWND linkWindow_ = nullptr;          // the link's message-only window, with a link
  std::optional<std::int64_t> linkAt_; // when the link's timer is armed for, if it is
};

Win32Window* current = nullptr;

} // namespace

namespace ui {

// main() has read argv; the command line read again from Windows' wide one counts (see the top
// of the file). It refuses all that argv's reading refuses, as every argument that plays is ASCII,
// the same in every code page; argv's stands only where Windows cannot split the line.
int Run(GameState& game, Rnd& serves, const Options& options, const Network& link) {
  const std::optional<CommandLine> line = WideCommandLine();
  if (line && line->What != CommandLine::Then::Play) return Say(*line);
  static Win32Window window(game, serves, line ? line->Chosen : options, line ? line->Link : link);
  current = &window;
  return window.Run();
}

int Tell(const CommandLine& line) {
  const std::optional<CommandLine> wide = WideCommandLine();
  return Say(wide && wide->What != CommandLine::Then::Play ? *wide : line);
}

void Unload() { current->Unload(); }
void Show() { current->Show(); }
void Announce(std::string_view text) { current->Announce(text); }
void EndProgram() { EndNow(); }

} // namespace ui
