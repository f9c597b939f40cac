// The SDL2 window: Bopple on Linux, and wherever SDL2 runs.
//
// Provides: ui::Run (the event loop) and the window operations of ui/window.h; ui::Tell, which
// writes --help's and --version's text on standard output and a refusal of the command line on
// standard error, with no window; Form1 drawn on SDL's software renderer, on the X11 driver's
// own framebuffer (no OpenGL stack for a 300 x 200 field) and on an accelerated surface where a
// driver has none (Wayland; ui/sdl/video_driver.h); the timer rule of ui/timers.h on SDL's
// millisecond clock; SDL's keys mapped to the game's virtual-key codes in one table, W and S by
// their place on non-Latin layouts (ui/sdl/sdl_keys.h); the game's icon and the desktop entry's
// id as the window's class (X11) or app id (Wayland); whole-number scaling on an X11 desktop
// whose Xft.dpi says 192 or more, and on a scaled Wayland output as many whole pixels a unit as
// the scale holds, in a window of the size that the field fills, followed at every change of
// scale (ui::FitToScale), the scale spoken by the game itself where SDL 2.26 has no fractional
// scaling and the compositor offers it (ui/sdl/wayland_scale.h); the window placed
// by the compositor on Wayland, and through Xwayland where nothing on Wayland would draw its
// title bar (ui/title_bar.h, ui/sdl/wayland_decorations.h); the winner's box as a dialog of the
// game's own, run on the game's loop (ui/sdl/sdl_box.h), so that the window keeps answering the
// desktop, a pad's A and the computer playing both sides reach it; the game's name for SDL's
// request to keep the screen awake; a clear end when the display fails;
// controllers through SDL's GameController API (ui/sdl/sdl_pads.h), read every 10 ms while one
// is connected and not at all without; the computer opponent of ui/computer.h, shown the field
// after every tick, its keys sent as a source of their own, and, on both sides, woken for its
// Enter in each goal pause and for the winner's box: with the computer on one side or none a
// goal pause wakes nothing. The keyboard's keys go through ui::KeyboardKeys (for a player
// alone, W and Up both move one paddle, which stops only when neither is held) and
// ui::HeldKeys: when the window loses the keyboard, the movement keys it held are released, and
// Enter is forgotten without a KeyUp; when it gets the keyboard back, the movement keys still
// held down count as pressed again (X's key map, looked at again for half a second, as Xwayland
// may learn of them after the focus; on Wayland the keys of wl_keyboard.enter, through a
// wl_keyboard of the game's own, ui/sdl/wayland_keys.h), their releases read beside SDL's
// events, which SDL 2.26 drops for a key it has not seen pressed. A match over the network,
// hosted or joined (ui/net/link_play.h, woken through ui/sdl/sdl_link.h): the host's window holds
// the ball until the guest comes, the guest's runs no game and draws what the host shows; the
// link's sockets wake the loop, and a goal pause with a guest wakes only for the heartbeat.
// Needs: SDL2, SDL2_ttf, fontconfig (ui/sdl/sdl_fonts.cpp), on X11 Xlib, on Wayland
// libwayland-client, xkbcommon and an OpenGL driver (Mesa's software one will do); to build,
// wayland-protocols and Boost's headers (ui/net).
// Not done or never tried: the icon on Wayland (SDL 2.26 has no way to give one there; the
// desktop entry's icon stands in, through the app id); Wayland tried on headless sway, Debian
// 12's headless KWin and GNOME Shell (libdecor's title bar there), not on Debian 13's KWin and
// GNOME; a match over the network tried on the loopback only, both windows in one X display, and
// never with a controller or through Wayland; fractional scales on
// compositors other than Debian 13's sway and Debian 12's KWin, and the game's own fractional
// scaling with libdecor's frame (mutter 43 offers whole scales only); a real
// controller (only SDL's virtual ones were tried); a
// pad plugged in during a goal pause is seen only when something else wakes the window (a key,
// a mouse move over it), as SDL notices arrivals only when it runs.
#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/game.h"
#include "ui/computer.h"
#include "ui/form1.h"
#include "ui/held_keys.h"
#include "ui/keyboard.h"
#include "ui/options.h"
#include "ui/paddles.h"
#include "ui/pads.h"
#include "ui/raster.h"
#include "ui/sdl/sdl_box.h"
#include "ui/sdl/sdl_fonts.h"
#include "ui/sdl/sdl_keys.h"
#include "ui/sdl/sdl_link.h"
#include "ui/sdl/sdl_pads.h"
#include "ui/sdl/sdl_window.h"
#include "ui/sdl/video_driver.h"
#include "ui/sdl/wayland_decorations.h"
#include "ui/sdl/wayland_keys.h"
#include "ui/sdl/wayland_scale.h"
#include "ui/sdl/window_fit.h"
#include "ui/sdl/x11_display.h"
#include "ui/timers.h"
#include "ui/title_bar.h"
#include "ui/window.h"
#include "ui/wrap.h"

