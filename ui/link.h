// The link between a host's game and a guest's over the network, with no socket and no clock of
// its own: the messages and how they are read and written, the host's door (who may come in) and
// the heartbeat that tells either side that the other is gone. The host keeps the rules and the
// match; the guest sends its player's keys and draws what the host sends back.
//
// Each message is one WebSocket text message of printable ASCII, a kind and then its words, one
// space apart:
//   guest to host: "join NNNNNN", "press KEY", "release KEY" (KEY: up, down or enter), "beat"
//   host to guest: "welcome", "refused WHY" (code, blocked, taken or closed), "beat",
//                  "picture L T L T L T" (the shapes' places, bottom shape first) and on lines of
//                  their own the Score label's text and the Status label's,
//                  "winner TEXT" (the winner's box)
// Anything else, anything longer than its side's bound, and any word out of its range is not a
// message: the connection that sent it is closed. Times are milliseconds of any steady clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/pads.h"
#include "ui/raster.h"

namespace ui {

inline constexpr int kLinkPort = 47623; // the host's, unless told
inline constexpr std::string_view kLinkPath = "/link"; // where a host takes WebSocket connections
inline constexpr std::size_t kJoinCodeDigits = 6;
inline constexpr std::size_t kGuestMessageMost = 32;  // bytes; the longest is "release enter"
inline constexpr std::size_t kHostMessageMost = 1024; // a picture with its two labels
inline constexpr std::size_t kLabelMost = 200;        // bytes of a label's or the box's text
inline constexpr int kPlaceMost = 10000;              // a shape's left or top, either way

// What a guest sends. Its keys are the game's own codes, and only those of the guest's paddle and
// Enter: Key::Up, Key::Down or Key::Enter.
struct GuestMessage {
  enum class Kind : std::uint8_t { Join, Press, Release, Beat } What = Kind::Beat;
  std::string Code;      // Join: the join code's digits
  std::uint16_t Key = 0; // Press, Release
  friend bool operator==(const GuestMessage&, const GuestMessage&) = default;
};

std::optional<GuestMessage> ReadGuestMessage(std::string_view text);
std::string WriteGuestMessage(const GuestMessage& message);

// What a guest's key message does to the host's held keys (ui/pads.h's Through), as the guest's
// source: its paddle's way up or down as the table has it (ui/paddles.h), or Enter; nothing for
// a beat or a join, nor for a way while the table gives the guest no paddle.
std::optional<PadKey> GuestKeyChange(const GuestMessage& message);

// Why the host's door stays shut: a wrong code; too many wrong codes from that address lately;
// a guest plays already; the guest who played has been gone too long to be waited for.
enum class Refusal : std::uint8_t { Code, Blocked, Taken, Closed };

// What a guest tells its player for a refusal, in one line.
std::string_view RefusalText(Refusal why);

// What the host sends.
struct HostMessage {
  enum class Kind : std::uint8_t { Welcome, Refused, Beat, Shown, Winner } What = Kind::Beat;
  Refusal Why = Refusal::Code; // Refused
  Picture Shown{};             // Shown: what the host's window shows
  std::string Text;            // Winner: the winner's box's text
  friend bool operator==(const HostMessage&, const HostMessage&) = default;
};

std::optional<HostMessage> ReadHostMessage(std::string_view text);
std::string WriteHostMessage(const HostMessage& message);

// The addresses a guest can reach this host at, from its interfaces' (IPv4 dotted, IPv6 as the
// system spells it), best first, each as a guest names it: "HOST:PORT", "[IPV6]:PORT". IPv4
// before IPv6, each in the order given; loopback, link-local and unspecified addresses left out,
// and each address once. With none left, the loopback, for a guest on the same computer.
std::vector<std::string> JoinAddresses(const std::vector<std::string>& interfaces,
                                       std::uint16_t port);

// The page a host serves (bopple.html, built for the browser) and where a host looks for it,
// best first, from the folder its program is in: beside the program (a build tree, the Windows
// zip), then in the data folder of an installed tree (../share/bopple/: for /usr/games/bopple,
// /usr/share/bopple/bopple.html).
inline constexpr std::string_view kPageName = "bopple.html";
std::vector<std::filesystem::path> PagePlaces(const std::filesystem::path& programFolder);

// A new join code: kJoinCodeDigits decimal digits, each as likely as the others, from a source
// of uniformly random 32-bit numbers.
std::string NewJoinCode(const std::function<std::uint32_t()>& random);

inline constexpr std::int64_t kWrongCodeSpell = 60'000; // wrong codes count for this long,
inline constexpr int kWrongCodesMost = 5;               // and this many bar their address
inline constexpr std::int64_t kBarredFor = 60'000;      // for this long
inline constexpr std::int64_t kRejoinWithin = 300'000;  // a guest gone may be replaced this long

// The host's door: one guest at a time, each with the join code. An address that gives a wrong
// code kWrongCodesMost times within kWrongCodeSpell is refused, whatever its code, for
// kBarredFor. Until the first guest comes the door waits; once a guest has gone, any guest with
// the code may take the paddle back for kRejoinWithin, and then the door closes for good.
class GuestDoor {
public:
  explicit GuestDoor(std::string code);

  // A guest at `address` asks to come in with `code`: nothing when it may, or why it may not.
  std::optional<Refusal> Knock(const std::string& address, std::string_view code, std::int64_t now);

  // The guest who came in is gone.
  void Left(std::int64_t now);

  bool GuestIn() const { return in_; }

private:
  std::string code_;
  bool in_ = false;
  std::optional<std::int64_t> leftAt_;
  struct Tries {
    std::vector<std::int64_t> Wrong; // within the spell, oldest first
    std::int64_t BarredUntil = 0;
  };
  std::map<std::string, Tries, std::less<>> tries_;
};

inline constexpr std::int64_t kBeatEvery = 1'000;   // each side sends a beat this often
inline constexpr std::int64_t kSilenceGone = 3'000; // and hearing nothing this long, it is gone

// One side's heartbeat: when to send the next beat, and whether the other side is gone. Anything
// heard from the other side counts, not only its beats.
class Heartbeat {
public:
  explicit Heartbeat(std::int64_t now) : sent_(now), heard_(now) {}

  void Sent(std::int64_t now) { sent_ = now; }
  void Heard(std::int64_t now) { heard_ = now; }
  bool BeatDue(std::int64_t now) const { return now - sent_ >= kBeatEvery; }
  bool Gone(std::int64_t now) const { return now - heard_ >= kSilenceGone; }

  // When the link next needs a look, if nothing comes before: the next beat or the silence's
  // end. A loop that sleeps until then and wakes on data has no other wake-ups for the link.
  std::int64_t NextLook() const;

private:
  std::int64_t sent_, heard_;
};

} // namespace ui
