// The network link's sockets for the desktop backends (ui/link.h holds what goes over them): a
// host that listens for guests and serves the page, and a guest that joins a host. Each is one
// WebSocket text message after another, over plain HTTP on one port.
//
// Each host and guest runs its sockets on a thread of its own that does nothing but I/O. What it
// hears becomes an event in a queue, and the caller's wake is called (on that thread) when the
// queue gets an event while it was empty: the caller then takes every event, on its own thread,
// and answers with Send and Close, which may be called from any thread. Nothing here keeps a
// clock or wakes the caller for anything but an event; the heartbeat and the door are the
// caller's. The wake is never called once the destructor has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/link.h"

namespace ui::net {

// An address (IPv4 dotted, IPv6 without brackets) as the door counts it: IPv4 as it is, an
// IPv4-mapped IPv6 one as its IPv4, and any other IPv6 one as its /64 ("2001:db8:1:2::/64"), the
// network a home or a server is given whole, so that its many addresses count as one. Text that
// is no address comes back as it is.
std::string DoorAddress(std::string_view address);

// A host sends a guest at most this much that the guest has not taken yet before it gives the
// guest up for gone: many seconds of pictures.
inline constexpr std::size_t kUnsentMost = 1 << 20;

// What a host holds for clients that have not become guests, connections that have not asked
// for the link or that wait for the page: at most this many, and this many of one door address.
// The newest wins: past either bound, the host closes the oldest of them (of that address), so
// that idle connections never keep a guest out.
inline constexpr std::size_t kWaitingMost = 64;
inline constexpr std::size_t kWaitingPerAddressMost = 8;

// And at most this many WebSocket connections, open or opening: past it an upgrade is answered
// 503 and told in a Note. None that is open is closed for it: that is the game's, whose
// heartbeat soon ends one that says nothing.
inline constexpr std::size_t kOpenMost = 64;

// The events not yet taken hold at most this many messages: a connection whose message finds
// them full is ended, Refused, as one that "sends faster than the game takes". Nothing else is
// dropped, so that every connection still ends in one Closed.
inline constexpr std::size_t kQueuedMessagesMost = 4096;

// A connection's number, unique within its host; a guest's one connection is kGuestLink.
using LinkId = std::uint64_t;
inline constexpr LinkId kGuestLink = 1;

// Why a connection ended: the caller closed it; the other side closed it; it broke the link's
// bounds (a message too long, a binary one, a malformed frame); the network failed or the other
// side vanished (or, for a guest, the host could not be reached at all); for a guest, nothing
// takes connections at the host's port.
enum class Ended : std::uint8_t { Here, There, Refused, Lost, NoHost };

struct LinkEvent {
  enum class Kind : std::uint8_t { Opened, Message, Closed, Note } What = Kind::Message;
  LinkId Id = 0; // none for a Note
  // Opened: the other side's address as the door counts it (DoorAddress: IPv4 dotted, IPv6 as
  // its /64). Message: the message. Closed: why, in one line for the player. Note: one line of
  // printable ASCII for the host's log, at most one a second (the rest of that second's are
  // dropped), such as a connection refused before it opened.
  std::string Text;
  Ended Why = Ended::Lost; // Closed
};

// The page a host serves: Bytes where given, else the file at File, read at each request; a
// file that cannot be read gives 404.
struct LinkPage {
  std::filesystem::path File;
  std::optional<std::string> Bytes;
};

// Every connection that opens here is closed in time by exactly one Closed event, the ones the
// caller closes too. Page requests make no events. A WebSocket upgrade is taken from a desktop
// guest (no Origin), a page opened from a file (Origin "null") and the page this host served
// (Origin "http://" and the request's Host); any other page's is answered 403 and told in a Note.
class LinkHost {
public:
  // Listens on `port` (0: any free one) on every interface, IPv6 and IPv4 alike (IPv4 alone where
  // the system has no IPv6). On failure, nothing, and `error` names the port and says why in one
  // line ("port 47623: Address already in use").
  static std::unique_ptr<LinkHost> Listen(std::uint16_t port, LinkPage page,
                                          std::function<void()> wake, std::string& error);

  // Closes every connection, at once, and joins the thread.
  ~LinkHost();
  LinkHost(const LinkHost&) = delete;
  LinkHost& operator=(const LinkHost&) = delete;

  std::uint16_t Port() const;

  // Every event since the last call, oldest first.
  std::vector<LinkEvent> Take();

  // Sends a message on a connection that is open, after those sent before; else nothing.
  void Send(LinkId id, std::string text);

  // Closes a connection once what was sent on it has gone.
  void Close(LinkId id);

  struct Impl;

private:
  explicit LinkHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A guest of the host at `host` (a name, an IPv4 or an IPv6 address, without brackets) and
// `port`. Its connection, kGuestLink, opens once the host has taken it; if it never can, the
// first event is its Closed.
class LinkGuest {
public:
  LinkGuest(std::string host, std::uint16_t port, std::function<void()> wake);

  // Closes the connection, at once, and joins the thread.
  ~LinkGuest();
  LinkGuest(const LinkGuest&) = delete;
  LinkGuest& operator=(const LinkGuest&) = delete;

  std::vector<LinkEvent> Take();

  // Sends a message once the connection is open, after those sent before.
  void Send(std::string text);

  // Closes the connection once what was sent has gone.
  void Close();

  struct Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace ui::net
