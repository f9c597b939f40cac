/*
 * Turns text from outside into settings and back: the command line, the page's hash and the join
 * form each have a reader here, and the hash, a host's address and its URL each have a writer. The
 * readers share small parsers that give nothing for text they do not accept, and each reader
 * decides what that means. The command line stops with a refusal, the hash keeps the word
 * untouched in Others, and the form puts a message in Error. Nothing is remembered between calls,
 * so the functions may be called in any order.
 */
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
// Read in both directions, by SideNamed and by NameOf, so a side is written just as it is read.
// Seat::None has no row, so no word chooses it.
constexpr std::array<Named, 3> kSides{
    {{"left", Seat::Left}, {"right", Seat::Right}, {"both", Seat::Both}}};

struct NamedLevel {
  std::string_view Name;
  Level Is;
};
// The refusals and HelpText spell these names out themselves, so a new row here needs new words
// there.
constexpr std::array<NamedLevel, 3> kLevels{
    {{"easy", Level::Easy}, {"normal", Level::Normal}, {"hard", Level::Hard}}};

// The match is exact: "left" is a side, while "Left" and "" are not.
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

// Empty for Seat::None, which has no row; HashOf tests for it before asking.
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
  // Both fields are views into the text that was split, so an Argument must not outlive that text.
  std::string_view Name;
  // Nothing when there is no '=', but an empty view when '=' comes last: "--level" and "--level="
  // are told apart by this.
  std::optional<std::string_view> Value;
};

Argument Split(std::string_view text) {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return {text, std::nullopt};
  // Later '=' signs stay in the value: "--a=b=c" gives "--a" and "b=c".
  return {text.substr(0, equals), text.substr(equals + 1)};
}

// Empty text needs its own test, because all_of is true for an empty range.
bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::size_t kPortDigitsMost = 5;
constexpr unsigned kPortMost = 65535;

std::optional<std::uint16_t> PortNamed(std::string_view text) {
  // The length is tested before any arithmetic, so the sum below is at most 99999 and cannot
  // overflow. Leading zeros count towards the length: "00080" is port 80, "000080" is refused.
  if (text.size() > kPortDigitsMost || !AllDigits(text)) return std::nullopt;
  unsigned port = 0;
  for (char c : text)
    port = port * 10 + static_cast<unsigned>(c - '0');
  // Five digits can still be too large: "70000" gets this far and is refused here. Past this test
  // the cast to 16 bits loses nothing.
  if (port == 0 || port > kPortMost) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

constexpr std::size_t kHostNameMost = 253; // the longest name the DNS carries
constexpr std::size_t kIpv6Most = 64;      // the longest spelling, with a zone's name

// An IPv4 address passes too, being digits and dots, so ReadHostAddress needs no separate case for
// it.
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > kHostNameMost) return false;
  if (text.front() == '-' || text.front() == '.') return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
  });
}

// Hex digits, colons and dots (an IPv4 tail), and after a '%' a zone's name: the resolver
// judges the rest.
bool IsIpv6(std::string_view text) {
  // Two colons are the fewest an IPv6 address can have, as in "::", and they keep "host:80" from
  // being taken for one.
  if (text.size() > kIpv6Most || std::count(text.begin(), text.end(), ':') < 2) return false;
  const std::size_t zone = text.find('%');
  // Without a '%', zone is npos and this takes the whole text.
  const std::string_view address = text.substr(0, zone);
  if (!std::all_of(address.begin(), address.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               c == ':' || c == '.';
      }))
    return false;
  if (zone == std::string_view::npos) return true;
  const std::string_view name = text.substr(zone + 1);
  // IsHostName lets dots through, so they are ruled out separately. "fe80::1%eth0" is accepted
  // with "eth0" as its zone.
  return !name.empty() && IsHostName(name) && name.find('.') == std::string_view::npos;
}

// Starts from a fresh CommandLine, so options read before the error do not reach the caller.
CommandLine Refused(std::string error) {
  CommandLine line;
  line.What = CommandLine::Then::Refuse;
  line.Error = std::move(error);
  return line;
}

} // namespace