namespace {

// The desktop entry's id (packaging/linux/org.bopple.Bopple.desktop).
constexpr char kAppId[] = "org.bopple.Bopple";

// How often the Wayland keyboard is looked at for a release SDL drops, while one is awaited.
constexpr std::int64_t kReleaseLookMs = 10;
// How long after the focus came back X's key map is looked at again, and as often.
constexpr std::int64_t kKeymapSettleMs = 500;
// The most events looked at behind a key-up to tell whether it came with a focus loss.
constexpr int kQueueLook = 64;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bopple: %s: %s\n", what, SDL_GetError());
  std::exit(EXIT_FAILURE);
}

[[noreturn]] void Quit() {
  sdl::EndLink();
  TTF_Quit();
  SDL_Quit();
  std::exit(EXIT_SUCCESS);
}

// A guest whose match cannot go on (ui/link_ends.h): its line, and status 1.
[[noreturn]] void EndWith(const std::string& line) {
  std::fprintf(stderr, "bopple: %s\n", line.c_str());
  sdl::EndLink();
  TTF_Quit();
  SDL_Quit();
  std::exit(EXIT_FAILURE);
}

bool Has(const std::vector<std::uint16_t>& keys, std::uint16_t key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void SetColour(SDL_Renderer* renderer, ui::Colour colour) {
  SDL_SetRenderDrawColor(renderer, colour.Red, colour.Green, colour.Blue, SDL_ALPHA_OPAQUE);
}

void DrawShape(SDL_Renderer* renderer, const ui::Shape& shape) {
  const int left = ui::ToPixel(shape.Left);
  const int top = ui::ToPixel(shape.Top);
  const int w = ui::ToPixel(shape.Width);
  const int h = ui::ToPixel(shape.Height);
  if (shape.Kind == ui::ShapeKind::Rectangle) {
    const SDL_Rect box{left, top, w, h};
    SetColour(renderer, shape.FillColor);
    SDL_RenderFillRect(renderer, &box);
    SetColour(renderer, shape.BorderColor);
    SDL_RenderDrawRect(renderer, &box);
    return;
  }
  for (const ui::Span& span : ui::CircleSpans(w, h)) {
    SetColour(renderer, span.Border ? shape.BorderColor : shape.FillColor);
    const SDL_Rect run{left + span.X, top + span.Y, span.Width, 1};
    SDL_RenderFillRect(renderer, &run);
  }
}

// A label's text, laid out and rendered once per change of its text.
class LabelImage {
public:
  LabelImage() = default;
  LabelImage(const LabelImage&) = delete;
  LabelImage& operator=(const LabelImage&) = delete;
  ~LabelImage() { Drop(); }

  void Drop() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    rendered_ = false;
  }

  void Draw(SDL_Renderer* renderer, TTF_Font* font, const ui::Label& label) {
    if (!rendered_ || text_ != label.Text) Render(renderer, font, label);
    if (!texture_) return;
    const SDL_Rect box{ui::ToPixel(label.Left), ui::ToPixel(label.Top), ui::ToPixel(label.Width),
                       ui::ToPixel(label.Height)};
    SDL_RenderCopy(renderer, texture_, nullptr, &box);
  }

private:
  void Render(SDL_Renderer* renderer, TTF_Font* font, const ui::Label& label) {
    Drop();
    text_ = label.Text;
    rendered_ = true;
    const int width = ui::ToPixel(label.Width);
    const int height = ui::ToPixel(label.Height);
    const auto measure = [font](std::string_view piece) { return sdl::TextWidth(font, piece); };
    const std::vector<std::string> lines = ui::WrapAtSpaces(label.Text, width, measure);
    if (lines.empty()) return;

    // The label's box, transparent, with each line centred on it; what falls below is clipped.
    const SDL_Color colour{label.ForeColor.Red, label.ForeColor.Green, label.ForeColor.Blue,
                           SDL_ALPHA_OPAQUE};
    SDL_Surface* canvas = sdl::RenderLines(font, lines, colour, width, height, true);
    if (!canvas) Fail("cannot draw a label");
    texture_ = SDL_CreateTextureFromSurface(renderer, canvas);
    SDL_FreeSurface(canvas);
    if (!texture_) Fail("cannot draw a label");
    SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
  }

  SDL_Texture* texture_ = nullptr;
  // A flag rather than std::optional<std::string>: GCC 14 takes the optional's string for
  // uninitialised when it inlines its reset into the destructor (-Wmaybe-uninitialized), a
  // path that does not exist.
  std::string text_;
  bool rendered_ = false; // text_ is what texture_ shows (none for an empty text)
};

