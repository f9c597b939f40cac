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
// movement keys released, Enter forgotten); the winner's box as a modal <dialog> that answers
// Enter, Escape, a click, a tap and a pad's A.
// Needs: Emscripten's emscripten.h and html5.h and a browser; none of Emscripten's ports.
// Not done: Announce returns before the box is dismissed, as a page cannot block; the game asks
// for the end right after it, and the end waits for the box. A key still held when the page gets
// the keyboard back stays released until it is pressed again (or auto-repeats, the last one
// pressed only), unlike on the desktop windows: a page cannot ask which keys are down, and the
// browser tells it of none at focus. Tried in Chromium and Firefox ESR
// (headless, touch through their automation), never on a real phone. Pads were tried only
// through a stand-in for navigator.getGamepads; a browser tells the page of a pad only once a
// button on it is pressed, and a pad without the "standard" mapping is read as if it had it.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/fingers.h"
#include "ui/form1.h"
#include "ui/held_keys.h"
#include "ui/keyboard.h"
#include "ui/paddles.h"
#include "ui/pads.h"
#include "ui/raster.h"
#include "ui/timers.h"
#include "ui/web/bitmap_label.h"
#include "ui/window.h"

// The page's side. Every position is in field units; the page multiplies them by its unit, a
// whole number of device pixels, so that every unit is the same crisp block.
// clang-format off
EM_JS(void, PageOpen, (int width, int height, int gap), {
  const canvas = document.getElementById("field");
  const under = document.getElementById("under");
  const context = canvas.getContext("2d", {alpha: false});
  const page = {canvas: canvas, context: context, unit: 1, labels: []};
  page.colour = function(rgb) { return "#" + rgb.toString(16).padStart(6, "0"); };
  page.fill = function(x, y, w, h, rgb) {
    const k = page.unit;
    context.fillStyle = page.colour(rgb);
    context.fillRect(x * k, y * k, w * k, h * k);
  };
  // The field first: the largest whole unit that fits the viewport, at least 1, the field
  // centred on whole device pixels. The game redraws when the unit changes. Then the line of
  // help and controls (#under) goes where the field leaves room for it (page.placeLine).
  page.fit = function() {
    const ratio = window.devicePixelRatio || 1;
    const room = document.documentElement;
    const wide = room.clientWidth * ratio, high = room.clientHeight * ratio;
    const fits = Math.min(Math.floor(wide / width + 1e-6), Math.floor(high / height + 1e-6));
    const unit = Math.max(1, fits);
    const left = Math.max(0, Math.round((wide - width * unit) / 2));
    const top = Math.max(0, Math.round((high - height * unit) / 2));
    canvas.style.left = left / ratio + "px";
    canvas.style.top = top / ratio + "px";
    canvas.style.width = width * unit / ratio + "px";
    canvas.style.height = height * unit / ratio + "px";
    page.placeLine({left: left / ratio, top: top / ratio, right: (left + width * unit) / ratio,
                    bottom: (top + height * unit) / ratio}, room.clientWidth, room.clientHeight);
    lineWatch.takeRecords();  // the placing's own changes are no change of the line's
    if (unit === page.unit && canvas.width === width * unit) return;
    page.unit = unit;
    canvas.width = width * unit;  // clears the canvas: the game draws it again now
    canvas.height = height * unit;
    Module["_bopple_rescaled"]();
  };
  // The line never costs the field a unit: it goes into the field's margins, at full length
  // under the field, else in the margin beside it; then the same in its short form (each part
  // of the line has a .long and a .short text); else, where no margin holds even that, it is
  // not shown. Each place sets the line's box around the field (CSS pixels) and says whether
  // the line fits there; nothing in the line may stick out of its box sideways either.
  const places = [
    function(field, roomWidth, roomHeight) {  // under the field, across the page
      under.style.left = "0px";
      under.style.width = roomWidth + "px";
      under.style.top = field.bottom + gap + "px";
      return field.bottom + gap + under.offsetHeight <= roomHeight + 1e-3;
    },
    function(field, roomWidth, roomHeight) {  // beside the field, on its right, centred on it
      const across = roomWidth - field.right - gap;
      if (across <= 0) return false;
      under.style.left = field.right + gap + "px";
      under.style.width = across + "px";
      const tall = under.offsetHeight;
      under.style.top = field.top + (field.bottom - field.top - tall) / 2 + "px";
      return tall <= field.bottom - field.top + 1e-3;
    },
  ];
  page.placeLine = function(field, roomWidth, roomHeight) {
    for (const form of ["long", "short"]) {
      under.dataset.form = form;
      for (const place of places) {
        if (place(field, roomWidth, roomHeight) && under.scrollWidth <= under.clientWidth) return;
      }
    }
    under.dataset.form = "none";
  };
  // Any change of the line's text or controls fits the page again, as its size changes with it.
  const lineWatch = new MutationObserver(function() { page.fit(); });
  lineWatch.observe(under, {subtree: true, childList: true, characterData: true, attributes: true});
  // A move to a screen of another resolution, or a zoom, changes devicePixelRatio: a query for
  // the present ratio fires once when it stops matching.
  page.watchRatio = function() {
    const query = matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)");
    query.addEventListener("change", function() { page.fit(); page.watchRatio(); }, {once: true});
  };
  window.addEventListener("resize", page.fit);
  window.addEventListener("orientationchange", page.fit);
  page.watchRatio();
  Module.page = page;

  // Touch, over the whole page: each changed finger to the game with its height in field units,
  // and the half it is over (which counts only where it touches down). The browser's own
  // handling is stopped, so that Chromium does not hold back the page's timers for 100 ms while
  // it waits to see whether the touch scrolls; but not while the box is up, whose OK takes a
  // tap as a click.
  const help = document.getElementById("help");
  const box = document.getElementById("box");
  // The help names the controls last used, touch or keys (set only when it changes: each
  // change fits the page again).
  const helpFor = function(controls) {
    if (help.dataset.for !== controls) help.dataset.for = controls;
  };
  // The touches reach the game in a task of their own, posted from the touch event's: whatever
  // the game and the help do with one (a frame asked for: a tap's kick-off drawn, the help's
  // text changed), Chromium then holds back the timeouts armed in that task until the frame,
  // some 8 ms on average, where the same after a key, or outside the event, fires on time. In
  // the order they came; those still waiting are handed over before a blur or a hidden tab
  // lets go of the fingers.
  const waiting = [];
  const handOver = function() {
    if (waiting.length) helpFor("touch");
    for (const change of waiting.splice(0)) Module["_bopple_touch"](...change);
  };
  const later = new MessageChannel();
  later.port1.onmessage = handOver;
  window.addEventListener("blur", handOver, true);
  document.addEventListener("visibilitychange", handOver, true);
  const touched = function(event) {
    if (box.open) return;
    if (event.cancelable) event.preventDefault();
    const phase = {touchstart: 0, touchmove: 1, touchend: 2, touchcancel: 3}[event.type];
    const field = canvas.getBoundingClientRect();
    const perUnit = field.height / height;
    for (const touch of event.changedTouches) {
      const right = touch.clientX >= document.documentElement.clientWidth / 2 ? 1 : 0;
      waiting.push([phase, touch.identifier, right, (touch.clientY - field.top) / perUnit]);
    }
    later.port2.postMessage(null);
  };
  for (const type of ["touchstart", "touchmove", "touchend", "touchcancel"])
    window.addEventListener(type, touched, {passive: false});
  window.addEventListener("keydown", function() { helpFor("keys"); }, true);
  if (matchMedia("(hover: none) and (pointer: coarse)").matches) helpFor("touch");

  // The page's record of every event, for its tests: kept only when asked for by #trace.
  window.boppleTrace = location.hash === "#trace" ? [] : null;
  box.addEventListener("close", function() { Module["_bopple_box_dismissed"](); });
  // Enter answers the box wherever its focus is, as the desktop's message box does.
  box.addEventListener("keydown", function(event) {
    if (event.key !== "Enter") return;
    event.preventDefault();
    box.close();
  });
  page.fit();
  canvas.focus();
});

