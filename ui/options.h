// What a player may choose when starting the game: nothing, a computer opponent on one side or
// both, at a level, or a match over the network (ui/link.h), hosted here or joined from here.
// With nothing chosen the game is two players at one device, as it has always been.
//
// Two ways in, read here for every build: the desktop program's command line (bopple --computer,
// --computer=left|right|both, --level=easy|normal|hard, --host[=PORT], --join=HOST[:PORT]
// --code=NNNNNN, --help, --version), and the page's address hash (#computer,
// #computer=right&level=hard, #join=HOST:PORT&code=NNNNNN), whose one grammar of &-separated
// words also carries the page's own words (trace) and any that a later version adds. A page can
// join but not host: a browser cannot listen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/link.h"
#include "ui/opponent.h"

namespace ui {

// Which paddles the computer plays.
enum class Seat : std::uint8_t { None, Left, Right, Both };

// A match over the network: this device hosts it, listening on Port, or joins the host at
// Address and Port with the host's join code.
struct Network {
  enum class Part : std::uint8_t { None, Host, Guest } Is = Part::None;
  std::uint16_t Port = kLinkPort;
  std::string Address; // Guest: the host's name, IPv4 address or IPv6 address (no brackets)
  std::string Code;    // Guest: the join code's digits; on the page, empty until typed
  friend bool operator==(const Network&, const Network&) = default;
};

struct Options {
  Seat Computer = Seat::None;
  Level Skill = Level::Normal;
  friend bool operator==(const Options&, const Options&) = default;
};

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT", and a bare IPv6 address, which has no port, as
// a guest names its host: a host with Guest's Address and Port, or nothing when it is none of
// those. A name is letters, digits, dots and hyphens; a port is 1 to 65535.
std::optional<Network> ReadHostAddress(std::string_view text);

// A join code as typed: kJoinCodeDigits digits and nothing else.
bool IsJoinCode(std::string_view text);

// The command line read: play with the options, or say something and end.
struct CommandLine {
  enum class Then : std::uint8_t {
    Play,    // open the window with Chosen
    Help,    // show HelpText() and end with status 0
    Version, // show VersionText() and end with status 0
    Refuse,  // show Error (and the hint to --help) and end with status 2
  } What = Then::Play;
  Options Chosen;
  Network Link;      // hosting or joining a match over the network
  std::string Error; // for Refuse: what was wrong, in one line
};

// Reads the arguments that follow the program's name. The first of --help and --version wins
// over anything else, a wrong argument included; a later option overrides an earlier one of the
// same kind. Refused, as they would choose nothing or two things at once: --level without
// --computer, --join without --code and --code without --join, --host with --join, and
// --computer with either (a match over the network has a person at each end).
CommandLine ReadCommandLine(const std::vector<std::string_view>& args);

// Whether this build's window plays over the network (--host, --join): the desktop windows (SDL,
// Win32) do. The page, whose address has its own way to join, refuses those options
// (WithoutNetwork), and --help leaves them out.
#ifdef BOPPLE_NETWORK
inline constexpr bool kNetworkPlay = true;
#else
inline constexpr bool kNetworkPlay = false;
#endif

// `line`, or, in a build whose window does not play over the network, its refusal where it chose
// a match over the network: a game that ignored the choice would seem to play over it.
CommandLine WithoutNetwork(const CommandLine& line);

// What the program says for `line` when it is not to play: --help's or --version's text, or
// the error with a pointer to --help; and the status it then ends with, 0 or 2.
std::string SaidFor(const CommandLine& line);
int StatusFor(const CommandLine& line);

// What --help says: how to start the game and what each option does.
std::string HelpText();

// What --version says.
std::string VersionText();

// The page's address hash, "#..." or empty: the options it names, and every other word kept as
// it stands, so that writing it back changes only the options. A word the page does not know,
// or a value it does not know, is left alone and chooses nothing. "join=HOST:PORT" names the
// host that the page is to join as a guest, with the code from "code=NNNNNN" or, without one, a
// code still to be typed in the page's join form.
struct PageAddress {
  Options Chosen;
  Network Link;                    // a guest's host (the page cannot host), and any code
  std::vector<std::string> Others; // the other words, in their order (trace, ...)
  bool Has(std::string_view word) const;
};
PageAddress ReadHash(std::string_view hash);

// The hash for `address`: its options first ("computer" alone for the right paddle, "level=..."
// for any level but normal, with the computer off too, so that the page's switch keeps it,
// "join=HOST:PORT" and "code=..." for a guest), then the other words; empty when there are no
// words at all.
std::string HashOf(const PageAddress& address);

// The page's join form as typed: the host as a guest names it (ReadHostAddress) and the join
// code, spaces around either left out. The host to join, or what is wrong, in one line.
struct TypedJoin {
  std::optional<Network> Link;
  std::string Error;
};
TypedJoin ReadJoinForm(std::string_view host, std::string_view code);

// A guest's host as ReadHostAddress reads it back: "HOST:PORT", an IPv6 address in brackets.
std::string HostAddressOf(const Network& link);

// Where a page's WebSocket reaches `link`'s host: ws://HOST:PORT/link, an IPv6 address in
// brackets with its zone's % escaped as a URL needs it.
std::string LinkUrl(const Network& link);

} // namespace ui
