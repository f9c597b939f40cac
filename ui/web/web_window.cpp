// The web window: Bopple in a browser, built with Emscripten into one page (ui/web/page.html).
//
// Provides: ui::Run and the window operations of ui/window.h on the page's canvas; Form1 drawn
// with the canvas's 2D context, every field unit a k x k block of device pixels, k the largest
// whole number that fits the viewport (at least 1), followed live through resize, rotation, zoom
// and a move to another screen, the field centred; the line of help and controls under the
// field or beside it, in the field's margins, at full length or short or not at all, never at
// the cost of a unit, fitted again at each change of its contents; the labels in Terminus'
// 8 x 16 cells carried in the page (ui/web/bitmap_label.h), wrapped, centred and clipped as on
// Linux, and their texts, at each change, in a visually hidden polite aria-live region for
// screen readers; the circle's spans from ui/raster.h; the timer rule of ui/timers.h on
// performance.now, woken by one setTimeout for the next due tick (no animation loop; in a goal
// pause nothing is armed, unless a controller is connected: then the pads are read every 10 ms,
// pauses included); the DOM's keyCode, which is Windows' virtual-key code, as the game's key
// code; touch for two players (handed to the game in a task after the touch event's, so that
// its timeouts are not held back for a frame), each half of the page
// one paddle steered to the finger by holding its keys, and in a goal pause a tap as Enter
// (ui/fingers.h); controllers through the Gamepad API (ui/pads.h), looked at when
// gamepadconnected or gamepaddisconnected comes and read every 10 ms on the same setTimeout while
// one is connected, never without; every key from any source through ui::HeldKeys, the
// keyboard's and the fingers' let go when the page loses it (blur, or the tab hidden: the
// movement keys released, Enter forgotten), the keyboard's through ui::KeyboardKeys first; the
// winner's box as a modal <dialog> that answers Enter, Escape, a click, a tap and a pad's A. The
// computer opponent (ui/computer.h) where the address seats it (#computer, #computer=left|both,
// &level=easy|hard, read with ui::ReadHash, whose other words, trace, stay the page's): shown
// the field after every tick, its keys through the same HeldKeys, and only when it plays both
// sides a setTimeout of its own, for its Enter in a goal pause and for dismissing the box. The
// switch at the end of the line (ui/computer_switch.h): a button, flipped by a click, a tap or
// its keys, which rewrites the address at once and seats the computer at the next kick-off.
// A match over the network as a desktop host's guest (ui/link_ends.h's GuestEnd), joined where
// the address names the host and its code (#join=HOST:PORT&code=NNNNNN) or from the small join
// form under the field (the host's address already filled in where the page came from a host):
// the local game stops, the browser's WebSocket carries the link's messages, whose events wake
// the page, the keyboard's, the fingers' and the first pad's keys go to the host for the guest's
// paddle, the page draws the pictures the host sends and shows the host's winner's box as its
// own; the heartbeat is the page's one setTimeout, once a second and only while linked. A host
// gone or a refusal is one line on the page, and the page stops.
// The page's JavaScript is ui/web/page.js, linked in as an Emscripten library.
// Needs: Emscripten's emscripten.h and html5.h and a browser; none of Emscripten's ports.
// Not done: Announce returns before the box is dismissed, as a page cannot block; the game asks
// for the end right after it, and the end waits for the box. A key still held when the page gets
// the keyboard back stays released until it is pressed again (or auto-repeats, the last one
// pressed only), unlike on the desktop windows: a page cannot ask which keys are down, and the
// browser tells it of none at focus. Tried in Chromium and Firefox ESR
// (headless, touch through their automation), never on a real phone. Pads were tried only
// through a stand-in for navigator.getGamepads; a browser tells the page of a pad only once a
// button on it is pressed, and a pad without the "standard" mapping is read as if it had it. The
// page as a guest was tried against the Linux host on the loopback only, in the same headless
// browsers, never from a phone on a network; a page served over https cannot reach a host's
// plain ws://, and an IPv6 address with a zone is for the browser to take or refuse.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "ui/computer.h"
#include "ui/computer_switch.h"
#include "ui/fingers.h"
#include "ui/form1.h"
#include "ui/held_keys.h"
#include "ui/keyboard.h"
#include "ui/link.h"
#include "ui/link_ends.h"
#include "ui/options.h"
#include "ui/paddles.h"
#include "ui/pads.h"
#include "ui/raster.h"
#include "ui/timers.h"
#include "ui/web/bitmap_label.h"
#include "ui/window.h"