EM_JS(void, PageFill, (int x, int y, int w, int h, int rgb), {
  Module.page.fill(x, y, w, h, rgb);
});

// A label's text is drawn once per change of its text (or of the unit), into a canvas of its
// own (slot 0 or 1) the size of the label, which clips it; each frame then copies that canvas.
EM_JS(void, PageLabelStart, (int slot, int w, int h, int rgb), {
  const page = Module.page;
  const label = page.labels[slot] || (page.labels[slot] = document.createElement("canvas"));
  label.width = w * page.unit;
  label.height = h * page.unit;
  label.getContext("2d").fillStyle = page.colour(rgb);
});

EM_JS(void, PageLabelRun, (int slot, int x, int y, int w), {
  const k = Module.page.unit;
  Module.page.labels[slot].getContext("2d").fillRect(x * k, y * k, w * k, k);
});

EM_JS(void, PageLabelDraw, (int slot, int left, int top), {
  const page = Module.page;
  page.context.drawImage(page.labels[slot], left * page.unit, top * page.unit);
});

// A label's text, as it changes, into the live region's paragraph for it (slot 0, the score;
// 1, the status line), which a screen reader reads out.
EM_JS(void, PageSay, (int slot, const char* text), {
  document.getElementById(slot ? "said-status" : "said-score").textContent = UTF8ToString(text);
});

