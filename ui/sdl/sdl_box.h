// The winner's box of the game's own: a dialog window run on the game's loop, so that while it is
// up the game's window keeps answering the window manager's pings and close button, the pads are
// read (a pad's A dismisses it) and the computer playing both sides can dismiss it. SDL's own
// message box blocks the loop; it also needs the X server's core fonts, which a fresh system may
// not have, paints the wrong colours on an X screen that is not 24-bit TrueColor, is a separate
// application (zenity) on Wayland, and does not exist on KMSDRM.
#pragma once

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <string>
#include <string_view>
#include <utility>

#include "ui/sdl/window_fit.h"

namespace sdl {

// A dialog window: `title` in the caption the window manager gives it, `text` in `font`, black on
// white, and one OK button in a grey band below. Modal for `parent`: centred on it (where the
// compositor does not place it), kept above it as its transient, and given the keyboard. Enter
// or Escape (pressed and released), a click on OK and the close button all dismiss it. Drawn
// `scale` times larger, in whole pixels, on a scaled X11 desktop, and where the renderer has
// more pixels than the window has units (a scaled Wayland output), at as many whole pixels a
// unit as the scale holds, the window sized to fit (ui::FitToScale).
class MessageBox {
public:
  // Shows the box; `Failed()` tells when the window system could not.
  MessageBox(SDL_Window* parent, TTF_Font* font, std::string_view title, std::string_view text,
             int scale);
  MessageBox(const MessageBox&) = delete;
  MessageBox& operator=(const MessageBox&) = delete;
  ~MessageBox();

  bool Failed() const { return !window_; }
  bool Dismissed() const { return dismissed_; }

  // The program dismisses the box, as OK would.
  void Dismiss() { dismissed_ = true; }

  // Takes the event if it is the box's: every key event (a modal box has the keyboard, whichever
  // window the server sent it to), and the box's own mouse and window events. Returns false for
  // anything else, which the caller handles as ever.
  bool Handle(const SDL_Event& event);

  // Where the game scales its Wayland windows itself: refits and draws the box again if the
  // compositor has told it a new scale, which comes with no SDL event.
  void FollowScale();

private:
  void Draw();
  void Refit();
  bool OnButton(int x, int y) const;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* text_ = nullptr;
  SDL_Texture* ok_ = nullptr;
  SDL_Rect textBox_{};
  SDL_Rect okBox_{};
  SDL_Rect button_{};
  int width_ = 0, height_ = 0; // in the box's own units, before scaling
  int scale_ = 1;              // the X11 desktop's
  int pixelsPerUnit_ = 1;      // the scale's whole part on Wayland, 1 on X11
  WindowFit fit_;
  SDL_Keycode pressedKey_ = SDLK_UNKNOWN; // Enter or Escape, down since the box came up
  bool buttonPressed_ = false;            // a click that began on OK
  bool dismissed_ = false;
};

} // namespace sdl