// The page's side, in ui/web/page.js.
extern "C" {
void PageOpen(int width, int height, int gap, int trace);
int PageHash(char* out, int size);
void PageSetHash(const char* hash);
void PageSwitch(int on, int waiting);
int PageSwitchHasKeyboard();
void PagePlayers(int players);
void PageFill(int x, int y, int w, int h, int rgb);
void PageLabelStart(int slot, int w, int h, int rgb);
void PageLabelRun(int slot, int x, int y, int w);
void PageLabelDraw(int slot, int left, int top);
void PageSay(int slot, const char* text);
void PageShowBox(const char* title, const char* text);
void PageEnded(const char* line);
void PageWatchPads();
void PageReadPads(int count, int* states, double* sticks);
void PageCloseBox();
void PageJoinField(int field, char* out, int size, int* length);
void PageJoinPrefill(const char* host);
void PageJoinError(const char* text);
int PageTyping();
void PageLinked();
void PageLinkOpen(const char* url);
void PageLinkSend(const char* text);
void PageLinkClose();
int PageLinkTake(char* out, int size, int* length);
void PageTraceStart(double time);
void PageTraceKey(int down, int code, double time);
void PageTraceWake(double time);
void PageTraceTick(int timer, double left, double top);
}

namespace {

constexpr int kGapBesideField = 12; // CSS pixels between the field and the line under or beside it

constexpr int kPadSlots = 4; // the Gamepad API's indices looked at
enum PadBit : int { kPadThere = 1, kPadUp = 2, kPadDown = 4, kPadSouth = 8, kPadStart = 16 };

int Rgb(ui::Colour colour) { return colour.Red << 16 | colour.Green << 8 | colour.Blue; }

void DrawShape(const ui::Shape& shape) {
  const int left = ui::ToPixel(shape.Left);
  const int top = ui::ToPixel(shape.Top);
  const int w = ui::ToPixel(shape.Width);
  const int h = ui::ToPixel(shape.Height);
  if (shape.Kind == ui::ShapeKind::Circle) {
    for (const ui::Span& span : ui::CircleSpans(w, h)) {
      PageFill(left + span.X, top + span.Y, span.Width, 1,
               Rgb(span.Border ? shape.BorderColor : shape.FillColor));
    }
    return;
  }
  PageFill(left, top, w, h, Rgb(shape.FillColor));
  const int border = Rgb(shape.BorderColor); // one unit wide, inside the box
  PageFill(left, top, w, 1, border);
  PageFill(left, top + h - 1, w, 1, border);
  PageFill(left, top, 1, h, border);
  PageFill(left + w - 1, top, 1, h, border);
}

// A label drawn as the Linux window draws it, in the same face. `slot` keeps the label's
// picture between frames. Its text goes to the page's live region once per change of the text
// (not again when the picture is redrawn at a new unit): a screen reader reads out each change.
class LabelImage {
public:
  explicit LabelImage(int slot) : slot_(slot) {}

  void Draw(const ui::Label& label) {
    if (text_ != label.Text) Render(label);
    PageLabelDraw(slot_, ui::ToPixel(label.Left), ui::ToPixel(label.Top));
    if (said_ != label.Text) {
      said_ = label.Text;
      PageSay(slot_, said_->c_str());
    }
  }