EM_JS(void, PageShowBox, (const char* title, const char* text), {
  document.getElementById("box-title").textContent = UTF8ToString(title);
  document.getElementById("box-text").textContent = UTF8ToString(text);
  const box = document.getElementById("box");
  box.showModal();
  document.getElementById("box-ok").focus();
});

EM_JS(void, PageEnded, (), {
  document.getElementById("over").hidden = false;
  document.body.classList.add("over");
  Module.page.fit();
});

// The Gamepad API's arrivals and departures, each a look at the pads.
EM_JS(void, PageWatchPads, (), {
  const changed = function() { Module["_bopple_pads_changed"](); };
  window.addEventListener("gamepadconnected", changed);
  window.addEventListener("gamepaddisconnected", changed);
});

// The pads at indices 0 to count - 1, read in one call: states[i] is a PadBit mask (0: none
// there), sticks[i] the left stick's vertical travel. The "standard" mapping's places: south 0,
// Start 9, D-pad up 12 and down 13, the left stick's axis 1.
EM_JS(void, PageReadPads, (int count, int* states, double* sticks), {
  const pads = navigator.getGamepads ? navigator.getGamepads() : [];
  const pressed = function(pad, i) { return pad.buttons[i] && pad.buttons[i].pressed; };
  for (let i = 0; i < count; i++) {
    const pad = pads[i];
    let bits = 0;
    if (pad && pad.connected) {
      bits = 1 | (pressed(pad, 12) ? 2 : 0) | (pressed(pad, 13) ? 4 : 0) |
             (pressed(pad, 0) ? 8 : 0) | (pressed(pad, 9) ? 16 : 0);
    }
    HEAP32[(states >> 2) + i] = bits;
    HEAPF64[(sticks >> 3) + i] = pad && pad.axes.length > 1 ? pad.axes[1] : 0;
  }
});

EM_JS(void, PageCloseBox, (), {
  document.getElementById("box").close();
});

// The record: the game's start, each key it got and each wake-up of the timeout, with the
// page's clock in whole milliseconds, and each tick with where the ball went.
EM_JS(void, PageTraceStart, (double time), {
  if (window.boppleTrace) window.boppleTrace.push(["start", time]);
});

EM_JS(void, PageTraceKey, (int down, int code, double time), {
  if (window.boppleTrace) window.boppleTrace.push([down ? "down" : "up", code, time]);
});

EM_JS(void, PageTraceWake, (double time), {
  if (window.boppleTrace) window.boppleTrace.push(["wake", time]);
});

EM_JS(void, PageTraceTick, (int timer, double left, double top), {
  if (window.boppleTrace) window.boppleTrace.push(["tick", timer, left, top]);
});
// clang-format on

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
  std::optional<std::string> text_;  // drawn into the label's picture
  std::optional<std::string> said_;  // in the live region
};

enum TouchPhase { kTouchStart, kTouchMove, kTouchEnd, kTouchCancel };

