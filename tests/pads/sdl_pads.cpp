// The pad driver: the real SDL window played with SDL's virtual controllers, which go through
// the same GameController code as a plugged-in pad. Each check prints a line; the first that
// fails ends the run with status 1. The last check dismisses the winner's box with a pad's A,
// which ends the program with status 0 after the line "box dismissed".
//
// Positions, not times, are judged: a paddle moves one unit per tick at most, so over any
// stretch of wall time it moves no more than one unit per 10 ms of it.
//
// Usage: bopple_sdl_pads            the whole play
//        bopple_sdl_pads guid       prints the SDL GUID of a virtual pad named kRemapped
//        bopple_sdl_pads remapped GUID   the window open: SDL holds the player's mapping for that
//                                   GUID, which swaps the D-pad's up and down. (SDL 2.26 plays a
//                                   virtual pad by a mapping of its own whatever the database
//                                   says, so the mapping is read back, not played.)
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "game/game.h"
#include "ui/form1.h"
#include "ui/sdl/sdl_window.h"

namespace {

constexpr std::int64_t kBoundMs = 10000; // how long a condition may take on a loaded machine
constexpr std::int64_t kSliceMs = 5;
constexpr std::int64_t kTickMs = 10;   // PaddleMove's interval: one unit per tick
constexpr std::int64_t kWatchMs = 150; // a stretch over which a held paddle moves
constexpr float kMeasure = 20;         // units a paddle is watched moving
constexpr Sint16 kFullTravel = 32767;
constexpr char kRemapped[] = "remapped pad";

GameState game;
bool released = false; // A released on the winner's box

[[noreturn]] void Fail(const std::string& what) {
  std::printf("FAIL %s\n", what.c_str());
  std::fflush(stdout);
  std::_Exit(EXIT_FAILURE);
}

void Check(bool ok, const std::string& what) {
  if (!ok) Fail(what);
  std::printf("ok %s\n", what.c_str());
  std::fflush(stdout);
}

std::int64_t Now() { return static_cast<std::int64_t>(SDL_GetTicks64()); }

// Runs the window until `done`, within kBoundMs.
bool Until(const std::function<bool()>& done) {
  const std::int64_t until = Now() + kBoundMs;
  while (!done()) {
    if (Now() > until) return false;
    sdl::RunFor(kSliceMs);
  }
  return true;
}

// Runs the window until the pads have been read twice more: once for a state set before, and
// once more so that the ticks it changes are under way.
void Read() {
  const int polls = sdl::PadPolls() + 2;
  if (!Until([polls] { return sdl::PadPolls() >= polls; })) Fail("the pads are never read");
}

const ui::Form1& Form() {
  if (!Until([] { return sdl::Shown() != nullptr; })) Fail("no window");
  return *sdl::Shown();
}
float Right() { return Form().Paddle[1].Top; }

// The ball held still, so that no goal interrupts the paddles' measures.
void HoldTheBall() {
  game.StepX = 0;
  game.StepY = 0;
}

class VirtualPad {
public:
  explicit VirtualPad(const char* name, Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.name = name;
    desc.userdata = this;
    desc.Update = [](void* self) { static_cast<VirtualPad*>(self)->Updating(); };
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) Fail(std::string("no virtual pad: ") + SDL_GetError());
    joystick_ = SDL_JoystickOpen(index);
    if (!joystick_) Fail(std::string("cannot open the virtual pad: ") + SDL_GetError());
    if (!SDL_IsGameController(index)) Fail("the virtual pad is no game controller");
    id_ = SDL_JoystickInstanceID(joystick_);
  }

  void Button(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
  }
  void Stick(double y) {
    SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY,
                               static_cast<Sint16>(y * kFullTravel));
  }
  void Unplug() {
    SDL_JoystickClose(joystick_);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    }
  }

  // From now on, the pad presses and releases A as soon as the game's own winner's box is up.
  void DismissTheBox() { dismissing_ = true; }