  void Forget() { text_.reset(); }

private:
  void Render(const ui::Label& label) {
    text_ = label.Text;
    PageLabelStart(slot_, ui::ToPixel(label.Width), ui::ToPixel(label.Height),
                   Rgb(label.ForeColor));
    for (const ui::Span& run : web::LabelSpans(label))
      PageLabelRun(slot_, run.X, run.Y, run.Width);
  }

  int slot_;
  std::optional<std::string> text_; // drawn into the label's picture
  std::optional<std::string> said_; // in the live region
};

enum TouchPhase { kTouchStart, kTouchMove, kTouchEnd, kTouchCancel };

// The join form's fields, for PageJoinField.
enum JoinField { kJoinHost, kJoinCode };

// What PageLinkTake hands over: nothing left, the connection open, a message, its end.
enum LinkHeard { kLinkNothing, kLinkOpened, kLinkMessage, kLinkClosed };

// Room for any message the host may send, and one byte more: a longer one arrives cut to a
// length that the reader still refuses.
constexpr int kLinkTextRoom = static_cast<int>(ui::kHostMessageMost) + 2;

constexpr std::int64_t kNoLook = std::numeric_limits<std::int64_t>::max(); // GuestEnd's never

// Who the help is for, as PagePlayers tells the page: two players, a person alone against the
// computer, or nobody (the computer on both sides).
enum Players { kTwoPlayers, kOnePlayer, kNoPlayer };

// The page's address hash as it is now, "#..." or empty.
std::string AddressHash() {
  std::string hash(64, '\0');
  const int length = PageHash(hash.data(), static_cast<int>(hash.size()));
  if (length >= static_cast<int>(hash.size())) {
    hash.assign(static_cast<std::size_t>(length) + 1, '\0');
    PageHash(hash.data(), static_cast<int>(hash.size()));
  }
  hash.resize(static_cast<std::size_t>(length));
  return hash;
}

// What is typed in one of the join form's fields, cut at a length no address or code reaches.
std::string JoinFieldText(JoinField field) {
  constexpr int kFieldRoom = 300;
  std::string text(kFieldRoom, '\0');
  int length = 0;
  PageJoinField(field, text.data(), kFieldRoom, &length);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

class WebWindow {
public:
  WebWindow(GameState& game, Rnd& serves, const ui::PageAddress& address)
      : game_(game), serves_(serves), computer_(address.Chosen), switch_(address) {
    PageOpen(ui::kFieldWidth, ui::kFieldHeight, kGapBesideField, address.Has("trace"));
    ShowSeats();
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &OnKey);
    PageWatchPads();
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &OnBlur);
    emscripten_set_visibilitychange_callback(this, true, &OnVisibility);
    now_ = Now();
    PageTraceStart(static_cast<double>(now_));
  }

  void Unload() {
    if (!form_) return;
    form_.reset();
    timers_.Reset();
    Arm();
  }

  void Show() {
    if (form_) return;
    form_ = ui::Layout();
    timers_.Reset();
    KickOff(game_, serves_, *form_);
    AfterEvent();
  }

  // The box goes up now; the game's end, asked for next, waits for its dismissal (the
  // computer's, when it plays both sides, a few seconds later).
  void Announce(std::string_view text) {
    box_.Open();
    PageShowBox(std::string(ui::kCaption).c_str(), std::string(text).c_str());
    computer_.BoxUp(Now());
  }

  // No further events: no tick and no key reaches the game from here on.
  void EndProgram() {
    ending_ = true;
    timers_.Reset();
    Arm();
    if (!box_.Up()) End();
  }

  void BoxDismissed() {
    box_.Close();
    if (ending_) End();
    Arm();
  }

  // The switch was flipped: the address says so at once, the seats change at the next kick-off.
  void SwitchFlipped() {
    if (guest_) return; // a match over the network has a person at each end
    PageSetHash(switch_.Flip().c_str());
    PageSwitch(switch_.On(), switch_.Waiting());
  }

