// The controllers XInput reads, as the players' pads (ui/pads.h).
//
// XInput is loaded when the game starts, from the system folder only: xinput1_4.dll (Windows 8
// and later), else xinput9_1_0.dll (Windows 7). Without either there are no pads and nothing
// else changes. A pad is known by its XInput user index, 0 to 3. XInput says nothing of its own
// when a pad comes: the window looks again when Windows tells it that a device came or went.
#pragma once

#include <vector>

#include "ui/pads.h"

namespace win32 {

class XInputPads {
public:
  // Loads XInput, if there is one.
  void Load();

  // Looks at the four user indices: pads newly there join, pads no longer there leave.
  std::vector<ui::PadKey> Look();

  // Reads the pads there are: what each pressed and released since the last poll (a pad that
  // no longer answers leaves), then the directions they hold pressed again.
  std::vector<ui::PadKey> Poll();

  // Whether a pad is connected: only then is there anything to poll.
  bool Any() const { return pads_.Any(); }

private:
  using GetState = unsigned long(__stdcall*)(unsigned long, void*);
  GetState getState_ = nullptr;
  ui::Pads pads_;
};

} // namespace win32
