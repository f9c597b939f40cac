#include "ui/sdl/sdl_box.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/sdl/sdl_fonts.h"
#include "ui/sdl/video_driver.h"
#include "ui/sdl/wayland_scale.h"
#include "ui/sdl/x11_display.h"
#include "ui/wrap.h"

namespace sdl {
namespace {

// The look of a desktop's message box today: the text on white, the button in a grey band below,
// right-aligned, with the default button's blue frame.
constexpr int kTextMargin = 24;    // around the text
constexpr int kMaxTextWidth = 400; // wider text wraps
constexpr int kMinWidth = 220;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kBandPadding = 11; // above, below and right of the button
constexpr SDL_Color kTextColour{0, 0, 0, SDL_ALPHA_OPAQUE};
constexpr SDL_Color kTextBack{255, 255, 255, SDL_ALPHA_OPAQUE};
constexpr SDL_Color kBand{240, 240, 240, SDL_ALPHA_OPAQUE};
constexpr SDL_Color kButtonFace{225, 225, 225, SDL_ALPHA_OPAQUE};
constexpr SDL_Color kButtonPressed{204, 228, 247, SDL_ALPHA_OPAQUE};
constexpr SDL_Color kDefaultFrame{0, 120, 215, SDL_ALPHA_OPAQUE};

void SetColour(SDL_Renderer* renderer, SDL_Color colour) {
  SDL_SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a);
}

// The text wrapped at maxWidth, left-aligned on a transparent surface its own size; null on
// failure.
SDL_Surface* RenderText(TTF_Font* font, std::string_view text, int maxWidth) {
  const auto measure = [font](std::string_view piece) { return TextWidth(font, piece); };
  const std::vector<std::string> lines = ui::WrapAtSpaces(text, maxWidth, measure);
  int width = 1;
  for (const std::string& line : lines)
    width = std::max(width, std::min(measure(line), maxWidth));
  const int height = std::max(1, static_cast<int>(lines.size()) * TTF_FontHeight(font));
  return RenderLines(font, lines, kTextColour, width, height, false);
}

SDL_Texture* TextureOf(SDL_Renderer* renderer, SDL_Surface* surface, SDL_Rect& box) {
  if (!surface) return nullptr;
  box.w = surface->w;
  box.h = surface->h;
  SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
  SDL_FreeSurface(surface);
  if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  return texture;
}

bool IsDismissKey(SDL_Keycode key) {
  return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE;
}

} // namespace

MessageBox::MessageBox(SDL_Window* parent, TTF_Font* font, std::string_view title,
                       std::string_view text, int scale)
    : scale_(scale) {
  // The text's size sets the box's; the window is made hidden, sized and marked as a dialog
  // before it is mapped, so that the window manager places and decorates it as one.
  SDL_Surface* lines = RenderText(font, text, kMaxTextWidth);
  if (!lines) return;
  const int textWidth = lines->w;
  const int textHeight = lines->h;
  const int bandHeight = kButtonHeight + 2 * kBandPadding;
  const int width =
      std::max({kMinWidth, textWidth + 2 * kTextMargin, kButtonWidth + 2 * kBandPadding});
  const int height = textHeight + 2 * kTextMargin + bandHeight;

  // Centred on the parent where the program places its windows; elsewhere the compositor
  // places a dialog, usually over its parent.
  int x = WindowPlace();
  int y = x;
  if (parent && x == SDL_WINDOWPOS_CENTERED) {
    int px = 0, py = 0, pw = 0, ph = 0;
    SDL_GetWindowPosition(parent, &px, &py);
    SDL_GetWindowSize(parent, &pw, &ph);
    x = px + (pw - width * scale) / 2;
    y = py + (ph - height * scale) / 2;
  }
  width_ = width;
  height_ = height;
  window_ = SDL_CreateWindow(std::string(title).c_str(), x, y, width * scale, height * scale,
                             SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR | WindowFlags());
  if (!window_) {
    SDL_FreeSurface(lines);
    return;
  }
  renderer_ = CreateRenderer(window_);
  if (!renderer_) {
    SDL_FreeSurface(lines);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return;
  }
  fit_ = WindowFit(width * scale);
  Refit();
  text_ = TextureOf(renderer_, lines, textBox_);
  textBox_.x = kTextMargin;
  textBox_.y = kTextMargin;
  button_ = {width - kBandPadding - kButtonWidth, height - kBandPadding - kButtonHeight,
             kButtonWidth, kButtonHeight};
  ok_ = TextureOf(renderer_, RenderText(font, "OK", kButtonWidth), okBox_);
  okBox_.x = button_.x + (button_.w - okBox_.w) / 2;
  okBox_.y = button_.y + (button_.h - okBox_.h) / 2;

  if (parent) SDL_SetWindowModalFor(window_, parent); // its transient: kept above the game
  MarkAsModalDialog(window_); // X11 only: a Wayland compositor knows a dialog by its parent
  SDL_ShowWindow(window_);
  Draw();
  SDL_RaiseWindow(window_);
  SDL_SetWindowInputFocus(window_);
}

