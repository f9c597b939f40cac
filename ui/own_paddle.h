// The guest's own paddle in a match over the network, moved by its player's keys at once, a
// round trip before the host's picture can show it:
// - a unit each kPaddleEvery while exactly one way is held, between the walls, and never in a
//   goal pause, as the host's game moves it, in a phase that starts with play;
// - the host's picture stands for it when the guest holds nothing and the host has taken every
//   press and release that the guest sent (the picture says how many it had): a place that
//   differs then is the host's truth (a key lost with the link, a tick the guest missed); a
//   kick-off or a goal pause takes the host's place at once;
// - the rest of the picture is always the host's.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/raster.h"

namespace ui {

inline constexpr std::int64_t kPaddleEvery = 10; // ms between a paddle's steps, as PaddleMove's
inline constexpr int kOwnPaddle = 3;             // the guest's paddle's top in a Picture's places
inline constexpr int kPaddleTopMost = 160;       // its top at the bottom wall

class OwnPaddle {
public:
  // The host's picture came at `now`; `current` says whether the host had taken every press and
  // release that the guest sent.
  void Shown(const Picture& picture, bool current, std::int64_t now);

  // The player's way changed at `now`: -1 up, +1 down, 0 none (or both); `heard` says whether a
  // host that has the guest in hears it.
  void Held(int way, bool heard, std::int64_t now);

  // The steps due at `now`: whether the paddle moved.
  bool Step(std::int64_t now);

  // When the next step is due, if one is to come.
  std::optional<std::int64_t> NextStep() const;

  // The host's last picture with the guest's paddle where the guest shows it.
  std::optional<Picture> Showing() const;

  // Places the host's picture set right: by more than kFewUnits, and by any amount.
  static constexpr int kFewUnits = 2;
  int BigCorrections() const { return big_; }
  int Corrections() const { return corrections_; }

private:
  bool Playing() const { return host_ && host_->Status.empty(); }
  bool Moves() const;
  void Take(int top);

  std::optional<Picture> host_; // the host's last picture
  int top_ = 0;                 // the guest's paddle's top as the guest shows it
  int way_ = 0;
  bool heard_ = false;
  std::int64_t phase_ = 0; // a moment of the steps' phase
  std::optional<std::int64_t> next_;
  int corrections_ = 0, big_ = 0;
};

} // namespace ui