  // The unit changed and the canvas was cleared: everything is drawn again at the new size,
  // the last picture after the end too.
  void Rescaled() {
    score_.Forget();
    status_.Forget();
    seen_.reset();
    if (form_) Draw(ui::PictureOf(*form_));
  }

  // A finger began, moved, lifted or was cancelled, at `y` in field units, over half `right`.
  void Touch(int phase, int id, int right, float y) {
    if (box_.Up() || ending_) return; // the box takes its own taps
    now_ = Now();
    switch (phase) {
    case kTouchStart: fingers_.Start(id, right, y, Paused()); break;
    case kTouchMove: fingers_.Move(id, y); break;
    case kTouchEnd: DeliverFingers(fingers_.Lift(id, Paused())); break; // a kick-off?
    case kTouchCancel: fingers_.Cancel(id); break;
    default: break;
    }
    AfterEvent();
  }

  // A pad came or went: the pads there now join, those gone leave.
  void LookAtPads() {
    if (ending_ && !box_.Up()) return;
    now_ = Now();
    std::vector<ui::PadKey> changes;
    for (const Pad& pad : ReadPads()) {
      if (pad.There) {
        pads_.Connect(pad.Id);
      } else {
        const std::vector<ui::PadKey> letGo = pads_.Disconnect(pad.Id);
        changes.insert(changes.end(), letGo.begin(), letGo.end());
      }
    }
    padPoll_.Soon(Now()); // a pad that came is read at once
    DeliverPads(changes);
    Arm();
  }

  // The address names a host: its code joins it at once; without one, the form waits for it.
  void JoinFromAddress(const ui::Network& link) {
    if (link.Is != ui::Network::Part::Guest) return;
    if (!link.Code.empty()) {
      Join(link);
      return;
    }
    PageJoinPrefill(ui::HostAddressOf(link).c_str());
  }

  // The join form was sent: the host it names joined, or what is wrong said beside it.
  void JoinTyped() {
    const ui::TypedJoin typed =
        ui::ReadJoinForm(JoinFieldText(kJoinHost), JoinFieldText(kJoinCode));
    if (!typed.Link) {
      PageJoinError(typed.Error.c_str());
      return;
    }
    Join(*typed.Link);
  }

  // The page becomes the host's guest: the local match is given up, with every key any source
  // held and the computer's seat, and the page shows whom it joins until the host's first
  // picture comes.
  void Join(const ui::Network& link) {
    if (guest_ || ending_ || box_.Up()) return;
    now_ = Now();
    keys_.LetGo();
    fingers_.LetGo();
    static_cast<void>(computer_.Choose(ui::Options{}, held_)); // the local game's keys: no more
    ui::SeatLink(ui::Network::Part::Guest);
    guest_.emplace(link.Code, now_);
    timers_.Reset();
    form_ = ui::Layout();
    ui::Picture joining = ui::PictureOf(*form_);
    joining.Status = "Joining " + ui::HostAddressOf(link);
    *form_ = ui::FormShowing(joining);
    PageLinked();
    PagePlayers(kOnePlayer);
    linkUrl_ = ui::LinkUrl(link);
    PageLinkOpen(linkUrl_.c_str());
    AfterEvent();
  }

