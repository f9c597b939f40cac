#include "ui/options.h"

#include <algorithm>
#include <array>
#include <optional>

#ifndef BOPPLE_VERSION
#error "BOPPLE_VERSION: the build gives the program's version"
#endif

namespace ui {

namespace {

struct Named {
  std::string_view Name;
  Seat Side;
};
constexpr std::array<Named, 3> kSides{
    {{"left", Seat::Left}, {"right", Seat::Right}, {"both", Seat::Both}}};

struct NamedLevel {
  std::string_view Name;
  Level Is;
};
constexpr std::array<NamedLevel, 3> kLevels{
    {{"easy", Level::Easy}, {"normal", Level::Normal}, {"hard", Level::Hard}}};

std::optional<Seat> SideNamed(std::string_view name) {
  for (const Named& side : kSides) {
    if (side.Name == name) return side.Side;
  }
  return std::nullopt;
}

std::optional<Level> LevelNamed(std::string_view name) {
  for (const NamedLevel& level : kLevels) {
    if (level.Name == name) return level.Is;
  }
  return std::nullopt;
}

std::string_view NameOf(Seat side) {
  for (const Named& named : kSides) {
    if (named.Side == side) return named.Name;
  }
  return {};
}

std::string_view NameOf(Level level) {
  for (const NamedLevel& named : kLevels) {
    if (named.Is == level) return named.Name;
  }
  return {};
}

// "--name=value" or "--name" split at the first '='.
struct Argument {
  std::string_view Name;
  std::optional<std::string_view> Value;
};

Argument Split(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, equals), text.substr(equals + 1)};
}

CommandLine Refused(std::string error) {
  CommandLine line;
  line.What = CommandLine::Then::Refuse;
  line.Error = std::move(error);
  return line;
}

} // namespace

CommandLine ReadCommandLine(const std::vector<std::string_view>& args) {
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return {CommandLine::Then::Help, {}, {}};
    if (arg == "--version") return {CommandLine::Then::Version, {}, {}};
  }
  CommandLine line;
  bool levelGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view text = args[i];
    const Argument arg = Split(text);
    if (arg.Name == "--computer") {
      if (!arg.Value) {
        line.Chosen.Computer = Seat::Right;
        continue;
      }
      const std::optional<Seat> side = SideNamed(*arg.Value);
      if (!side) {
        return Refused("--computer takes left, right or both, not '" + std::string(*arg.Value) +
                       "'");
      }
      line.Chosen.Computer = *side;
    } else if (arg.Name == "--level") {
      std::optional<std::string_view> value = arg.Value;
      if (!value && i + 1 < args.size()) value = args[++i]; // --level hard
      if (!value) return Refused("--level needs a level: easy, normal or hard");
      const std::optional<Level> level = LevelNamed(*value);
      if (!level) {
        return Refused("--level takes easy, normal or hard, not '" + std::string(*value) + "'");
      }
      line.Chosen.Skill = *level;
      levelGiven = true;
    } else if (text.starts_with("-")) {
      return Refused("no such option: '" + std::string(text) + "'");
    } else {
      return Refused("the game takes no file or word, only options: '" + std::string(text) + "'");
    }
  }
  if (levelGiven && line.Chosen.Computer == Seat::None) {
    return Refused("--level says how the computer plays: give --computer too");
  }
  return line;
}

std::string SaidFor(const CommandLine& line) {
  switch (line.What) {
  case CommandLine::Then::Help: return HelpText();
  case CommandLine::Then::Version: return VersionText();
  case CommandLine::Then::Refuse:
    return "bopple: " + line.Error + "\nTry 'bopple --help' for what it takes.\n";
  case CommandLine::Then::Play: break;
  }
  return {};
}

int StatusFor(const CommandLine& line) { return line.What == CommandLine::Then::Refuse ? 2 : 0; }

std::string HelpText() {
  return "Usage: bopple [--computer[=SIDE]] [--level=LEVEL]\n"
         "Bopple, a ball-and-paddle game for two players: W and S move the left paddle, the\n"
         "Up and Down arrows the right one, and releasing Enter after a goal starts the next\n"
         "kick-off. The first to 9 goals wins.\n"
         "\n"
         "  --computer[=SIDE]  the computer plays SIDE: right (the arrow keys' paddle, when\n"
         "                     no side is given), left, or both, a match that plays itself;\n"
         "                     playing alone, your paddle answers W and S and the arrows\n"
         "  --level=LEVEL      how well the computer plays: easy, normal (when not given) or\n"
         "                     hard\n"
         "  --help             shows this and ends\n"
         "  --version          shows the game's version and ends\n";
}

std::string VersionText() { return std::string("Bopple ") + BOPPLE_VERSION + "\n"; }

bool PageAddress::Has(std::string_view word) const {
  return std::find(Others.begin(), Others.end(), word) != Others.end();
}

PageAddress ReadHash(std::string_view hash) {
  PageAddress address;
  if (hash.starts_with('#')) hash.remove_prefix(1);
  while (!hash.empty()) {
    const std::size_t amp = hash.find('&');
    const std::string_view word = hash.substr(0, amp);
    hash = amp == std::string_view::npos ? std::string_view{} : hash.substr(amp + 1);
    if (word.empty()) continue;
    const Argument arg = Split(word);
    if (arg.Name == "computer") {
      const std::optional<Seat> side = arg.Value ? SideNamed(*arg.Value) : Seat::Right;
      if (side) {
        address.Chosen.Computer = *side;
        continue;
      }
    } else if (arg.Name == "level" && arg.Value) {
      if (const std::optional<Level> level = LevelNamed(*arg.Value)) {
        address.Chosen.Skill = *level;
        continue;
      }
    }
    address.Others.emplace_back(word);
  }
  return address;
}

std::string HashOf(const PageAddress& address) {
  std::vector<std::string> words;
  if (address.Chosen.Computer == Seat::Right) {
    words.emplace_back("computer");
  } else if (address.Chosen.Computer != Seat::None) {
    words.push_back("computer=" + std::string(NameOf(address.Chosen.Computer)));
  }
  if (address.Chosen.Skill != Level::Normal) {
    words.push_back("level=" + std::string(NameOf(address.Chosen.Skill)));
  }
  words.insert(words.end(), address.Others.begin(), address.Others.end());
  std::string hash;
  for (const std::string& word : words)
    hash += (hash.empty() ? "#" : "&") + word;
  return hash;
}

} // namespace ui
