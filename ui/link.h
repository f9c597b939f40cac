// The link between a host's game and a guest's over the network, with no socket and no clock of
// its own: the messages and how they are read and written, the host's door (who may come in) and
// the heartbeat that tells either side that the other is gone. The host keeps the rules and the
// match; the guest sends its player's keys and draws what the host sends back.
//
// Each message is one WebSocket text message of printable ASCII, a kind and then its words, one
// space apart:
//   guest to host: "join NNNNNN", "rejoin SECRET" (the one it was welcomed with), "press KEY",
//                  "release KEY" (KEY: up, down or enter), "beat"
//   host to guest: "welcome SECRET", "refused WHY" (code, blocked, taken or closed), "beat",
//                  "picture L T L T L T N" (the shapes' places, bottom shape first, and how many
//                  of the guest's presses and releases the host had taken, modulo kTakenModulo)
//                  and on lines of their own the Score label's text and the Status label's,
//                  "winner TEXT" (the winner's box)
// Anything else, anything longer than its side's bound, and any word out of its range is not a
// message: the connection that sent it is closed. Times are milliseconds of any steady clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/pads.h"
#include "ui/raster.h"

namespace ui {

inline constexpr int kLinkPort = 47623;                // the host's, unless told
inline constexpr std::string_view kLinkPath = "/link"; // where a host takes WebSocket connections
inline constexpr std::size_t kJoinCodeDigits = 6;
inline constexpr std::size_t kSecretDigits = 32;      // hexadecimal: 128 bits
inline constexpr std::size_t kGuestMessageMost = 48;  // bytes; the longest is "rejoin SECRET"
inline constexpr std::size_t kHostMessageMost = 1024; // a picture with its two labels
inline constexpr std::size_t kLabelMost = 200;        // bytes of a label's or the box's text
inline constexpr int kPlaceMost = 10000;              // a shape's left or top, either way
inline constexpr int kTakenModulo = 10000;            // the count of a guest's keys taken

// What a guest sends. Its keys are the game's own codes, and only those of the guest's paddle and
// Enter: Key::Up, Key::Down or Key::Enter.
struct GuestMessage {
  enum class Kind : std::uint8_t { Join, Rejoin, Press, Release, Beat } What = Kind::Beat;
  std::string Code;      // Join: the join code's digits; Rejoin: the secret
  std::uint16_t Key = 0; // Press, Release
  friend bool operator==(const GuestMessage&, const GuestMessage&) = default;
};

std::optional<GuestMessage> ReadGuestMessage(std::string_view text);
std::string WriteGuestMessage(const GuestMessage& message);

// What a guest's key message does to the host's held keys (ui/pads.h's Through), as the guest's
// source: its paddle's way up or down as the table has it (ui/paddles.h), or Enter; nothing for
// a beat or a join, nor for a way while the table gives the guest no paddle.
std::optional<PadKey> GuestKeyChange(const GuestMessage& message);

// Why the host's door stays shut: a wrong code; too many wrong codes lately, from that address
// or from anywhere; a guest plays already; the guest who played has been gone too long to be
// waited for.
enum class Refusal : std::uint8_t { Code, Blocked, Taken, Closed };

// What a guest tells its player for a refusal, in one line.
std::string_view RefusalText(Refusal why);

// What the host sends.
struct HostMessage {
  enum class Kind : std::uint8_t { Welcome, Refused, Beat, Shown, Winner } What = Kind::Beat;
  Refusal Why = Refusal::Code; // Refused
  Picture Shown{};             // Shown: what the host's window shows,
  int Taken = 0;               // and the guest's presses and releases taken by then
  std::string Text;            // Winner: the winner's box's text; Welcome: the secret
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

// A new secret for a guest to come back with: kSecretDigits lowercase hexadecimal digits.
std::string NewSecret(const std::function<std::uint32_t()>& random);

inline constexpr std::int64_t kWrongCodeSpell = 60'000; // wrong codes count for this long:
inline constexpr int kWrongCodesMost = 5;               // this many bar their address
inline constexpr std::int64_t kBarredFor = 60'000;      // for this long,
inline constexpr int kDoorWrongCodesMost = 30;          // and this many, from anywhere, retire
inline constexpr std::int64_t kShutFor = 60'000;        // the code and shut the door this long
inline constexpr std::int64_t kRejoinWithin = 300'000;  // a guest gone may be replaced this long

// The host's door: one guest at a time, let in by the join code, or back in by the secret it
// was welcomed with. Addresses are as the sockets count them (an IPv6 one by its /64).
// - An address that gives kWrongCodesMost wrong codes within kWrongCodeSpell is refused,
//   whatever its code, for kBarredFor.
// - kDoorWrongCodesMost wrong codes within kWrongCodeSpell, from any addresses, retire the code:
//   the door draws a new one and takes no join for kShutFor. So however many addresses guess,
//   at most kDoorWrongCodesMost guesses a minute meet a code.
// - While a guest plays, every join hears Taken, its code unread.
// - The secret lets its guest back in at any time, over a bar or a shut door, and even while
//   the door still counts it in: a link that hung gives way to its guest's new one.
// Until the first guest comes the door waits; once a guest has gone, any guest with the code
// may take the paddle back for kRejoinWithin, and then the door closes for good. Each call
// costs a bounded amount, whatever has come before.
class GuestDoor {
public:
  GuestDoor(std::string code, std::function<std::uint32_t()> random);

  // A guest at `address` asks to come in with `code`: nothing when it may, or why it may not.
  std::optional<Refusal> Join(const std::string& address, std::string_view code, std::int64_t now);

  // A guest at `address` asks to come back with `secret`.
  std::optional<Refusal> Rejoin(const std::string& address, std::string_view secret,
                                std::int64_t now);

  // The guest who came in is gone.
  void Left(std::int64_t now);

  bool GuestIn() const { return in_; }

  // The join code now, and how many codes were retired before it.
  const std::string& Code() const { return code_; }
  int Retired() const { return retired_; }

  // The secret of the guest let in last; empty before the first.
  const std::string& Secret() const { return secret_; }

private:
  struct Wrong {
    std::string Address;
    std::int64_t At;
  };
  struct Bar {
    std::string Address;
    std::int64_t Until;
  };

  void Forget(std::int64_t now);
  bool Expired(std::int64_t now) const;
  bool Barred(const std::string& address, std::int64_t now) const;
  void CountWrong(const std::string& address, std::int64_t now);

  std::string code_;
  std::function<std::uint32_t()> random_;
  std::string secret_;
  int retired_ = 0;
  bool in_ = false;
  std::optional<std::int64_t> leftAt_;
  std::int64_t shutUntil_ = 0;
  std::vector<Wrong> wrong_; // within the spell, oldest first: never more than the door's most
  std::vector<Bar> bars_;    // each from kWrongCodesMost of those: a few at most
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