  // The link's events since the last wake, in the order they came.
  void LinkHeard() {
    if (!guest_) return;
    now_ = Now();
    std::string text(static_cast<std::size_t>(kLinkTextRoom), '\0');
    while (!ending_) {
      int length = 0;
      const int kind = PageLinkTake(text.data(), kLinkTextRoom, &length);
      if (kind == kLinkNothing) break;
      const std::string_view heard(text.data(), static_cast<std::size_t>(length));
      switch (kind) {
      case kLinkOpened: Apply(guest_->Opened(now_)); break;
      case kLinkMessage: Apply(guest_->Heard(heard, now_)); break;
      // A browser does not say why a connection failed: a try that fails is the host gone.
      case kLinkClosed: Apply(guest_->Closed(heard, ui::GuestLoss::NoHost, now_)); break;
      default: break;
      }
    }
    AfterEvent();
    Arm();
  }

private:
  // What the guest's end asks for: its messages sent, the connection closed, the host's picture
  // drawn, and the end of the match, with the host's box or with the one line that says why.
  void Apply(const ui::GuestDoes& does) {
    for (const std::string& text : does.Send)
      PageLinkSend(text.c_str());
    if (does.Close || does.Connect) PageLinkClose();
    if (does.Connect) PageLinkOpen(linkUrl_.c_str());
    if (does.Show && form_) *form_ = ui::FormShowing(*does.Show);
    if (does.End) {
      // Whom it joined is said no more: the line says why it did not.
      if (form_ && !guest_->Own().Showing()) {
        form_->Status.Text.clear();
        Draw(ui::PictureOf(*form_));
      }
      ending_ = true;
      timers_.Reset();
      Arm();
      End(does.End->c_str());
      return;
    }
    if (does.Winner && !box_.Up()) {
      if (form_) Draw(ui::PictureOf(*form_));
      Announce(*does.Winner);
      EndProgram();
    }
  }

  // A goal pause is on: the game's own, or for a guest in the host's match, the host's goal
  // message showing (what it shows while it joins or reconnects is none).
  bool Paused() const {
    if (guest_) return guest_->In() && form_ && !form_->Status.Text.empty();
    return game_.GoalPending;
  }

  static std::int64_t Now() { return static_cast<std::int64_t>(emscripten_get_now()); }

  // Every key reaches the game through here, from whichever source holds it.
  void Press(ui::KeySource source, std::uint16_t code) {
    held_.Press(source, code);
    Send(true, code);
  }

  void Release(ui::KeySource source, std::uint16_t code) {
    if (!held_.Release(source, code)) return; // another source still holds it
    Send(false, code);
  }

  // A key event as the game gets it, once the held keys have let it through.
  void Send(bool down, std::uint16_t code) {
    PageTraceKey(down, code, static_cast<double>(now_));
    if (guest_) { // the host's game takes it
      Apply(guest_->Key({down, code}, now_));
      return;
    }
    if (down) {
      KeyDown(game_, code);
      return;
    }
    if (code == Key::Enter && game_.GoalPending) TakeTheSwitch(); // before the kick-off
    KeyUp(game_, code); // may unload and show the window, or announce the winner
  }

  // Releasing Enter in a goal pause brings the next kick-off: the switch's choice, if it
  // changed, seats the computer now, in the pause, with every key let go of.
  void TakeTheSwitch() {
    const std::optional<ui::Options> chosen = switch_.KickOff();
    if (!chosen) return;
    keys_.LetGo();
    for (const ui::GameKey& key : computer_.Choose(*chosen, held_)) {
      PageTraceKey(false, key.Key, static_cast<double>(now_));
      KeyUp(game_, key.Key);
    }
    ShowSeats();
  }

  void ShowSeats() {
    PageSwitch(switch_.On(), switch_.Waiting());
    const ui::Seat seat = computer_.Chosen().Computer;
    PagePlayers(seat == ui::Seat::None   ? kTwoPlayers
                : seat == ui::Seat::Both ? kNoPlayer
                                         : kOnePlayer);
  }