private:
  // SDL asks the pad for its state on every pass of its event loop, inside the box's too.
  void Updating() {
    if (!dismissing_ || !sdl::BoxUp()) return;
    if (pressedAt_ < 0) {
      Button(SDL_CONTROLLER_BUTTON_A, true);
      pressedAt_ = sdl::PadPolls();
    } else if (sdl::PadPolls() > pressedAt_ + 1) {
      Button(SDL_CONTROLLER_BUTTON_A, false);
      released = true;
    }
  }

  SDL_Joystick* joystick_ = nullptr;
  SDL_JoystickID id_ = -1;
  bool dismissing_ = false;
  int pressedAt_ = -1;
};

// The keyboard, as SDL reports it.
void Type(SDL_Keycode sym, SDL_Scancode scancode, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = sym;
  event.key.keysym.scancode = scancode;
  SDL_PushEvent(&event);
}

// A held paddle moves `units` (or further) within the bound, never faster than one unit per
// tick, and the other paddle stays put.
void CheckMoves(int paddle, float units, const std::string& what) {
  const auto top = [paddle] { return Form().Paddle[paddle].Top; };
  const float other = Form().Paddle[1 - paddle].Top;
  const float from = top();
  const std::int64_t start = Now();
  // Reached or passed: a loaded machine may run a few late ticks within one slice.
  const bool moved =
      Until([&] { return units > 0 ? top() >= from + units : top() <= from + units; });
  const std::int64_t took = Now() - start;
  Check(moved, what + ": moves " + std::to_string(static_cast<int>(units)) + " units");
  Check(took >= (static_cast<std::int64_t>(std::abs(units)) - 1) * kTickMs,
        what + ": no faster than one unit a tick (" + std::to_string(took) + " ms)");
  Check(Form().Paddle[1 - paddle].Top == other, what + ": the other paddle stays put");
}

void CheckMoving(int paddle, const std::string& what) {
  Read();
  const float from = Form().Paddle[paddle].Top;
  sdl::RunFor(kWatchMs);
  Check(Form().Paddle[paddle].Top != from, what);
}

void CheckStill(int paddle, const std::string& what) {
  Read();
  const float from = Form().Paddle[paddle].Top;
  sdl::RunFor(kWatchMs);
  Check(Form().Paddle[paddle].Top == from, what);
}

} // namespace

int Guid() {
  if (SDL_Init(SDL_INIT_JOYSTICK) != 0) Fail(SDL_GetError());
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = kRemapped;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  std::printf("%s\n", guid);
  return EXIT_SUCCESS;
}

