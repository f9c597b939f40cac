// The web window: Bopple in a browser, built with Emscripten into one page (ui/web/page.html).
//
// Provides: ui::Run and the window operations of ui/window.h on the page's 300 x 200 canvas;
// Form1 drawn with the canvas's 2D context in whole device pixels at the screen's
// devicePixelRatio, shapes unit by unit as the SDL window draws them, labels wrapped by ui/wrap
// with the canvas's own text measure in the browser's monospace face; the timer rule of
// ui/timers.h on performance.now, woken by one setTimeout for the next due tick (no animation
// loop, nothing at all in a goal pause); the DOM's keyCode, which is Windows' virtual-key code,
// as the game's key code; the winner's box as a modal <dialog>.
// Needs: Emscripten's emscripten.h and html5.h and a browser; none of Emscripten's ports.
// Not done: Announce returns before the box is dismissed, as a page cannot block; the game asks
// for the end right after it, and the end waits for the box. Tried in Chromium only.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/form1.h"
#include "ui/timers.h"
#include "ui/window.h"
#include "ui/wrap.h"

// The page's side. Every position is in field units; the page turns them into whole device
// pixels, so that a unit is a crisp block at any devicePixelRatio.
// clang-format off
EM_JS(void, PageOpen, (int width, int height), {
  const canvas = document.getElementById("field");
  const ratio = window.devicePixelRatio || 1;
  canvas.width = Math.round(width * ratio);
  canvas.height = Math.round(height * ratio);
  canvas.style.width = width + "px";
  canvas.style.height = height + "px";
  const context = canvas.getContext("2d", {alpha: false});
  const page = {canvas: canvas, context: context, ratio: ratio};
  page.colour = function(rgb) { return "#" + rgb.toString(16).padStart(6, "0"); };
  page.fill = function(x, y, w, h, rgb) {
    const x0 = Math.round(x * ratio), y0 = Math.round(y * ratio);
    context.fillStyle = page.colour(rgb);
    context.fillRect(x0, y0, Math.round((x + w) * ratio) - x0, Math.round((y + h) * ratio) - y0);
  };
  Module.page = page;
  // The page's record of every event, for its tests: kept only when asked for by #trace.
  window.boppleTrace = location.hash === "#trace" ? [] : null;
  const box = document.getElementById("box");
  box.addEventListener("close", function() { Module["_bopple_box_dismissed"](); });
  // Enter answers the box wherever its focus is, as the desktop's message box does.
  box.addEventListener("keydown", function(event) {
    if (event.key !== "Enter") return;
    event.preventDefault();
    box.close();
  });
  canvas.focus();
});

EM_JS(void, PageFill, (int x, int y, int w, int h, int rgb), {
  Module.page.fill(x, y, w, h, rgb);
});

// A circle as the desktop draws it: the pixel centres inside the ellipse that fills the box,
// its outline every inside pixel with a side on the outside. Worked out once per size and
// colours, into a canvas that each frame copies.
EM_JS(void, PageCircle, (int left, int top, int w, int h, int fill, int border), {
  const page = Module.page;
  const r = page.ratio;
  const key = [w, h, fill, border].join();
  page.circles = page.circles || {};
  let image = page.circles[key];
  if (!image) {
    image = page.circles[key] = document.createElement("canvas");
    image.width = Math.round(w * r);
    image.height = Math.round(h * r);
    const context = image.getContext("2d");
    const inside = function(x, y) {
      const dx = (x + 0.5 - w / 2) / (w / 2), dy = (y + 0.5 - h / 2) / (h / 2);
      return dx * dx + dy * dy <= 1;
    };
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        if (!inside(x, y)) continue;
        const edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
        const x0 = Math.round(x * r), y0 = Math.round(y * r);
        context.fillStyle = page.colour(edge ? border : fill);
        context.fillRect(x0, y0, Math.round((x + 1) * r) - x0, Math.round((y + 1) * r) - y0);
      }
    }
  }
  page.context.drawImage(image, Math.round(left * r), Math.round(top * r));
});