MessageBox::~MessageBox() {
  if (text_) SDL_DestroyTexture(text_);
  if (ok_) SDL_DestroyTexture(ok_);
  fit_ = WindowFit(); // its hold on the surface, before the surface goes
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void MessageBox::FollowScale() {
  if (!window_ || !fit_.ScaleChanged()) return;
  Refit();
  Draw();
}

bool MessageBox::Handle(const SDL_Event& event) {
  const Uint32 id = SDL_GetWindowID(window_);
  switch (event.type) {
  case SDL_KEYDOWN:
    if (!event.key.repeat && IsDismissKey(event.key.keysym.sym)) pressedKey_ = event.key.keysym.sym;
    return true;
  case SDL_KEYUP:
    if (pressedKey_ != SDLK_UNKNOWN && event.key.keysym.sym == pressedKey_) dismissed_ = true;
    return true;
  case SDL_MOUSEBUTTONDOWN:
    if (event.button.windowID != id) return false;
    if (event.button.button == SDL_BUTTON_LEFT && OnButton(event.button.x, event.button.y)) {
      buttonPressed_ = true;
      Draw();
    }
    return true;
  case SDL_MOUSEBUTTONUP:
    if (event.button.windowID != id) return false;
    if (event.button.button == SDL_BUTTON_LEFT && buttonPressed_) {
      buttonPressed_ = false;
      if (OnButton(event.button.x, event.button.y))
        dismissed_ = true;
      else
        Draw();
    }
    return true;
  case SDL_WINDOWEVENT:
    if (event.window.windowID != id) return false;
    if (event.window.event == SDL_WINDOWEVENT_CLOSE) dismissed_ = true;
    if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
        event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
      Refit();
    if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
        event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
      Draw();
    return true;
  default: return false;
  }
}

// As the game's window does: at a new scale, the size that the box fills at its new unit.
void MessageBox::Refit() {
  const int unit = fit_.Refit(window_, renderer_, width_ * scale_, height_ * scale_);
  if (!unit) return;
  pixelsPerUnit_ = unit;
  const auto drawn = static_cast<float>(scale_ * pixelsPerUnit_);
  SDL_RenderSetScale(renderer_, drawn, drawn);
}

bool MessageBox::OnButton(int x, int y) const {
  const SDL_Point pixel = fit_.ToPixels(x, y);
  const SDL_Point point{pixel.x / (scale_ * pixelsPerUnit_), pixel.y / (scale_ * pixelsPerUnit_)};
  return SDL_PointInRect(&point, &button_);
}

void MessageBox::Draw() {
  const SDL_Rect band{0, button_.y - kBandPadding, width_, height_ - (button_.y - kBandPadding)};
  SetColour(renderer_, kTextBack);
  SDL_RenderClear(renderer_);
  SetColour(renderer_, kBand);
  SDL_RenderFillRect(renderer_, &band);
  if (text_) SDL_RenderCopy(renderer_, text_, nullptr, &textBox_);

  SetColour(renderer_, buttonPressed_ ? kButtonPressed : kButtonFace);
  SDL_RenderFillRect(renderer_, &button_);
  SetColour(renderer_, kDefaultFrame); // the one button is the default one
  SDL_RenderDrawRect(renderer_, &button_);
  if (ok_) SDL_RenderCopy(renderer_, ok_, nullptr, &okBox_);
  SDL_RenderPresent(renderer_);
}

} // namespace sdl