// Tells three forms apart, by a leading bracket and then by the number of colons, and leaves the
// port's text in `port` for one check at the end. Without a port, Port keeps its default,
// kLinkPort. Code is left empty for the caller to fill in.
std::optional<Network> ReadHostAddress(std::string_view text) {
  Network host;
  host.Is = Network::Part::Guest;
  std::string_view port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // For "[::1]:80" close is 4, so the address is the 3 characters "::1" and the rest is ":80".
    const std::string_view address = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!IsIpv6(address)) return std::nullopt;
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
      // A colon with nothing after it has to be refused here, since an empty `port` means further
      // down that none was given.
      if (port.empty()) return std::nullopt;
    }
    host.Address = std::string(address);
  } else if (std::count(text.begin(), text.end(), ':') >= 2) {
    if (!IsIpv6(text)) return std::nullopt; // a bare IPv6 address: its last word is no port
    host.Address = std::string(text);
  } else {
    // At most one colon is left in this branch, so whatever follows it can only be the port.
    const std::size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    if (!IsHostName(name)) return std::nullopt;
    if (colon != std::string_view::npos) {
      port = text.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    host.Address = std::string(name);
  }
  if (!port.empty()) {
    const std::optional<std::uint16_t> number = PortNamed(port);
    if (!number) return std::nullopt;
    host.Port = *number;
  }
  return host;
}

bool IsJoinCode(std::string_view text) { return text.size() == kJoinCodeDigits && AllDigits(text); }