EM_JS(void, PageFont, (int bold), {
  Module.page.context.font = (bold ? "bold " : "") + "13px monospace";
});

EM_JS(int, PageMeasure, (const char* text), {
  return Math.round(Module.page.context.measureText(UTF8ToString(text)).width);
});

// A label's text is drawn once per change of its text, into a canvas of its own (slot 0 or 1)
// the size of the label, which clips it; each frame then copies that canvas.
EM_JS(void, PageLabelStart, (int slot, int w, int h), {
  const page = Module.page;
  page.labels = page.labels || [];
  const label = page.labels[slot] || (page.labels[slot] = document.createElement("canvas"));
  label.width = Math.round(w * page.ratio);
  label.height = Math.round(h * page.ratio);
  const context = label.getContext("2d");
  context.setTransform(page.ratio, 0, 0, page.ratio, 0, 0);
  context.font = page.context.font;
  context.textBaseline = "middle";
});

EM_JS(void, PageLabelLine, (int slot, const char* text, int x, int y, int rgb), {
  const page = Module.page;
  const context = page.labels[slot].getContext("2d");
  context.fillStyle = page.colour(rgb);
  context.fillText(UTF8ToString(text), x, y);
});

EM_JS(void, PageLabelDraw, (int slot, int left, int top), {
  const page = Module.page;
  page.context.drawImage(page.labels[slot], Math.round(left * page.ratio), Math.round(top * page.ratio));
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
});

EM_JS(void, PageTraceKey, (int down, int code), {
  if (window.boppleTrace) window.boppleTrace.push([down ? "down" : "up", code]);
});

EM_JS(void, PageTraceTick, (int timer, double left, double top), {
  if (window.boppleTrace) window.boppleTrace.push(["tick", timer, left, top]);
});
// clang-format on

namespace {

constexpr int kLineHeight = 16; // a label's lines, as the desktop's 8 x 16 face sets them
constexpr std::uint16_t kGameKeys[] = {Key::W, Key::S, Key::Up, Key::Down, Key::Enter};

int Rgb(ui::Colour colour) { return colour.Red << 16 | colour.Green << 8 | colour.Blue; }

void DrawShape(const ui::Shape& shape) {
  const int left = ui::ToPixel(shape.Left);
  const int top = ui::ToPixel(shape.Top);
  const int w = ui::ToPixel(shape.Width);
  const int h = ui::ToPixel(shape.Height);
  if (shape.Kind == ui::ShapeKind::Circle) {
    PageCircle(left, top, w, h, Rgb(shape.FillColor), Rgb(shape.BorderColor));
    return;
  }
  PageFill(left, top, w, h, Rgb(shape.FillColor));
  const int border = Rgb(shape.BorderColor); // one unit wide, inside the box
  PageFill(left, top, w, 1, border);
  PageFill(left, top + h - 1, w, 1, border);
  PageFill(left, top, 1, h, border);
  PageFill(left + w - 1, top, 1, h, border);
}

// A label drawn as the desktop windows draw it: lines wrapped at spaces to its width, each
// centred, kLineHeight apart, clipped to its box. `slot` keeps the label's text between frames.
class LabelImage {
public:
  explicit LabelImage(int slot) : slot_(slot) {}

  void Draw(const ui::Label& label) {
    const int left = ui::ToPixel(label.Left);
    const int top = ui::ToPixel(label.Top);
    if (text_ != label.Text) Render(label);
    PageLabelDraw(slot_, left, top);
  }

private:
  void Render(const ui::Label& label) {
    text_ = label.Text;
    const int width = ui::ToPixel(label.Width);
    PageFont(label.TextFont.Weight >= 700);
    PageLabelStart(slot_, width, ui::ToPixel(label.Height));
    const auto measure = [](std::string_view piece) {
      return PageMeasure(std::string(piece).c_str());
    };
    const std::vector<std::string> lines = ui::WrapAtSpaces(label.Text, width, measure);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const int x = (width - measure(lines[i])) / 2;
      const int y = static_cast<int>(i) * kLineHeight + kLineHeight / 2;
      PageLabelLine(slot_, lines[i].c_str(), x, y, Rgb(label.ForeColor));
    }
  }