class SdlWindow {
public:
  SdlWindow(GameState& game, Rnd& serves, const ui::Options& options, const ui::Network& link)
      : game_(game), serves_(serves), computer_(options) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, VisibleDrivers().c_str());
    // The name the desktop is given when SDL asks it to keep the screen awake.
    SDL_SetHint(SDL_HINT_APP_NAME, std::string(ui::kCaption).c_str());
    // The window's class (X11) and app id (Wayland) are the desktop entry's id, so that a dock
    // shows the running game as the launcher it was started from, with its icon. SDL 2.26 reads
    // both from the environment only; a value already there is kept.
    SDL_setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
    SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
    // fontconfig reading its configuration is most of what the game adds to SDL's own start-up;
    // it runs on a helper thread while SDL connects to the display.
    std::future<sdl::LabelFonts> fonts = std::async(std::launch::async, sdl::OpenLabelFonts);
    // libdecor without a plugin draws nothing and writes two lines of its own on standard
    // error: SDL is kept from it then. Looked for only where SDL may choose Wayland (or once it
    // has, past a broken X display).
    const bool looked = ui::MayChooseWayland(Env("DISPLAY"), Env("SDL_VIDEODRIVER"),
                                             SDL_getenv("XDG_RUNTIME_DIR") != nullptr);
    const bool libdecorPlugin = looked && sdl::LibdecorHasPlugin();
    if (looked && !libdecorPlugin) SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail("no display to open the window on");
    if (std::string_view(SDL_GetCurrentVideoDriver()) == "wayland")
      SeeToTheTitleBar(looked ? libdecorPlugin : sdl::LibdecorHasPlugin());
    sdl::ChooseFramebuffer();
    sdl::EndOnDisplayLoss();
    const sdl::LabelFonts opened = fonts.get();
    if (!opened.Error.empty()) {
      std::fprintf(stderr, "bopple: %s\n", opened.Error.c_str());
      std::exit(EXIT_FAILURE);
    }
    statusFont_ = opened.Status;
    scoreFont_ = opened.Score;
    SDL_StopTextInput(); // keys only: no text input or input method
    link_ = &sdl::StartLink(link, Now());
  }

  const ui::Form1* Shown() const { return form_ ? &*form_ : nullptr; }
  bool BoxUp() const { return box_ != nullptr; }
  int PadPolls() const { return padPolls_; }

  [[noreturn]] void Run() {
    for (;;)
      Turn(std::nullopt);
  }

  // The loop for `ms` milliseconds at most, then back to the caller.
  void RunFor(std::int64_t ms) {
    const std::int64_t until = Now() + ms;
    do {
      Turn(until);
    } while (Now() < until);
  }

  void Unload() {
    if (!form_) return;
    status_.Drop();
    score_.Drop();
    if (field_) SDL_DestroyTexture(field_);
    field_ = nullptr;
    fit_ = sdl::WindowFit(); // its hold on the surface, before the surface goes
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    form_.reset();
    timers_.Reset();
  }

  void Show() {
    if (form_) return;
    const int place = sdl::WindowPlace();
    window_ = SDL_CreateWindow(std::string(ui::kCaption).c_str(), place, place, ui::kFieldWidth,
                               ui::kFieldHeight,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | sdl::WindowFlags());
    if (!window_) Fail("cannot open the window");
    // On a scaled X11 desktop the window is that many times larger, before it has a renderer.
    if (!scale_) scale_ = sdl::DesktopScale(window_);
    if (*scale_ > 1) {
      SDL_SetWindowSize(window_, ui::kFieldWidth * *scale_, ui::kFieldHeight * *scale_);
      SDL_SetWindowPosition(window_, place, place);
    }
    renderer_ = sdl::CreateRenderer(window_);
    if (!renderer_) Fail("cannot draw in the window");
    fit_ = sdl::WindowFit(ui::kFieldWidth * *scale_);
    Refit();
    sdl::OfferIcons(window_);

    form_ = ui::Layout();
    timers_.Reset();
    if (link_->Screen().RunsGame()) KickOff(game_, serves_, *form_);
    link_->Screen().Dress(*form_); // a guest's shows the host's field, a host's where to join
    SyncTimers();

    SDL_ShowWindow(window_);
    Present();
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_); // the new window takes the keys over from the old one
    pads_.Start(); // after the first frame, which need not wait for the controllers
  }

  // The game's own box, in the labels' font, run on this loop with the timers keeping their
  // rule until it is dismissed. SDL's message box blocks the loop (on X11 it waits for a
  // process of its own, on Wayland for zenity), so the window would answer neither the window
  // manager's pings nor its close button, the pads would go unread, and the computer could not
  // dismiss it.
  void Announce(std::string_view text) {
    sdl::MessageBox box(window_, statusFont_, ui::kCaption, text, scale_.value_or(1));
    if (box.Failed()) Fail("cannot show the winner");
    box_ = &box;
    computer_.BoxUp(Now());
    link_->Winner(std::string(text));
    while (!box.Dismissed())
      Turn(std::nullopt);
    box_ = nullptr;
  }

