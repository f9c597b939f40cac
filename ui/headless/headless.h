// The headless window: Form1 with no window at all, for tests, property runs and benchmarks.
//
// Provides: the window operations of ui/window.h (Unload, Show, Announce, EndProgram), timers
// driven by a clock that the caller advances (ui/timers.h; ticks due at the same moment run
// PaddleMove first), keys fed as virtual-key codes, and a record of every operation a real
// window would have shown. Needs: nothing beyond the game.
//
// A HeadlessWindow is one run of the program: constructing it starts the program with a fresh
// GameState and serve generator and shows Form1. One exists at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "ui/form1.h"
#include "ui/timers.h"

namespace headless {

struct Entry {
  enum class Kind { Created, Unloaded, MessageBox, Ended };
  Kind What;
  std::string Text;  // the message box's text
  std::string Title; // the message box's title
  friend bool operator==(const Entry&, const Entry&) = default;
};

// Whether the window sleeps through PaddleMove ticks that could change nothing, as the real
// windows do, or delivers every tick: the second is the plain reading of the timer rule, kept
// to show that sleeping changes nothing.
enum class Sleep { ThroughIdleTicks, Never };

class HeadlessWindow {
public:
  explicit HeadlessWindow(Sleep sleep = Sleep::ThroughIdleTicks);
  ~HeadlessWindow();
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  // The clock runs `ms` forward; every tick due on the way is delivered at its moment.
  void Advance(std::int64_t ms);
  // The clock jumps `ms` forward as if the program had been held up: then every overdue timer
  // ticks once.
  void Stall(std::int64_t ms);

  // The clock moves `ms` forward with nothing delivered, as when a real window's timer fires
  // late and a key comes first: what fell due meanwhile ticks at the next Stall or Advance.
  void Lag(std::int64_t ms) { now_ += ms; }

  // Called after every tick delivered, with its timer: for comparing a run tick by tick.
  void OnTick(std::function<void(ui::TimerId)> observer) { onTick_ = std::move(observer); }

  void Press(std::uint16_t keyCode);
  void Release(std::uint16_t keyCode);

  std::int64_t Now() const { return now_; }
  GameState& Game() { return game_; }
  bool Loaded() const { return form_.has_value(); }
  ui::Form1& Form(); // the loaded window's controls
  bool Ended() const { return ended_; }
  const std::vector<Entry>& Record() const { return record_; }
  int Count(Entry::Kind kind) const;
  int Ticks() const { return ticks_; } // timer ticks delivered: the wake-ups a window needed

  // The window operations, as ui/window.h declares them.
  void Unload();
  void Show();
  void Announce(std::string_view text);
  void EndProgram();

private:
  void Deliver(ui::TimerId timer);
  void AfterEvent();
  void SyncTimers();

  Sleep sleep_;
  int ticks_ = 0;
  GameState game_;
  Rnd serves_;
  std::optional<ui::Form1> form_;
  ui::TimerSchedule timers_;
  std::int64_t now_ = 0;
  bool ended_ = false;
  std::vector<Entry> record_;
  std::function<void(ui::TimerId)> onTick_;
};

} // namespace headless