  int slot_;
  std::optional<std::string> text_;
};

class WebWindow {
public:
  WebWindow(GameState& game, Rnd& serves) : game_(game), serves_(serves) {
    PageOpen(ui::kFieldWidth, ui::kFieldHeight);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &OnKey);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, true, &OnKey);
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
    boxUp_ = true;
    PageShowBox(std::string(ui::kCaption).c_str(), std::string(text).c_str());
  }

  // No further events: no tick and no key reaches the game from here on.
  void EndProgram() {
    ending_ = true;
    timers_.Reset();
    Arm();
    if (!boxUp_) End();
  }

  void BoxDismissed() {
    boxUp_ = false;
    if (ending_) End();
  }

private:
  static std::int64_t Now() { return static_cast<std::int64_t>(emscripten_get_now()); }

  static EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* event, void* self) {
    auto& window = *static_cast<WebWindow*>(self);
    // The modal box takes the keys while it is up; after the end there is nothing to take them.
    if (window.boxUp_ || window.ending_) return EM_FALSE;
    const auto code = static_cast<std::uint16_t>(event->keyCode);
    const bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
    PageTraceKey(down, code);
    if (down) {
      KeyDown(window.game_, code);
    } else {
      KeyUp(window.game_, code); // may unload and show the window, or announce the winner
    }
    window.AfterEvent();
    // The game's keys are the page's alone: the arrows never scroll it.
    return std::find(std::begin(kGameKeys), std::end(kGameKeys), code) != std::end(kGameKeys);
  }

  static void OnTimeout(void* self) {
    auto& window = *static_cast<WebWindow*>(self);
    window.timeout_ = 0;
    // Each timer that is due ticks once, however late (a hidden tab's timers come late).
    while (auto timer = window.timers_.TakeDue(Now())) {
      window.Deliver(*timer);
      if (window.ending_) return;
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
    AfterEvent();
  }

  void AfterEvent() {
    if (!form_ || ending_) return;
    timers_.Sync(*form_, Now(), !PaddlesCanMove(game_, *form_));
    DrawIfChanged();
    Arm();
  }

  // One setTimeout, for the next tick that is due; none while nothing is.
  void Arm() {
    if (timeout_) emscripten_clear_timeout(timeout_);
    timeout_ = 0;
    const std::optional<std::int64_t> due = timers_.NextDue();
    if (!due || ending_) return;
    timeout_ = emscripten_set_timeout(
        &OnTimeout, static_cast<double>(std::max<std::int64_t>(0, *due - Now())), this);
  }

  // What the field shows, in whole pixels and texts: drawn again only when this changes.
  struct Seen {
    std::array<int, 6> Places;
    std::string Status, Score;
    friend bool operator==(const Seen&, const Seen&) = default;
  };

  void DrawIfChanged() {
    const auto shapes = ui::ShapesFromBottom(*form_);
    Seen now{{}, form_->Status.Text, form_->Score.Text};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      now.Places[2 * i] = ui::ToPixel(shapes[i]->Left);
      now.Places[2 * i + 1] = ui::ToPixel(shapes[i]->Top);
    }
    if (seen_ == now) return;
    PageFill(0, 0, ui::kFieldWidth, ui::kFieldHeight, Rgb(ui::kBackColor));
    for (const ui::Shape* shape : shapes)
      DrawShape(*shape);
    score_.Draw(form_->Score);
    status_.Draw(form_->Status);
    seen_ = std::move(now);
  }

  // The end: no timer and no key handler left, the last picture kept, and the page says so.
  void End() {
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true, nullptr);
    PageEnded();
  }

  GameState& game_;
  Rnd& serves_;
  std::optional<ui::Form1> form_;
  ui::TimerSchedule timers_;
  long timeout_ = 0;
  std::optional<Seen> seen_;
  LabelImage score_{0}, status_{1};
  bool boxUp_ = false;
  bool ending_ = false;
};

WebWindow* current = nullptr;

} // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void bopple_box_dismissed() {
  if (current) current->BoxDismissed();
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