private:
  // Only video drivers that show a window to a person: SDL would otherwise fall back to its
  // offscreen driver and run the game invisibly. SDL_VIDEODRIVER in the environment still wins.
  static std::string VisibleDrivers() {
    std::string drivers = "x11";
    // libwayland cannot connect without XDG_RUNTIME_DIR, and says so on standard error.
    if (SDL_getenv("XDG_RUNTIME_DIR")) drivers += ",wayland";
    return drivers + ",KMSDRM";
  }

  // On Wayland, where nobody would draw the window a title bar (ui/title_bar.h): through Xwayland
  // where there is one, else a word on standard error.
  static void SeeToTheTitleBar(bool libdecorPlugin) {
    const bool decorates = sdl::CompositorDecorates();
    const bool xwayland = SDL_getenv("DISPLAY") && *SDL_getenv("DISPLAY");
    ui::TitleBar way = ui::TitleBarOnWayland(decorates, libdecorPlugin, xwayland);
    if (way == ui::TitleBar::Xwayland) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
      SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "wayland", SDL_HINT_OVERRIDE);
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) Fail("no display to open the window on");
      way = ui::TitleBar::Missing;
    }
    if (way == ui::TitleBar::Missing) std::fprintf(stderr, "%s\n", ui::kNoTitleBar.data());
  }

  // An environment variable, empty where it is not set.
  static std::string_view Env(const char* name) {
    const char* value = SDL_getenv(name);
    return value ? value : "";
  }

  static std::int64_t Now() { return static_cast<std::int64_t>(SDL_GetTicks64()); }

  // The game's own winner's box is up and has just been dismissed: Announce's loop ends.
  bool BoxDismissed() const { return box_ && box_->Dismissed(); }

  // One turn of the loop: the events that came, the ticks that are due, a frame if the picture
  // changed, then sleep until the next event or tick (or `until`, when given).
  void Turn(std::optional<std::int64_t> until) {
    SDL_Event event;
    while (!BoxDismissed() && SDL_PollEvent(&event))
      Handle(event);
    if (!BoxDismissed()) ReadWaylandReleases();
    if (!BoxDismissed()) LookAtKeymapAgain();
    if (!BoxDismissed() && pads_.Any() && padPoll_.Due(Now())) {
      ++padPolls_;
      Deliver(pads_.Poll());
    }
    // Each timer that is due ticks once, however late.
    while (auto timer = timers_.TakeDue(Now()))
      Deliver(*timer);
    if (!BoxDismissed()) WakeComputer();
    if (const auto due = link_->LookDue(); !BoxDismissed() && due && *due <= Now()) TurnLink();
    if (form_ && fit_.ScaleChanged()) { // a scale heard beside SDL's events
      Refit();
      stale_ = true;
    }
    if (box_) box_->FollowScale();
    PresentIfChanged();
    if (form_) fit_.ResizeAtNewScale(window_, [this] { Present(); });
    Wait(until);
  }

  // The computer's own moments, when it plays both sides: its Enter 2 s into a goal pause, and
  // the winner's box dismissed 3 s after it came up.
  void WakeComputer() {
    const std::optional<std::int64_t> due = computer_.NextWake();
    if (!due || *due > Now()) return;
    if (box_) {
      if (computer_.DismissBox(Now())) box_->Dismiss();
      return;
    }
    Send(computer_.Wake(Now(), held_));
  }

  void Wait(std::optional<std::int64_t> until) {
    if (BoxDismissed() || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) return;
    std::optional<std::int64_t> wake = timers_.NextDue();
    const auto byThen = [&wake](std::int64_t moment) {
      wake = wake ? std::min(*wake, moment) : moment;
    };
    if (until) byThen(*until);
    if (pads_.Any()) byThen(padPoll_.Next());
    // SDL's wait does not end for a release it drops: while one is awaited, it is looked for.
    if (!watched_.empty() || lookAgainUntil_) byThen(Now() + kReleaseLookMs);
    if (const std::optional<std::int64_t> computer = computer_.NextWake()) byThen(*computer);
    if (const std::optional<std::int64_t> link = link_->LookDue()) byThen(*link);
    const int ms = MillisecondsUntil(wake);
    if (sdl::WaitForDisplay(window_, ms, sdl::LinkWakeFd())) return;
    // SDL's own wait ends for nothing that comes on the game's own queue, such as a new scale,
    // nor for the link's news: both are waited for here.
    if (sdl::GameScalesWayland() && !pads_.Any()) {
      sdl::WaylandScale::WaitForCompositor(ms, sdl::LinkWakeFd());
      return;
    }
    if (pads_.Any()) { // SDL's own wait would read the controllers every millisecond
      SDL_Delay(static_cast<Uint32>(ms));
      return;
    }
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, ms)) Handle(event); // elsewhere than X11
  }

  // -1 when there is nothing to wait for but events.
  static int MillisecondsUntil(std::optional<std::int64_t> moment) {
    if (!moment) return -1;
    const std::int64_t wait = *moment - Now();
    return wait <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(wait, INT_MAX));
  }

  void Handle(const SDL_Event& event) {
    if (sdl::IsLinkWake(event)) { // the other end is heard while the box is up too
      TurnLink();
      return;
    }
    if (box_ && box_->Handle(event)) return; // the box is modal: the game gets no keys meanwhile
    if (std::vector<ui::PadKey> changes; pads_.Handle(event, changes)) {
      padPoll_.Soon(Now()); // a pad that came is read at once
      Deliver(changes);
      return;
    }
    switch (event.type) {
    case SDL_QUIT: Quit();
    case SDL_WINDOWEVENT:
      if (!window_ || event.window.windowID != SDL_GetWindowID(window_)) return;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) Quit();
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) LetGoOfKeyboard();
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) TakeKeyboardBack();
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
        Refit();
        stale_ = true;
      }
      return;
    // Keys come from the one window there is, even when queued just before it was re-created.
    case SDL_KEYDOWN:
      if (auto code = sdl::GameKey(event.key.keysym.sym, event.key.keysym.scancode)) {
        Unwatch(*code); // SDL has seen it pressed: its release comes as SDL's
        PressKey(*code);
      }
      return;
    case SDL_KEYUP:
      if (ComesWithFocusLoss()) return; // the focus loss itself lets go of the keys
      if (auto code = sdl::GameKey(event.key.keysym.sym, event.key.keysym.scancode)) {
        ReleaseKey(*code);
      }
      return;
    case SDL_SYSWMEVENT: {
      const auto key = sdl::KeyReleasedOnX11(event.syswm.msg);
      const auto code = key ? sdl::GameKey(key->Sym, key->Place) : std::nullopt;
      if (code && Unwatch(*code)) ReleaseKey(*code);
      return;
    }
    default: return;
    }
  }

  // A key of the keyboard (its code as sdl::GameKey names it) went down: the game's key it is
  // now (ui/keyboard.h) is pressed.
  void PressKey(std::uint16_t code) {
    const std::optional<std::uint16_t> key = keys_.Down(code);
    if (!key) return;
    held_.Press(ui::KeySource::Keyboard, *key);
    Play({true, *key});
  }

  // A key of the keyboard went up: the game's key it held is released, unless another key of the
  // keyboard (W and Up for a player alone) or another source still holds it.
  void ReleaseKey(std::uint16_t code) {
    const std::optional<std::uint16_t> key = keys_.Up(code);
    if (!key || !held_.Release(ui::KeySource::Keyboard, *key)) return;
    Play({false, *key}); // may unload and show the window
  }

  // SDL makes up a key-up for every key held when its window loses the keyboard, queued just
  // before the FOCUS_LOST, with the keyboard's focus already gone; they look like real ones.
  // A real release reaches a window that has the keyboard, so one that finds the focus gone and
  // only key-ups between itself and this window's FOCUS_LOST is SDL's.
  bool ComesWithFocusLoss() const {
    if (!window_ || SDL_GetKeyboardFocus() == window_) return false;
    SDL_Event queued[kQueueLook];
    const int count =
        SDL_PeepEvents(queued, kQueueLook, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (int i = 0; i < count; ++i) {
      if (queued[i].type == SDL_KEYUP || queued[i].type == SDL_SYSWMEVENT) continue;
      return queued[i].type == SDL_WINDOWEVENT &&
             queued[i].window.event == SDL_WINDOWEVENT_FOCUS_LOST &&
             queued[i].window.windowID == SDL_GetWindowID(window_);
    }
    return false;
  }

  // The keyboard has gone to another window: the movement keys it held are released for the
  // game, Enter forgotten (ui/keyboard.h); X's releases are no longer looked for.
  void LetGoOfKeyboard() {
    watched_.clear();
    regained_.clear();
    lookAgainUntil_.reset();
    SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    for (std::uint16_t key : focus_.Lose(held_, keys_))
      Play({false, key});
  }

  // The keyboard is back: the movement keys still held down count as pressed again, though
  // SDL reports no press for them (and X's auto-repeat only brings back the last one pressed).
  // SDL 2.26 drops the release of a key it has not seen pressed, so until it sees one pressed,
  // its release is read from X's own events.
  // Only after a loss: a new window taking the keyboard over from the game's old one presses
  // nothing.
  void TakeKeyboardBack() {
    if (!focus_.ComeBack()) return;
    regained_.clear();
    std::optional<std::vector<sdl::SystemKey>> down = sdl::KeysDownOnX11(window_);
    const bool onX11 = down.has_value();
    if (!down) down = wayland_.HeldAtEnter(window_);
    if (!down) return;
    // Xwayland learns which keys are held from the compositor's keyboard enter, which may reach
    // it after the X focus that the compositor's window manager gives: the key map is looked at
    // again for a while.
    if (onX11) lookAgainUntil_ = Now() + kKeymapSettleMs;
    PressHeld(*down, onX11);
  }

  // Xwayland's key map, looked at again after the focus came back.
  void LookAtKeymapAgain() {
    if (!lookAgainUntil_) return;
    if (Now() > *lookAgainUntil_) {
      lookAgainUntil_.reset();
      return;
    }
    if (auto down = sdl::KeysDownOnX11(window_)) PressHeld(*down, true);
  }

  // The movement keys in `down` count as pressed again, but those pressed again already. What
  // is watched and pressed again is the keyboard's own keys, as sdl::GameKey names them: for a
  // player alone W and Up are two keys that hold one game key, each let go of on its own
  // release, which is read from the window system for each that SDL has not seen pressed.
  void PressHeld(const std::vector<sdl::SystemKey>& down, bool onX11) {
    std::vector<std::uint16_t> codes, unseen; // held, new here; of those, not in SDL's state
    const Uint8* sdlState = SDL_GetKeyboardState(nullptr);
    for (const sdl::SystemKey& key : down) {
      const auto code = sdl::GameKey(key.Sym, key.Place);
      if (!code || *code == Key::Enter || !ui::KeyboardKeyFor(*code) || Has(regained_, *code) ||
          Has(codes, *code)) {
        continue;
      }
      codes.push_back(*code);
      const SDL_Scancode place =
          key.Place != SDL_SCANCODE_UNKNOWN ? key.Place : SDL_GetScancodeFromKey(key.Sym);
      if (!sdlState[place]) unseen.push_back(*code);
    }
    if (codes.empty()) return;
    const std::function<bool(std::uint16_t)> holds =
        keys_.Regain([&codes](std::uint16_t code) { return Has(codes, code); });
    for (std::uint16_t code : codes) {
      regained_.push_back(code);
      if (Has(unseen, code) && !Has(watched_, code)) watched_.push_back(code);
    }
    // The game's keys that these keys hold, pressed again; those held by keys the game has had
    // pressed all along are not pressed once more.
    const auto heldByNew = [&codes, &holds](std::uint16_t key) {
      return holds(key) && std::any_of(codes.begin(), codes.end(), [key](std::uint16_t code) {
               return ui::KeyboardKeyFor(code) == key;
             });
    };
    for (std::uint16_t key : held_.Regain(ui::KeySource::Keyboard, heldByNew))
      Play({true, key});
    if (!watched_.empty() && onX11) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  }

  // On Wayland: the releases of the keys pressed again, from the game's own wl_keyboard.
  void ReadWaylandReleases() {
    for (const sdl::SystemKey& key : wayland_.Released()) {
      const auto code = sdl::GameKey(key.Sym, key.Place);
      if (code && Unwatch(*code)) ReleaseKey(*code);
    }
  }

  // Stops reading `key`'s release from X's events. Whether it was read so.
  bool Unwatch(std::uint16_t key) {
    const auto at = std::find(watched_.begin(), watched_.end(), key);
    if (at == watched_.end()) return false;
    watched_.erase(at);
    if (watched_.empty()) SDL_EventState(SDL_SYSWMEVENT, SDL_DISABLE);
    return true;
  }

  void Deliver(ui::TimerId timer) {
    if (!form_) return;
    switch (timer) {
    case ui::TimerId::PaddleMove: PaddleTick(game_, *form_); break;
    case ui::TimerId::BallMove: BallTick(game_, *form_); break;
    }
    AfterEvent();
    // The computer watches the field after every tick, and plays through the held keys.
    if (computer_.Plays()) {
      Send(computer_.Look(Now(), ui::PictureOf(*form_), game_.GoalPending, held_));
    }
  }

  // The pads' key changes, through the keys the keyboard holds too.
  void Deliver(const std::vector<ui::PadKey>& changes) {
    for (const ui::PadKey& change : changes)
      Send(ui::Through(held_, change));
  }

  // Key events for the game, from the held keys. While the game's own box is up it takes an
  // Enter (a pad's) as its own Enter key.
  void Send(const std::vector<ui::GameKey>& keys) {
    for (const ui::GameKey& key : keys) {
      if (box_) {
        if (key.Key != Key::Enter) continue;
        SDL_Event event{};
        event.type = key.Down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.keysym.sym = SDLK_RETURN;
        event.key.keysym.scancode = SDL_SCANCODE_RETURN;
        box_->Handle(event);
        continue;
      }
      Play(key);
    }
  }

  // A key event from the held keys: the game's, or on a guest the host's.
  void Play(const ui::GameKey& key) {
    if (!link_->Screen().RunsGame()) {
      link_->Key(key, form_ ? &*form_ : nullptr, Now());
      return;
    }
    if (key.Down) {
      KeyDown(game_, key.Key);
    } else {
      KeyUp(game_, key.Key); // may unload and show the window, or announce the winner
    }
    AfterEvent();
  }

  // What the other end of a match over the network did since the last look.
  void TurnLink() {
    sdl::TakeLinkWakes();
    const ui::net::LinkNews news = link_->Turn(held_, form_ ? &*form_ : nullptr, Now());
    AfterEvent();
    ui::net::Print(news.Lines);
    if (news.End) EndWith(*news.End);
    if (news.Winner && !box_) {
      PresentIfChanged();
      Announce(*news.Winner);
      Quit();
    }
    if (!box_) Send(news.Keys); // the host's box is its own player's to dismiss
  }

  void AfterEvent() {
    if (form_) SyncTimers();
  }

  // No wake-up for PaddleMove ticks that could move nothing: in a goal pause, none at all.
  void SyncTimers() { timers_.Sync(*form_, Now(), !PaddlesCanMove(game_, *form_)); }

  void PresentIfChanged() {
    if (!form_) return;
    ui::Picture now = ui::PictureOf(*form_);
    link_->Shows(now); // a host's guest is sent what changed
    if (stale_ || !(now == drawn_)) Present(std::move(now));
  }

  void Present() { Present(ui::PictureOf(*form_)); }

  // The field is drawn at 1 x and blown up in whole pixels on a scaled X11 desktop, and where the
  // renderer has more pixels than the window has units (a scaled Wayland output), at the unit
  // that its scale holds (sdl::WindowFit).
  void Refit() {
    const int unit = fit_.Refit(window_, renderer_, ui::kFieldWidth, ui::kFieldHeight);
    if (!unit) return;
    blowUp_ = *scale_ * unit;
    if (blowUp_ > 1 && !field_) {
      field_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                 ui::kFieldWidth, ui::kFieldHeight);
      if (!field_) Fail("cannot draw in the window");
      SDL_SetTextureScaleMode(field_, SDL_ScaleModeNearest);
    }
  }

  void Present(ui::Picture picture) {
    if (field_) SDL_SetRenderTarget(renderer_, field_);
    SetColour(renderer_, ui::kBackColor);
    SDL_RenderClear(renderer_);
    for (const ui::Shape* shape : ui::ShapesFromBottom(*form_))
      DrawShape(renderer_, *shape);
    score_.Draw(renderer_, scoreFont_, form_->Score);
    status_.Draw(renderer_, statusFont_, form_->Status);
    if (field_) { // each field pixel a crisp block
      SDL_SetRenderTarget(renderer_, nullptr);
      SetColour(renderer_, ui::kBackColor);
      SDL_RenderClear(renderer_);
      const SDL_Rect whole{0, 0, ui::kFieldWidth * blowUp_, ui::kFieldHeight * blowUp_};
      SDL_RenderCopy(renderer_, field_, nullptr, &whole);
    }
    SDL_RenderPresent(renderer_);
    drawn_ = std::move(picture);
    stale_ = false;
  }

  GameState& game_;
  Rnd& serves_;
  TTF_Font* statusFont_ = nullptr;
  TTF_Font* scoreFont_ = nullptr;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::optional<int> scale_;     // the X11 desktop's, read once with the first window
  int blowUp_ = 1;               // device pixels per field pixel in this window
  sdl::WindowFit fit_;           // the unit that its output's scale holds
  SDL_Texture* field_ = nullptr; // the field at 1 x, when it is blown up
  std::optional<ui::Form1> form_;
  ui::TimerSchedule timers_;
  LabelImage status_, score_;
  sdl::MessageBox* box_ = nullptr; // the game's own winner's box, while it is up
  ui::HeldKeys held_;              // the keys the keyboard, the pads and the computer hold
  ui::KeyboardKeys keys_;          // the keyboard's keys down, as the game's keys
  ui::Computer computer_;          // the computer's players, in the seats of the options
  // Keys pressed again when the keyboard came back, whose release SDL would drop.
  std::vector<std::uint16_t> watched_;
  std::vector<std::uint16_t> regained_;        // keys pressed again since the focus came back
  std::optional<std::int64_t> lookAgainUntil_; // X's key map looked at again until then
  ui::KeyboardFocus focus_;                    // lost by this window, and had back since?
  sdl::WaylandKeys wayland_;                   // the compositor's keyboard, beside SDL's
  sdl::SdlPads pads_;
  ui::PadPoll padPoll_;
  int padPolls_ = 0;
  ui::Picture drawn_{};
  bool stale_ = true;
  ui::net::LinkPlay* link_ = nullptr; // a match over the network, if one is on
};