int Remapped(const char* guid) {
  Rnd serves;
  sdl::Open(game, serves);
  std::string held;
  for (int i = 0; i < SDL_GameControllerNumMappings(); ++i) {
    char* mapping = SDL_GameControllerMappingForIndex(i);
    if (mapping && std::string(mapping).find(kRemapped) != std::string::npos) held = mapping;
    SDL_free(mapping);
  }
  Check(held.find(",dpup:b12,dpdown:b11,") != std::string::npos,
        "the player's mapping is SDL's for " + std::string(guid) + ": " + held);
  return EXIT_SUCCESS;
}

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "guid") return Guid();
  if (mode == "remapped" && argc > 2) return Remapped(argv[2]);
  Rnd serves;
  sdl::Open(game, serves);
  HoldTheBall();

  VirtualPad first("first pad");
  VirtualPad second("second pad");
  Read();

  // Each pad plays its own paddle.
  first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  CheckMoves(0, kMeasure, "the first pad's D-pad down");
  first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  CheckStill(0, "the first pad let go: the left paddle stops");
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  CheckMoves(1, -kMeasure, "the second pad's D-pad up");
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  CheckStill(1, "the second pad let go: the right paddle stops");

  // The stick, with hysteresis.
  first.Stick(-0.45);
  CheckStill(0, "the stick under half its travel holds nothing");
  first.Stick(-0.7);
  CheckMoves(0, -kMeasure, "the first pad's stick up");
  first.Stick(-0.45);
  CheckMoving(0, "the stick back under half, above the let-go mark: still held");
  first.Stick(-0.3);
  CheckStill(0, "the stick under the let-go mark: the paddle stops");
  first.Stick(0);

  // Two pads and the keyboard: a player's key and pad are one input.
  Type(SDLK_s, SDL_SCANCODE_S, true);
  first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  second.Stick(-1);
  Read();
  first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  CheckMoving(0, "the pad let go of S, the keyboard holds it: the left paddle moves on");
  CheckMoving(1, "meanwhile the second pad's stick moves the right paddle");
  first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  Read();
  Type(SDLK_s, SDL_SCANCODE_S, false);
  first.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  CheckStill(0, "both let go: the left paddle stops");
  Type(SDLK_DOWN, SDL_SCANCODE_DOWN, true); // with Up still on the stick: both, nothing
  CheckStill(1, "Down on the keyboard against Up on the stick: the right paddle stops");
  second.Stick(0);
  CheckMoving(1, "the stick let go: the keyboard's Down moves the right paddle");
  Type(SDLK_DOWN, SDL_SCANCODE_DOWN, false);
  CheckStill(1, "Down released: the right paddle stops");

  // Unplugged while holding a direction; a new pad takes the free player.
  first.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  CheckMoving(0, "the first pad holds Up");
  first.Unplug();
  CheckStill(0, "the first pad unplugged: the left paddle stops");
  VirtualPad third("third pad");
  third.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  CheckMoves(0, kMeasure, "a pad plugged in during play plays the free left paddle");
  third.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  CheckStill(0, "the third pad let go");

  // Steam's virtual pad beside the controllers it stands for: only it plays.
  VirtualPad steam("Steam Virtual Gamepad", 0x28de, 0x11ff);
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  CheckStill(1, "beside Steam's pad the second pad is set aside");
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  steam.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
  CheckMoving(0, "Steam's pad plays the left paddle");
  steam.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
  CheckStill(0, "Steam's pad let go");
  steam.Unplug();
  Read(); // the second and third pads play again: the second (which came first) the left paddle

  // A goal: the ball let go towards the right, the right paddle out of its way at the top.
  Type(SDLK_UP, SDL_SCANCODE_UP, true);
  Check(Until([] { return Right() == 0; }), "the right paddle lifted to the top");
  Type(SDLK_UP, SDL_SCANCODE_UP, false);
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true); // held across the goal
  game.StepX = 1;
  Check(Until([] { return game.GoalPending; }), "a goal");
  CheckStill(0, "in the goal pause the held D-pad moves nothing");
  second.Button(SDL_CONTROLLER_BUTTON_A, true);
  Read();
  Check(game.GoalPending, "A pressed: the pause goes on");
  second.Button(SDL_CONTROLLER_BUTTON_A, false);
  Check(Until([] { return !game.GoalPending; }), "A released: the next kick-off");
  HoldTheBall();
  CheckMoving(0, "the D-pad held across the goal moves the paddle again after the kick-off");
  second.Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);

  // The winning goal, and A dismisses the winner's box.
  game.Goals = {kWinningGoals - 1, 0};
  Type(SDLK_UP, SDL_SCANCODE_UP, true);
  Check(Until([] { return Right() == 0; }), "the right paddle lifted again");
  game.StepX = 1;
  Check(Until([] { return game.GoalPending; }), "the ninth goal");
  std::atexit([] { std::printf(released ? "box dismissed by A\n" : "ended without A\n"); });
  second.DismissTheBox();
  second.Button(SDL_CONTROLLER_BUTTON_A, true);
  Read();
  second.Button(SDL_CONTROLLER_BUTTON_A, false);
  Until([] { return false; });
  Fail("the winner's box was never dismissed");
}
