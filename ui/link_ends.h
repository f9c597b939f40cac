// The two ends of a match over the network as plain rules, with no socket and no clock of their
// own: a backend tells each end what its connections heard (ui/link.h's messages) and when, and
// does what the end asks: send, close, press keys, show, end. The host keeps the match; the guest
// keeps nothing but what it was last shown.
//
// The host lets one guest in through its door (ui/link.h's GuestDoor). A connection has
// kKnockWithin to send its join; at most kKnockersMost wait at once, kKnockersPerAddress of one
// address, and a new one takes the place of the oldest: idle connections cannot keep a guest
// out, whatever their number. Everything the guest sends is a message
// or the end of its connection; the guest that goes (closed, silent for ui::kSilenceGone) lets go
// of every key it held, as a focus loss does, and the match goes on with its paddle idle.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/held_keys.h"
#include "ui/link.h"
#include "ui/own_paddle.h"
#include "ui/pads.h"
#include "ui/raster.h"

namespace ui {

// A connection as the backend's sockets name it.
using LinkId = std::uint64_t;

inline constexpr std::int64_t kKnockWithin = 3'000;   // ms for a new connection's join
inline constexpr std::size_t kKnockersMost = 16;      // connections waiting to join at once,
inline constexpr std::size_t kKnockersPerAddress = 2; // of them from one address

// What the host's end asks of its backend, in this order: send, close, then the game's keys.
struct HostDoes {
  std::vector<std::pair<LinkId, std::string>> Send;
  std::vector<LinkId> Close; // after its messages are sent
  std::vector<GameKey> Keys; // for KeyDown and KeyUp
  bool GuestCame = false;    // a guest came in (the first starts the match)
  bool GuestWent = false;    // the guest is gone
  friend bool operator==(const HostDoes&, const HostDoes&) = default;
};

class HostEnd {
public:
  // `random` draws the secrets and the codes that replace a retired one.
  HostEnd(std::string code, std::function<std::uint32_t()> random);

  // A connection came from `address` (an IP address, as the door counts them).
  HostDoes Opened(LinkId id, std::string address, std::int64_t now);

  // A message came on `id`. A guest's keys go through `held` as the guest's source.
  HostDoes Heard(LinkId id, std::string_view text, HeldKeys& held, std::int64_t now);

  // `id`'s connection ended, whichever side ended it.
  HostDoes Closed(LinkId id, HeldKeys& held, std::int64_t now);

  // Time passed: beats due, a guest silent too long, connections that never joined.
  HostDoes Look(HeldKeys& held, std::int64_t now);

  // What the host's window shows now: sent to the guest when it changed since it was last sent.
  HostDoes Show(const Picture& shown);

  // The winner is known: the guest is told what the host's box says.
  HostDoes Winner(std::string text);

  // When Look is next due, if nothing comes before.
  std::int64_t NextLook() const;

  bool GuestIn() const { return guest_.has_value(); }

  // The join code now: a new one each time too many wrong ones retire it.
  const std::string& Code() const { return door_.Code(); }
  int CodesRetired() const { return door_.Retired(); }

private:
  struct Knocker {
    LinkId Id;
    std::string Address;
    std::int64_t Since;
  };
  struct Guest {
    LinkId Id;
    Heartbeat Beat;
    int Taken = 0; // its presses and releases on this connection
  };

  HostDoes Gone(HeldKeys& held, std::int64_t now); // the guest went: its keys let go
  HostDoes LetIn(LinkId id, HeldKeys& held, std::int64_t now);
  void Beat(HostDoes& does, std::int64_t now);

  GuestDoor door_;
  std::vector<Knocker> knockers_; // oldest first
  std::optional<Guest> guest_;
  std::optional<Picture> shown_; // what the window shows
  std::optional<Picture> sent_;  // what the guest was last sent,
  int sentTaken_ = 0;            // with the count of its keys taken then
  std::optional<std::string> winner_;
};

// What the guest's end asks of its backend: send, show, then end or close, then connect.
struct GuestDoes {
  std::vector<std::string> Send;
  std::optional<Picture> Show;       // draw this
  std::optional<std::string> Winner; // show the winner's box with this text
  std::optional<std::string> End;    // say this line, and end with status 1
  bool Close = false;                // close the connection (with End, or at the box)
  bool Connect = false;              // a new connection to the host, in place of the old one
  friend bool operator==(const GuestDoes&, const GuestDoes&) = default;
};

// How a guest's connection ended, as far as its sockets can tell: lost (closed, failed, or never
// made, for any reason), or never made because nothing takes connections at the host's port.
enum class GuestLoss : std::uint8_t { Lost, NoHost };

inline constexpr std::int64_t kRetryFirst = 250;  // ms from a failed try to the next, doubled
inline constexpr std::int64_t kRetryMost = 4'000; // at each failure up to this

// The guest's end. Once the host has let it in, a link lost (closed, or the host silent for
// ui::kSilenceGone) is made again, at once and then with backoff, for as long as the host keeps
// the guest's place (ui::kRejoinWithin), and the guest comes back with its secret; meanwhile it
// shows the host's last picture with kReconnecting. It ends with kHostGone when nothing takes
// connections at the host's port any more, and with the cause when the host refuses it or the
// place is past.
class GuestEnd {
public:
  GuestEnd(std::string code, std::int64_t now);

  // The connection to the host is open: the join, or the rejoin, goes first.
  GuestDoes Opened(std::int64_t now);

  GuestDoes Heard(std::string_view text, std::int64_t now);

  // The connection ended, or never opened (`why`, as the sockets tell it, in one line).
  GuestDoes Closed(std::string_view why, GuestLoss loss, std::int64_t now);

  GuestDoes Look(std::int64_t now);

  // A key of the guest's player, as its held keys give it for the game: sent as the guest's
  // press or release while the host has it in. The way it holds is sent again when it is back.
  GuestDoes Key(const GameKey& key, std::int64_t now);

  std::int64_t NextLook() const;

  bool In() const { return in_; }

  // The guest's own paddle, as it shows it.
  const OwnPaddle& Own() const { return own_; }

private:
  GuestDoes Away(std::int64_t now); // the link is lost: made again
  int Way() const;                  // the way the player holds: -1 up, +1 down, or 0
  GuestDoes Ended(std::string line, bool close);

  std::string code_;
  std::string secret_; // the host's, once it has welcomed this guest
  Heartbeat beat_;
  bool open_ = false;
  bool in_ = false;
  bool won_ = false; // the winner is known
  bool ended_ = false;
  std::optional<std::int64_t> awaySince_; // the link lost, and not yet made again
  std::optional<std::int64_t> retryAt_;   // the next try, while none is under way
  std::int64_t retryAfter_ = kRetryFirst;
  std::vector<std::uint16_t> held_; // Up and Down as the player holds them
  int keysSent_ = 0;                // presses and releases sent on this connection
  OwnPaddle own_;                   // and what the host shows, with it
};

// What the guest says when the host ends or is gone before the winner is known; what it shows
// while it makes its link again.
inline constexpr std::string_view kHostGone = "the host left the match before it was won";
inline constexpr std::string_view kReconnecting = "Reconnecting...";

} // namespace ui