  static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* event, void* self) {
    auto& window = *static_cast<WebWindow*>(self);
    // The modal box takes the keys while it is up; after the end there is nothing to take them.
    if (window.box_.Up() || window.ending_) return EM_FALSE;
    // What is typed into the join form is the form's.
    if (PageTyping()) return EM_FALSE;
    const auto code = static_cast<std::uint16_t>(event->keyCode);
    // The switch, while it has the keyboard, works by Enter and Space as a button does.
    if (ui::ComputerSwitch::Takes(code) && PageSwitchHasKeyboard()) return EM_FALSE;
    window.now_ = Now();
    // The keyboard's keys as the game's: a player alone has both pairs for one paddle.
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
      if (const std::optional<std::uint16_t> key = window.keys_.Down(code))
        window.Press(ui::KeySource::Keyboard, *key);
    } else if (const std::optional<std::uint16_t> key = window.keys_.Up(code)) {
      window.Release(ui::KeySource::Keyboard, *key);
    }
    window.AfterEvent();
    // The game's keys are the page's alone: the arrows never scroll it.
    return ui::KeyboardPlays(code);
  }

  static EM_BOOL OnBlur(int, const EmscriptenFocusEvent*, void* self) {
    static_cast<WebWindow*>(self)->LetGoOfKeyboard();
    return EM_FALSE;
  }

  static EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* event, void* self) {
    if (event->hidden) static_cast<WebWindow*>(self)->LetGoOfKeyboard();
    return EM_FALSE;
  }

  // The page has lost the keyboard and the fingers: the key-ups and lifts go elsewhere now. The
  // movement keys they held are released for the game (unless a pad holds them too); Enter is
  // forgotten, as its release is not the game's. The fingers are forgotten with them.
  void LetGoOfKeyboard() {
    std::vector<std::uint16_t> released = focus_.Lose(held_, keys_);
    for (const ui::PadKey& change : fingers_.LetGo()) {
      for (const ui::GameKey& key : ui::Through(held_, change))
        released.push_back(key.Key);
    }
    if (box_.Up() || ending_) return;
    now_ = Now();
    for (std::uint16_t code : released)
      Send(false, code);
    AfterEvent();
  }

  // Each half's latest finger holds its paddle's Up or Down until the paddle's middle reaches
  // it; with no finger, nothing is held from that half.
  void Steer() {
    if (!form_ || box_.Up() || ending_) return;
    std::array<float, 2> middles{};
    for (std::size_t i = 0; i < middles.size(); ++i)
      middles[i] = form_->Paddle[i].Top + form_->Paddle[i].Height / 2;
    DeliverFingers(fingers_.SteerPaddles(Paused(), middles));
  }

  // Key changes from the fingers, through the keys the other sources hold too.
  void DeliverFingers(const std::vector<ui::PadKey>& changes) {
    for (const ui::PadKey& change : changes) {
      for (const ui::GameKey& key : ui::Through(held_, change)) {
        if (!form_ || ending_) return;
        Send(key.Down, key.Key);
      }
    }
  }

  struct Pad {
    ui::PadId Id;
    bool There;
    ui::PadState State;
  };

  static std::vector<Pad> ReadPads() {
    std::array<int, kPadSlots> states{};
    std::array<double, kPadSlots> sticks{};
    PageReadPads(kPadSlots, states.data(), sticks.data());
    std::vector<Pad> pads;
    for (int i = 0; i < kPadSlots; ++i) {
      const int bits = states[static_cast<std::size_t>(i)];
      pads.push_back(
          {i,
           (bits & kPadThere) != 0,
           {(bits & kPadUp) != 0, (bits & kPadDown) != 0, sticks[static_cast<std::size_t>(i)],
            (bits & kPadSouth) != 0, (bits & kPadStart) != 0}});
    }
    return pads;
  }

  void PollPadsIfDue() {
    if (!pads_.Any() || (ending_ && !box_.Up()) || !padPoll_.Due(Now())) return;
    std::vector<ui::PadKey> changes;
    for (const Pad& pad : ReadPads()) {
      if (!pads_.Has(pad.Id)) continue;
      const std::vector<ui::PadKey> own =
          pad.There ? pads_.Update(pad.Id, pad.State) : pads_.Disconnect(pad.Id);
      changes.insert(changes.end(), own.begin(), own.end());
    }
    const std::vector<ui::PadKey> repeats = pads_.Repeat();
    changes.insert(changes.end(), repeats.begin(), repeats.end());
    DeliverPads(changes);
  }

  // The pads' key changes, through the keys the keyboard holds too. While the winner's box is
  // up, a pad's Enter pressed and released is its OK.
  void DeliverPads(const std::vector<ui::PadKey>& changes) {
    for (const ui::PadKey& change : changes) {
      for (const ui::GameKey& key : ui::Through(held_, change)) {
        if (box_.Up()) {
          if (box_.Ok(key)) PageCloseBox();
          continue;
        }
        if (ending_) return;
        Send(key.Down, key.Key);
        AfterEvent();
      }
    }
  }

  static void OnTimeout(void* self) {
    auto& window = *static_cast<WebWindow*>(self);
    window.timeout_ = 0;
    window.now_ = Now();
    PageTraceWake(static_cast<double>(window.now_));
    // Each timer that is due ticks once, however late (a hidden tab's timers come late).
    while (!window.ending_) {
      const auto timer = window.timers_.TakeDue(window.now_);
      if (!timer) break;
      window.Deliver(*timer);
    }
    window.PollPadsIfDue();
    // The heartbeat, and the host's silence.
    if (window.guest_ && !window.ending_ && window.guest_->NextLook() <= window.now_) {
      window.Apply(window.guest_->Look(window.now_));
      window.AfterEvent();
    }
    window.Arm();
  }

  void Deliver(ui::TimerId timer) {
    if (!form_) return;
    switch (timer) {
    case ui::TimerId::PaddleMove: PaddleTick(game_, *form_); break;
    case ui::TimerId::BallMove: BallTick(game_, *form_); break;
    }
    PageTraceTick(static_cast<int>(timer), form_->Ball.Left, form_->Ball.Top);
    // The computer looks at the field after every tick, and plays through the held keys.
    if (computer_.Plays()) {
      for (const ui::GameKey& key :
           computer_.Look(now_, ui::PictureOf(*form_), game_.GoalPending, held_)) {
        if (!form_ || ending_) break;
        Send(key.Down, key.Key);
      }
    }
    AfterEvent();
  }

  // The computer's own moment, when it plays both sides: the Enter 2 s into a goal pause, or
  // the winner's box dismissed 3 s after it came up.
  static void OnWake(void* self) {
    auto& window = *static_cast<WebWindow*>(self);
    window.wakeTimeout_ = 0;
    window.wakeAt_.reset();
    window.now_ = Now();
    if (window.box_.Up()) {
      // The box is down from now on; its close event, which comes next, ends the program.
      if (window.computer_.DismissBox(window.now_)) {
        PageCloseBox();
        window.box_.Close();
      }
    } else if (!window.ending_) {
      for (const ui::GameKey& key : window.computer_.Wake(window.now_, window.held_)) {
        if (!window.form_ || window.ending_ || window.box_.Up()) break;
        window.Send(key.Down, key.Key);
      }
      window.AfterEvent();
    }
    window.Arm();
  }

  void AfterEvent() {
    if (!form_ || ending_) return;
    Steer();
    if (!form_ || ending_) return;
    if (!guest_) timers_.Sync(*form_, now_, !PaddlesCanMove(game_, *form_));
    ui::Picture now = ui::PictureOf(*form_);
    if (seen_ != now) Draw(std::move(now));
    Arm();
  }

  // One setTimeout, for the next tick or pad poll that is due; none while nothing is. After the
  // end only the winner's box, while it is up, has a pad poll. The computer's moment has a
  // setTimeout of its own, armed only while it asks for one.
  void Arm() {
    ArmWake();
    if (timeout_) emscripten_clear_timeout(timeout_);
    timeout_ = 0;
    std::optional<std::int64_t> due = ending_ ? std::nullopt : timers_.NextDue();
    if (guest_ && !ending_ && guest_->NextLook() != kNoLook)
      due = due ? std::min(*due, guest_->NextLook()) : guest_->NextLook();
    if (pads_.Any() && (!ending_ || box_.Up()))
      due = due ? std::min(*due, padPoll_.Next()) : padPoll_.Next();
    if (!due) return;
    timeout_ = emscripten_set_timeout(
        &OnTimeout, static_cast<double>(std::max<std::int64_t>(0, *due - Now())), this);
  }

  void ArmWake() {
    std::optional<std::int64_t> at = computer_.NextWake();
    if (ending_ && !box_.Up()) at.reset();
    if (at == wakeAt_ && (wakeTimeout_ != 0) == at.has_value()) return;
    if (wakeTimeout_) emscripten_clear_timeout(wakeTimeout_);
    wakeTimeout_ = 0;
    wakeAt_ = at;
    if (!at) return;
    wakeTimeout_ = emscripten_set_timeout(
        &OnWake, static_cast<double>(std::max<std::int64_t>(0, *at - Now())), this);
  }

  void Draw(ui::Picture picture) {
    PageFill(0, 0, ui::kFieldWidth, ui::kFieldHeight, Rgb(ui::kBackColor));
    for (const ui::Shape* shape : ui::ShapesFromBottom(*form_))
      DrawShape(*shape);
    score_.Draw(form_->Score);
    status_.Draw(form_->Status);
    seen_ = std::move(picture);
  }

  // The end: no timer and no key handler left, no link, the last picture kept, and the page
  // says so: the match is over, or `line` says why it cannot go on.
  void End(const char* line = nullptr) {
    if (guest_) PageLinkClose();
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
    PageEnded(line);
  }

  GameState& game_;
  Rnd& serves_;
  std::optional<ui::Form1> form_;
  ui::TimerSchedule timers_;
  std::int64_t now_ = 0; // the clock as the event being handled found it: one reading an event
  long timeout_ = 0;
  std::optional<ui::Picture> seen_;
  LabelImage score_{0}, status_{1};
  ui::HeldKeys held_;
  ui::KeyboardKeys keys_;
  ui::Fingers fingers_;
  ui::KeyboardFocus focus_;
  ui::Computer computer_;
  ui::ComputerSwitch switch_;
  long wakeTimeout_ = 0;               // the computer's own timeout, while armed
  std::optional<std::int64_t> wakeAt_; // the moment it is armed for
  ui::PadsAtBox box_;                  // the winner's box, while it is up
  bool ending_ = false;
  ui::Pads pads_;
  ui::PadPoll padPoll_;
  std::optional<ui::GuestEnd> guest_; // as the host's guest
  std::string linkUrl_;               // its host's, for each connection
};