CommandLine ReadCommandLine(const std::vector<std::string_view>& args) {
  // A pass of its own, so that help is given even after a wrong argument or where a value was
  // expected, as in "--level --help". The whole word must match: "--help=x" falls through to the
  // refusals below.
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") return {CommandLine::Then::Help, {}, {}, {}};
    if (arg == "--version") return {CommandLine::Then::Version, {}, {}, {}};
  }
  CommandLine line;
  // Skill is Normal by default, so its value alone cannot show whether --level=normal was given.
  bool levelGiven = false;
  bool hosts = false;
  // The host and the code wait here, outside line.Link, until the whole line is read and the
  // clashes between options are ruled out.
  std::optional<Network> joins;
  std::optional<std::string_view> code;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view text = args[i];
    const Argument arg = Split(text);
    if (arg.Name == "--computer") {
      if (!arg.Value) {
        // The next word is not taken as the side, unlike with --level: in "--computer left" the
        // word "left" is refused on its own turn.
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
      // Moving `i` on keeps the loop from reading the value again as an argument. Whatever word
      // comes next is taken, so "--level --computer" is refused as a wrong level. "--level=" has a
      // value, though an empty one, and takes no further word.
      if (!value && i + 1 < args.size()) value = args[++i]; // --level hard
      if (!value) return Refused("--level needs a level: easy, normal or hard");
      const std::optional<Level> level = LevelNamed(*value);
      if (!level) {
        return Refused("--level takes easy, normal or hard, not '" + std::string(*value) + "'");
      }
      line.Chosen.Skill = *level;
      levelGiven = true;
    } else if (arg.Name == "--host") {
      hosts = true;
      // Set even when no port follows, so that in "--host=5000 --host" the later option wins and
      // the port is the default again.
      line.Link.Port = kLinkPort;
      if (!arg.Value) continue;
      const std::optional<std::uint16_t> port = PortNamed(*arg.Value);
      if (!port) {
        return Refused("--host takes a port from 1 to 65535, not '" + std::string(*arg.Value) +
                       "'");
      }
      line.Link.Port = *port;
    } else if (arg.Name == "--join") {
      if (!arg.Value || arg.Value->empty()) {
        return Refused("--join needs the host: --join=HOST or --join=HOST:PORT");
      }
      joins = ReadHostAddress(*arg.Value);
      if (!joins) {
        return Refused("--join takes HOST or HOST:PORT, an IPv6 address in [] before its port, "
                       "not '" +
                       std::string(*arg.Value) + "'");
      }
    } else if (arg.Name == "--code") {
      if (!arg.Value || !IsJoinCode(*arg.Value)) {
        return Refused("--code takes the host's join code, its 6 digits, not '" +
                       std::string(arg.Value.value_or("")) + "'");
      }
      code = arg.Value;
    } else if (text.starts_with("-")) {
      return Refused("no such option: '" + std::string(text) + "'");
    } else {
      return Refused("the game takes no file or word, only options: '" + std::string(text) + "'");
    }
  }
  // These checks wait for the end of the loop so that the order of the options does not matter:
  // "--level=hard --computer" is accepted.
  if (levelGiven && line.Chosen.Computer == Seat::None) {
    return Refused("--level says how the computer plays: give --computer too");
  }
  // Comes before the check for a code, so "--host --join=pc" is told of the clash and not of a
  // missing code.
  if (hosts && joins) return Refused("--host and --join: a game either hosts or joins");
  if (joins && !code) return Refused("--join needs the host's join code too: --code=NNNNNN");
  if (code && !joins) return Refused("--code is for --join: the host makes its own code");
  if ((hosts || joins) && line.Chosen.Computer != Seat::None) {
    return Refused("--computer plays here, not over the network: leave it out with --host or "
                   "--join");
  }
  if (hosts) line.Link.Is = Network::Part::Host;
  if (joins) {
    // Replaces the whole Link, Port included. Nothing of a host's is lost, as `hosts` and `joins`
    // cannot both be set by now. The code goes in afterwards, because the assignment would
    // overwrite it.
    line.Link = *joins;
    line.Link.Code = std::string(*code);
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

// ReadCommandLine accepts --host and --join in every build, so its result has to pass through here
// before it is acted on. Help, Version and an earlier refusal come back unchanged.
CommandLine WithoutNetwork(const CommandLine& line) {
  if (kNetworkPlay || line.What != CommandLine::Then::Play || line.Link.Is == Network::Part::None)
    return line;
  return Refused("playing over the network (--host, --join) is not in this build");
}

int StatusFor(const CommandLine& line) { return line.What == CommandLine::Then::Refuse ? 2 : 0; }

std::string HelpText() {
  std::string help = "Usage: bopple [--computer[=SIDE]] [--level=LEVEL]\n";
  if (kNetworkPlay) {
    help += "       bopple --host[=PORT]\n"
            "       bopple --join=HOST[:PORT] --code=CODE\n";
  }
  help += "Bopple, a ball-and-paddle game for two players: W and S move the left paddle, the\n"
          "Up and Down arrows the right one, and releasing Enter after a goal starts the next\n"
          "kick-off. The first to 9 goals wins.\n"
          "\n"
          "  --computer[=SIDE]  the computer plays SIDE: right (the arrow keys' paddle, when\n"
          "                     no side is given), left, or both, a match that plays itself;\n"
          "                     playing alone, your paddle answers W and S and the arrows\n"
          "  --level=LEVEL      how well the computer plays: easy, normal (when not given) or\n"
          "                     hard\n";
  if (kNetworkPlay) {
    // The port is written out in this text, while ReadCommandLine takes it from kLinkPort: a
    // change to the constant must be made here too.
    help += "  --host[=PORT]      hosts a match over the network, on PORT (47623 when not\n"
            "                     given): a friend on another computer joins with the address\n"
            "                     and the join code shown; you play the left paddle, with W\n"
            "                     and S\n"
            "  --join=HOST[:PORT] joins the match that HOST hosts (an IPv6 address in [] when a\n"
            "                     port follows), with --code=CODE, the 6 digits that the host\n"
            "                     shows; you play the right paddle, with W and S or the arrows\n";
  }
  help += "  --help             shows this and ends\n"
          "  --version          shows the game's version and ends\n";
  return help;
}

// The std::string comes first so that + joins text, as two string literals cannot be added.
std::string VersionText() { return std::string("Bopple ") + BOPPLE_VERSION + "\n"; }

// Compares whole words: "trace=1" does not count as "trace".
bool PageAddress::Has(std::string_view word) const {
  return std::find(Others.begin(), Others.end(), word) != Others.end();
}

// A word that is understood ends its turn with `continue`; any other, a known name with a bad
// value included, drops to the bottom of the loop and into Others. When an option is repeated, the
// last valid one counts.
PageAddress ReadHash(std::string_view hash) {
  PageAddress address;
  if (hash.starts_with('#')) hash.remove_prefix(1);
  while (!hash.empty()) {
    const std::size_t amp = hash.find('&');
    const std::string_view word = hash.substr(0, amp);
    // The last word needs its own case: npos + 1 wraps round to 0, so substr would give the same
    // text again and the loop would never end.
    hash = amp == std::string_view::npos ? std::string_view{} : hash.substr(amp + 1);
    // Empty words, as in "a&&b", are dropped and so are not written back by HashOf.
    if (word.empty()) continue;
    const Argument arg = Split(word);
    if (arg.Name == "computer") {
      // "computer" alone means the right side, while "computer=" has an empty value that names no
      // side and is kept in Others.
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
    } else if (arg.Name == "join" && arg.Value) {
      if (std::optional<Network> host = ReadHostAddress(*arg.Value)) {
        // The code may have come before the host, as in "code=012345&join=pc". It is carried over
        // first, since the next line replaces the whole Link.
        host->Code = std::move(address.Link.Code);
        address.Link = std::move(*host);
        continue;
      }
    } else if (arg.Name == "code" && arg.Value && IsJoinCode(*arg.Value)) {
      // Only the code is set: Link.Is stays None until a join word is read, so a code alone joins
      // nothing.
      address.Link.Code = std::string(*arg.Value);
      continue;
    }
    address.Others.emplace_back(word);
  }
  return address;
}

// Writes only what differs from the defaults, in a fixed order, so the words may come out in
// another order than they were read in.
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
  const Network& link = address.Link;
  if (link.Is == Network::Part::Guest) {
    words.push_back("join=" + HostAddressOf(link));
  }
  // Does not depend on Is, so a code that was read without a host is still written back.
  if (!link.Code.empty()) words.push_back("code=" + link.Code);
  words.insert(words.end(), address.Others.begin(), address.Others.end());
  std::string hash;
  // `hash` is empty only before the first word, which therefore gets the '#': "computer" and
  // "trace" become "#computer&trace".
  for (const std::string& word : words)
    hash += (hash.empty() ? "#" : "&") + word;
  return hash;
}

