#include "ui/sdl/sdl_fonts.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <strings.h>

namespace sdl {
namespace {

constexpr int kDpi = 96;
constexpr double kBitmapPixels = 16; // Fixedsys' cell is 8 x 15; the nearest common strike is 16
constexpr int kBoldWeight = 700;

struct FontFile {
  std::string Path;
  int Index = 0;   // face within the file
  int Strike = -1; // for a bitmap face: which of its fixed sizes; -1 for a scalable face
  bool Bold = false;
};

// fontconfig always answers with its best match; `family` null accepts whatever it offers.
std::optional<FontFile> Match(const char* request, const char* family, bool bold) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request));
  if (!pattern) return std::nullopt;
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;

  std::optional<FontFile> found;
  FcChar8* matchedFamily = nullptr;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      (!family || strcasecmp(reinterpret_cast<const char*>(matchedFamily), family) == 0)) {
    FontFile font;
    font.Path = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &font.Index);
    int weight = FC_WEIGHT_REGULAR;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    font.Bold = weight >= FC_WEIGHT_BOLD;
    double best = 0;
    // The match carries the size asked for; the file itself tells its fixed sizes, in the
    // order in which SDL2_ttf numbers its strikes.
    int faces = 0;
    if (FcPattern* own = FcFreeTypeQuery(file, font.Index, nullptr, &faces)) {
      FcBool scalable = FcTrue;
      FcPatternGetBool(own, FC_SCALABLE, 0, &scalable);
      double size = 0;
      for (int i = 0;
           !scalable && FcPatternGetDouble(own, FC_PIXEL_SIZE, i, &size) == FcResultMatch; ++i) {
        if (font.Strike < 0 || std::fabs(size - kBitmapPixels) < std::fabs(best - kBitmapPixels)) {
          font.Strike = i;
          best = size;
        }
      }
      if (!scalable && font.Strike < 0) font.Strike = 0;
      FcPatternDestroy(own);
    }
    found = font;
  }
  FcPatternDestroy(match);
  return found;
}

// The face for `font`; null, with SDL's error set, when none can be opened.
TTF_Font* OpenLabelFont(const ui::Font& font) {
  const bool bold = font.Weight >= kBoldWeight;
  const std::string own(font.Name);
  const std::optional<FontFile> file = [&] {
    if (auto f = Match(own.c_str(), own.c_str(), bold)) return f;
    if (auto f = Match("Terminus", "Terminus", bold)) return f;
    return Match("monospace", nullptr, bold);
  }();
  if (!file) {
    SDL_SetError("no monospace font found (Debian: fonts-terminus-otb)");
    return nullptr;
  }
  TTF_Font* face =
      file->Strike >= 0
          ? TTF_OpenFontIndex(file->Path.c_str(), file->Strike, file->Index)
          : TTF_OpenFontIndexDPI(file->Path.c_str(), font.Points, file->Index, kDpi, kDpi);
  if (face && bold && !file->Bold) TTF_SetFontStyle(face, TTF_STYLE_BOLD);
  return face;
}

} // namespace

LabelFonts OpenLabelFonts() {
  LabelFonts fonts;
  if (TTF_Init() != 0) {
    fonts.Error = std::string("cannot load fonts: ") + SDL_GetError();
    return fonts;
  }
  fonts.Status = OpenLabelFont(ui::Layout().Status.TextFont);
  fonts.Score = OpenLabelFont(ui::Layout().Score.TextFont);
  // SDL keeps its error per thread: carry it to the caller's.
  if (!fonts.Status || !fonts.Score)
    fonts.Error = std::string("cannot load the labels' font: ") + SDL_GetError();
  return fonts;
}

int TextWidth(TTF_Font* font, std::string_view text) {
  int width = 0;
  TTF_SizeUTF8(font, std::string(text).c_str(), &width, nullptr);
  return width;
}

SDL_Surface* RenderLines(TTF_Font* font, const std::vector<std::string>& lines, SDL_Color colour,
                         int width, int height, bool centred) {
  SDL_Surface* canvas =
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!canvas) return nullptr;
  const int lineHeight = TTF_FontHeight(font);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue; // SDL_ttf renders no empty text
    SDL_Surface* line = TTF_RenderUTF8_Blended(font, lines[i].c_str(), colour);
    if (!line) {
      SDL_FreeSurface(canvas);
      return nullptr;
    }
    SDL_SetSurfaceBlendMode(line, SDL_BLENDMODE_NONE);
    SDL_Rect at{centred ? (width - line->w) / 2 : 0, static_cast<int>(i) * lineHeight, line->w,
                line->h};
    SDL_BlitSurface(line, nullptr, canvas, &at);
    SDL_FreeSurface(line);
  }
  return canvas;
}

} // namespace sdl