WebWindow* current = nullptr;

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_box_dismissed() {
  if (current) current->BoxDismissed();
}

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_rescaled() {
  if (current) current->Rescaled();
}

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_touch(int phase, int id, int right, float y) {
  if (current) current->Touch(phase, id, right, y);
}

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_pads_changed() {
  if (current) current->LookAtPads();
}

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_switch_flipped() {
  if (current) current->SwitchFlipped();
}

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_join_typed() {
  if (current) current->JoinTyped();
}

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_link_heard() {
  if (current) current->LinkHeard();
}

namespace ui {

// A page's program lives on in its callbacks after main has returned, and main's locals with
// it would not: the game's state, still as main made it, moves to storage that lasts. The page
// has no command line: its options come from its address (#computer, #computer=both&level=easy),
// which the switch under the field rewrites.
int Run(GameState& game, Rnd& serves, const Options&, const Network&) {
  static GameState ownGame = game;
  static Rnd ownServes = serves;
  static const PageAddress address = ReadHash(AddressHash());
  static WebWindow window(ownGame, ownServes, address);
  current = &window;
  window.Show();
  window.JoinFromAddress(address.Link);
  return 0;
}

void Unload() { current->Unload(); }
void Show() { current->Show(); }
void Announce(std::string_view text) { current->Announce(text); }
void EndProgram() { current->EndProgram(); }

// A page has no command line, so main never asks it to say anything.
int Tell(const CommandLine& line) { return StatusFor(line); }

} // namespace ui