// Sets either Link or Error, not both. The host is checked first, so when both fields are wrong
// the message is about the host.
TypedJoin ReadJoinForm(std::string_view host, std::string_view code) {
  constexpr std::string_view kSpaces = " \t";
  const auto trimmed = [kSpaces](std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpaces);
    // Text of blanks alone has to leave here, because substr throws when it starts at npos.
    if (first == std::string_view::npos) return std::string_view{};
    // For "  pc " the first is 2 and the last 3, which gives a length of 2.
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
  };
  host = trimmed(host);
  code = trimmed(code);
  TypedJoin typed;
  if (host.empty()) {
    typed.Error = "Type the host's address: HOST:PORT";
    return typed;
  }
  std::optional<Network> link = ReadHostAddress(host);
  if (!link) {
    typed.Error = "Not a host's address: " + std::string(host);
    return typed;
  }
  if (!IsJoinCode(code)) {
    typed.Error = "The code is the host's " + std::to_string(kJoinCodeDigits) + " digits";
    return typed;
  }
  link->Code = std::string(code);
  typed.Link = std::move(link);
  return typed;
}

std::string HostAddressOf(const Network& link) {
  // A colon is enough to tell, since ReadHostAddress lets none into a name or an IPv4 address.
  const bool ipv6 = link.Address.find(':') != std::string::npos;
  std::string address = ipv6 ? "[" + link.Address + "]" : link.Address;
  // The port is written even when it is the default: "::1" with port 80 becomes "[::1]:80".
  return address + ":" + std::to_string(link.Port);
}

std::string LinkUrl(const Network& link) {
  std::string url = "ws://";
  // Of the characters ReadHostAddress lets into an address, '%' is the one that needs escaping:
  // "[fe80::1%eth0]:80" becomes "[fe80::1%25eth0]:80". The path is added after the loop and goes
  // in as it is.
  for (char c : HostAddressOf(link)) // a zone's % escaped, as in any URL
    url += c == '%' ? std::string("%25") : std::string(1, c);
  url += kLinkPath;
  return url;
}

} // namespace ui