class WebWindow {
public:
  WebWindow(GameState& game, Rnd& serves) : game_(game), serves_(serves) {
    PageOpen(ui::kFieldWidth, ui::kFieldHeight, kGapBesideField);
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

  // The box goes up now; the game's end, asked for next, waits for its dismissal.
  void Announce(std::string_view text) {
    box_.Open();
    PageShowBox(std::string(ui::kCaption).c_str(), std::string(text).c_str());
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
    case kTouchStart: fingers_.Start(id, right, y, game_.GoalPending); break;
    case kTouchMove: fingers_.Move(id, y); break;
    case kTouchEnd: DeliverFingers(fingers_.Lift(id, game_.GoalPending)); break; // a kick-off?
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

private:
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
    if (down) {
      KeyDown(game_, code);
    } else {
      KeyUp(game_, code); // may unload and show the window, or announce the winner
    }
  }

  static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* event, void* self) {
    auto& window = *static_cast<WebWindow*>(self);
    // The modal box takes the keys while it is up; after the end there is nothing to take them.
    if (window.box_.Up() || window.ending_) return EM_FALSE;
    const auto code = static_cast<std::uint16_t>(event->keyCode);
    window.now_ = Now();
    if (type == EMSCRIPTEN_EVENT_KEYDOWN) {
      window.Press(ui::KeySource::Keyboard, code);
    } else {
      window.Release(ui::KeySource::Keyboard, code);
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
    std::vector<std::uint16_t> released = focus_.Lose(held_);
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
    DeliverFingers(fingers_.SteerPaddles(game_.GoalPending, middles));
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
    window.Arm();
  }

  void Deliver(ui::TimerId timer) {
    if (!form_) return;
    switch (timer) {
    case ui::TimerId::PaddleMove: PaddleTick(game_, *form_); break;
    case ui::TimerId::BallMove: BallTick(game_, *form_); break;
    }
    PageTraceTick(static_cast<int>(timer), form_->Ball.Left, form_->Ball.Top);
    AfterEvent();
  }

  void AfterEvent() {
    if (!form_ || ending_) return;
    Steer();
    if (!form_ || ending_) return;
    timers_.Sync(*form_, now_, !PaddlesCanMove(game_, *form_));
    ui::Picture now = ui::PictureOf(*form_);
    if (seen_ != now) Draw(std::move(now));
    Arm();
  }

  // One setTimeout, for the next tick or pad poll that is due; none while nothing is. After the
  // end only the winner's box, while it is up, has a pad poll.
  void Arm() {
    if (timeout_) emscripten_clear_timeout(timeout_);
    timeout_ = 0;
    std::optional<std::int64_t> due = ending_ ? std::nullopt : timers_.NextDue();
    if (pads_.Any() && (!ending_ || box_.Up()))
      due = due ? std::min(*due, padPoll_.Next()) : padPoll_.Next();
    if (!due) return;
    timeout_ = emscripten_set_timeout(
        &OnTimeout, static_cast<double>(std::max<std::int64_t>(0, *due - Now())), this);
  }

  void Draw(ui::Picture picture) {
    PageFill(0, 0, ui::kFieldWidth, ui::kFieldHeight, Rgb(ui::kBackColor));
    for (const ui::Shape* shape : ui::ShapesFromBottom(*form_))
      DrawShape(*shape);
    score_.Draw(form_->Score);
    status_.Draw(form_->Status);
    seen_ = std::move(picture);
  }

  // The end: no timer and no key handler left, the last picture kept, and the page says so.
  void End() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, true, nullptr);
    PageEnded();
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
  ui::Fingers fingers_;
  ui::KeyboardFocus focus_;
  ui::PadsAtBox box_; // the winner's box, while it is up
  bool ending_ = false;
  ui::Pads pads_;
  ui::PadPoll padPoll_;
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

namespace ui {

// A page's program lives on in its callbacks after main has returned, and main's locals with
// it would not: the game's state, still as main made it, moves to storage that lasts.
int Run(GameState& game, Rnd& serves) {
  static GameState ownGame = game;
  static Rnd ownServes = serves;
  static WebWindow window(ownGame, ownServes);
  current = &window;
  window.Show();
  return 0;
}

void Unload() { current->Unload(); }
void Show() { current->Show(); }
void Announce(std::string_view text) { current->Announce(text); }
void EndProgram() { current->EndProgram(); }

} // namespace ui