SdlWindow* current = nullptr;

} // namespace

namespace sdl {

void Open(GameState& game, Rnd& serves, const ui::Options& options, const ui::Network& link) {
  static SdlWindow window(game, serves, options, link);
  current = &window;
  window.Show();
}

void RunFor(std::int64_t ms) { current->RunFor(ms); }
const ui::Form1* Shown() { return current->Shown(); }
bool BoxUp() { return current->BoxUp(); }
int PadPolls() { return current->PadPolls(); }

} // namespace sdl

namespace ui {

int Run(GameState& game, Rnd& serves, const Options& options, const Network& link) {
  sdl::Open(game, serves, options, link);
  current->Run();
}

int Tell(const CommandLine& line) {
  std::FILE* to = line.What == CommandLine::Then::Refuse ? stderr : stdout;
  const std::string said = SaidFor(line);
  if (std::fputs(said.c_str(), to) == EOF || std::fflush(to) != 0) {
    const int error = errno;
    std::fprintf(stderr, "bopple: cannot write: %s\n", std::strerror(error));
    return line.What == CommandLine::Then::Refuse ? StatusFor(line) : EXIT_FAILURE;
  }
  return StatusFor(line);
}

void Unload() { current->Unload(); }
void Show() { current->Show(); }
void Announce(std::string_view text) { current->Announce(text); }
void EndProgram() { Quit(); }

} // namespace ui
