// The network link's sockets (ui/net/link_socket.h) on this machine's loopback: a host and its
// guests, and, where the link's own guest cannot misbehave, Beast's plain clients as a page's
// requests and a broken guest's frames.
#include "ui/net/link_socket.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "ui/link.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#endif

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ui::net::Ended;
using ui::net::LinkEvent;
using ui::net::LinkGuest;
using ui::net::LinkHost;
using ui::net::LinkId;
using ui::net::LinkPage;

// How long a test waits for what should come: a bound for a fault, not for speed.
constexpr std::chrono::seconds kFaultBound{60};
constexpr int kHttpVersion = 11;

// What one side has heard, taken at each of its wakes: the wake notifies, the test's thread
// takes. It must outlive the link whose wake it gives.
class Ear {
public:
  std::function<void()> Wake() {
    return [this] {
      {
        std::lock_guard lock(mutex_);
        ++wakes_;
      }
      woken_.notify_all();
    };
  }

  // Takes what `link` has until `done(Heard)` holds; false if the bound passes first.
  template <class Link, class Done> bool Until(Link& link, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kFaultBound;
    while (true) {
      int seen = 0;
      {
        std::lock_guard lock(mutex_);
        seen = wakes_;
      }
      for (LinkEvent& event : link.Take()) Heard.push_back(std::move(event));
      if (done(Heard)) return true;
      std::unique_lock lock(mutex_);
      if (!woken_.wait_until(lock, deadline, [&] { return wakes_ != seen; })) return false;
    }
  }

  int Wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

  std::vector<LinkEvent> Heard;

private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

const LinkEvent* Find(const std::vector<LinkEvent>& heard, LinkEvent::Kind kind, LinkId id) {
  const auto found = std::find_if(heard.begin(), heard.end(), [&](const LinkEvent& event) {
    return event.What == kind && event.Id == id;
  });
  return found == heard.end() ? nullptr : &*found;
}

std::vector<std::string> Messages(const std::vector<LinkEvent>& heard, LinkId id) {
  std::vector<std::string> texts;
  for (const LinkEvent& event : heard)
    if (event.What == LinkEvent::Kind::Message && event.Id == id) texts.push_back(event.Text);
  return texts;
}

auto HasClosed(LinkId id) {
  return [id](const std::vector<LinkEvent>& heard) {
    return Find(heard, LinkEvent::Kind::Closed, id) != nullptr;
  };
}

// Or the connection has ended, and no more will come.
auto HasMessages(LinkId id, std::size_t count) {
  return [id, count](const std::vector<LinkEvent>& heard) {
    return Messages(heard, id).size() >= count || HasClosed(id)(heard);
  };
}

std::unique_ptr<LinkHost> Listen(Ear& ear, LinkPage page = {}) {
  std::string error;
  auto host = LinkHost::Listen(0, std::move(page), ear.Wake(), error);
  EXPECT_TRUE(host) << error;
  return host;
}

// Waits for the host's next connection to open, and gives its number (0 if none came).
LinkId NextOpened(Ear& ear, LinkHost& host) {
  const auto opened = [](const std::vector<LinkEvent>& heard) {
    return std::count_if(heard.begin(), heard.end(), [](const LinkEvent& event) {
      return event.What == LinkEvent::Kind::Opened;
    });
  };
  const auto before = opened(ear.Heard);
  if (!ear.Until(host, [&](const auto& heard) { return opened(heard) > before; })) return 0;
  for (auto event = ear.Heard.rbegin(); event != ear.Heard.rend(); ++event)
    if (event->What == LinkEvent::Kind::Opened) return event->Id;
  return 0;
}

// A guest of the host on 127.0.0.1, open on both sides: its number at the host.
LinkId Join(Ear& hostEar, LinkHost& host, Ear& guestEar, LinkGuest& guest) {
  const LinkId id = NextOpened(hostEar, host);
  EXPECT_NE(id, 0u) << "no guest came";
  EXPECT_TRUE(guestEar.Until(guest, [](const auto& heard) {
    return Find(heard, LinkEvent::Kind::Opened, ui::net::kGuestLink) != nullptr;
  }));
  return id;
}

// How a plain client's next read ends: what it read is dropped. A read still pending at the
// bound ends as timed out.
beast::error_code ReadsEnd(asio::io_context& io, websocket::stream<tcp::socket>& raw) {
  beast::flat_buffer buffer;
  beast::error_code ended = asio::error::timed_out;
  raw.async_read(buffer, [&](beast::error_code error, std::size_t) { ended = error; });
  io.restart();
  io.run_for(kFaultBound);
  return ended;
}

// A plain client's upgrade to the host on 127.0.0.1 that names it `hostField`, from a page of
// `origin` (none where null): the host's answer.
struct Upgraded {
  beast::error_code Error;
  http::status Status;
};

Upgraded Upgrade(asio::io_context& io, websocket::stream<tcp::socket>& raw, std::uint16_t port,
                 const std::string& hostField, const char* origin) {
  raw.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  if (origin)
    raw.set_option(websocket::stream_base::decorator(
        [origin = std::string(origin)](websocket::request_type& request) {
          request.set(http::field::origin, origin);
        }));
  // This Beast's handshake that waits leaves out a refusal's response.
  websocket::response_type response;
  beast::error_code error = asio::error::timed_out;
  raw.async_handshake(response, hostField, std::string(ui::kLinkPath),
                      [&](beast::error_code ended) { error = ended; });
  io.restart();
  io.run_for(kFaultBound);
  return {error, response.result()};
}

// A text message of under 126 bytes as a client frames it, masked.
std::string ClientFrame(const std::string& text) {
  constexpr char kMask[4] = {'\x12', '\x34', '\x56', '\x78'};
  std::string frame{'\x81', static_cast<char>(0x80 | text.size())};
  frame.append(kMask, sizeof kMask);
  for (std::size_t i = 0; i < text.size(); ++i) frame += static_cast<char>(text[i] ^ kMask[i % 4]);
  return frame;
}

std::vector<std::string> Notes(const std::vector<LinkEvent>& heard) {
  std::vector<std::string> texts;
  for (const LinkEvent& event : heard)
    if (event.What == LinkEvent::Kind::Note) texts.push_back(event.Text);
  return texts;
}

// Connections to a host on 127.0.0.1 that send nothing unless asked to, each from an address of
// the loopback: which of them the host has closed, or answered, by the order they connected in.
class IdleClients {
public:
  explicit IdleClients(asio::io_context& io) : io_(io) {}

  // A socket from `from`, opened now and connected later.
  void Open(const std::string& from) {
    Client& client = clients_.emplace_back(io_);
    client.Socket.open(tcp::v4());
    client.Socket.bind({asio::ip::make_address(from), 0});
  }

  // Each opened since the last call, in turn.
  void Connect(std::uint16_t port) {
    for (; connected_ < clients_.size(); ++connected_) {
      clients_[connected_].Socket.connect({asio::ip::make_address("127.0.0.1"), port});
      Read(connected_);
    }
  }

  // Once `count` are closed, or the bound has passed: those closed.
  std::vector<std::size_t> UntilClosed(std::size_t count) {
    RunUntil([&] { return closed_.size() >= count; });
    return {closed_.begin(), closed_.end()};
  }

  // Each of `asking` asks for a page: those that the host answers.
  std::vector<std::size_t> Answered(const std::vector<std::size_t>& asking) {
    answered_.clear();
    static constexpr std::string_view kAsk = "GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (const std::size_t index : asking) {
      beast::error_code ignored;
      asio::write(clients_[index].Socket, asio::buffer(kAsk), ignored);
    }
    const auto heard = [&](std::size_t index) {
      return answered_.count(index) > 0 || closed_.count(index) > 0;
    };
    RunUntil([&] { return std::all_of(asking.begin(), asking.end(), heard); });
    return {answered_.begin(), answered_.end()};
  }

private:
  void Read(std::size_t index) {
    clients_[index].Socket.async_read_some(
        asio::buffer(clients_[index].Bytes), [this, index](beast::error_code error, std::size_t) {
          if (error) {
            closed_.insert(index);
            return;
          }
          answered_.insert(index);
          Read(index);
        });
  }

  template <class Done> void RunUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kFaultBound;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_one_until(deadline);
    }
    io_.restart();
    io_.poll();
  }

  struct Client {
    explicit Client(asio::io_context& io) : Socket(io) {}
    tcp::socket Socket;
    char Bytes[512] = {}; // an answer at once
  };
  asio::io_context& io_;
  std::deque<Client> clients_;
  std::size_t connected_ = 0;
  std::set<std::size_t> closed_, answered_;
};

bool HasIpv6Loopback() {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code error;
  acceptor.open(tcp::v6(), error);
  if (!error) acceptor.bind({asio::ip::make_address("::1"), 0}, error);
  return !error;
}

// ---------------------------------------------------------------------------------------------

struct Loopback {
  const char* Host;    // as the guest's player names it
  const char* Address; // as the host's door sees it; empty: either loopback
};

class LinkSocketOver : public testing::TestWithParam<Loopback> {};

TEST_P(LinkSocketOver, AGuestJoinsAndMessagesGoBothWaysInOrder) {
  const std::string name = GetParam().Host, address = GetParam().Address;
  if (name == "::1" && !HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
  Ear hostEar, guestEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  LinkGuest guest(name, host->Port(), guestEar.Wake());
  // Sent before the connection opens: they wait for it.
  guest.Send("join 123456");
  const LinkId id = Join(hostEar, *host, guestEar, guest);
  ASSERT_NE(id, 0u);

  const LinkEvent* opened = Find(hostEar.Heard, LinkEvent::Kind::Opened, id);
  if (address.empty())
    EXPECT_TRUE(opened->Text == "127.0.0.1" || opened->Text == "::/64") << opened->Text;
  else
    EXPECT_EQ(opened->Text, address) << "the door counts tries by this";

  // Many at once, so that some wait while others are being written.
  constexpr int kMany = 300;
  std::vector<std::string> fromGuest{"join 123456"}, fromHost;
  for (int i = 0; i < kMany; ++i) {
    fromGuest.push_back("press " + std::to_string(i));
    fromHost.push_back("picture " + std::to_string(i) + std::string(i, 'x'));
  }
  for (std::size_t i = 1; i < fromGuest.size(); ++i) guest.Send(fromGuest[i]);
  for (const std::string& text : fromHost) host->Send(id, text);

  ASSERT_TRUE(hostEar.Until(*host, HasMessages(id, fromGuest.size())));
  ASSERT_TRUE(guestEar.Until(guest, HasMessages(ui::net::kGuestLink, fromHost.size())));
  EXPECT_EQ(Messages(hostEar.Heard, id), fromGuest);
  EXPECT_EQ(Messages(guestEar.Heard, ui::net::kGuestLink), fromHost);
  EXPECT_FALSE(Find(hostEar.Heard, LinkEvent::Kind::Closed, id));
  EXPECT_FALSE(Find(guestEar.Heard, LinkEvent::Kind::Closed, ui::net::kGuestLink));
}

INSTANTIATE_TEST_SUITE_P(Loopback, LinkSocketOver,
                         testing::Values(Loopback{"127.0.0.1", "127.0.0.1"},
                                         Loopback{"::1", "::/64"}, Loopback{"localhost", ""}),
                         [](const auto& named) {
                           std::string name = named.param.Host;
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                               '_');
                           return name;
                         });

// One home's or one host's IPv6 addresses are one network of 2^64 of them: the door counts that.
TEST(LinkSocket, TheDoorCountsIpv4AsItIsAndIpv6ByItsNetwork) {
  const struct {
    const char* Address;
    const char* Counted;
  } kCases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"}, // an IPv4 guest of a dual-stack host
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
      {"2001:0DB8:00ab:0002::9", "2001:db8:ab:2::/64"},
      {"2001:db8::1", "2001:db8::/64"},
      {"2001:0:0:1::1", "2001:0:0:1::/64"},
      {"2001:0:1:0:5::", "2001:0:1::/64"},
      {"0:0:0:1::", "0:0:0:1::/64"},
      {"fe80::1%1", "fe80::/64"},
      {"::1", "::/64"},
      {"::", "::/64"},
      {"::192.0.2.7", "::/64"},
  };
  for (const auto& address : kCases)
    EXPECT_EQ(ui::net::DoorAddress(address.Address), address.Counted) << address.Address;
}

TEST(LinkSocket, TwoGuestsFromOneAddressAreTwoConnectionsOfThatAddress) {
  Ear hostEar, firstEar, secondEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  LinkGuest first("127.0.0.1", host->Port(), firstEar.Wake());
  const LinkId firstId = Join(hostEar, *host, firstEar, first);
  LinkGuest second("127.0.0.1", host->Port(), secondEar.Wake());
  const LinkId secondId = Join(hostEar, *host, secondEar, second);
  ASSERT_NE(firstId, 0u);
  ASSERT_NE(secondId, 0u);
  ASSERT_NE(firstId, secondId);
  EXPECT_EQ(Find(hostEar.Heard, LinkEvent::Kind::Opened, firstId)->Text,
            Find(hostEar.Heard, LinkEvent::Kind::Opened, secondId)->Text);

  // Each host message goes to its own guest only.
  host->Send(secondId, "welcome");
  host->Send(firstId, "refused taken");
  ASSERT_TRUE(firstEar.Until(first, HasMessages(ui::net::kGuestLink, 1)));
  ASSERT_TRUE(secondEar.Until(second, HasMessages(ui::net::kGuestLink, 1)));
  EXPECT_EQ(Messages(firstEar.Heard, ui::net::kGuestLink),
            std::vector<std::string>{"refused taken"});
  EXPECT_EQ(Messages(secondEar.Heard, ui::net::kGuestLink), std::vector<std::string>{"welcome"});
}

// A message of each side's longest goes through; one byte more closes that connection, for
// breaking the link's bounds, and the host goes on taking guests.
TEST(LinkSocket, AMessageOverItsSidesBoundClosesThatConnection) {
  const struct {
    const char* Name;
    bool FromGuest;
    std::size_t Size;
    bool Closes;
  } kCases[] = {
      {"the guest's longest", true, ui::kGuestMessageMost, false},
      {"the guest's longest and one more", true, ui::kGuestMessageMost + 1, true},
      {"the host's longest", false, ui::kHostMessageMost, false},
      {"the host's longest and one more", false, ui::kHostMessageMost + 1, true},
  };
  Ear hostEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  for (const auto& sent : kCases) {
    SCOPED_TRACE(sent.Name);
    Ear guestEar;
    LinkGuest guest("127.0.0.1", host->Port(), guestEar.Wake());
    const LinkId id = Join(hostEar, *host, guestEar, guest);
    ASSERT_NE(id, 0u);
    const std::string text(sent.Size, 'm');
    if (sent.FromGuest)
      guest.Send(text);
    else
      host->Send(id, text);
    Ear& receiverEar = sent.FromGuest ? hostEar : guestEar;
    const LinkId receiverId = sent.FromGuest ? id : ui::net::kGuestLink;
    const auto receive = [&](auto done) {
      return sent.FromGuest ? hostEar.Until(*host, done) : guestEar.Until(guest, done);
    };
    if (!sent.Closes) {
      ASSERT_TRUE(receive(HasMessages(receiverId, 1)));
      EXPECT_EQ(Messages(receiverEar.Heard, receiverId), std::vector<std::string>{text});
      continue;
    }
    ASSERT_TRUE(receive([&](const auto& heard) {
      return HasClosed(receiverId)(heard) || !Messages(heard, receiverId).empty();
    }));
    ASSERT_TRUE(HasClosed(receiverId)(receiverEar.Heard)) << "the message came through";
    EXPECT_EQ(Find(receiverEar.Heard, LinkEvent::Kind::Closed, receiverId)->Why, Ended::Refused);
    EXPECT_TRUE(Messages(receiverEar.Heard, receiverId).empty());
    // The sender is told by the closing handshake.
    if (sent.FromGuest) {
      ASSERT_TRUE(guestEar.Until(guest, HasClosed(ui::net::kGuestLink)));
    } else {
      ASSERT_TRUE(hostEar.Until(*host, HasClosed(id)));
    }
  }
  Ear lastEar;
  LinkGuest last("127.0.0.1", host->Port(), lastEar.Wake());
  EXPECT_NE(Join(hostEar, *host, lastEar, last), 0u) << "the host took no more guests";
}

// What the link's own guest never sends, from a plain WebSocket client: each closes that
// connection, and no other.
TEST(LinkSocket, ABinaryOrMalformedFrameClosesThatConnectionAlone) {
  const struct {
    const char* Name;
    bool Binary;
    std::string Payload;
    std::uint16_t CloseCode; // what the host's closing frame says
  } kFrames[] = {
      {"binary", true, "press up", websocket::close_code::unknown_data},
      {"text that is not UTF-8", false, "press \xff", websocket::close_code::bad_payload},
  };
  Ear hostEar, stayingEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  LinkGuest staying("127.0.0.1", host->Port(), stayingEar.Wake());
  const LinkId stayingId = Join(hostEar, *host, stayingEar, staying);
  for (const auto& frame : kFrames) {
    SCOPED_TRACE(frame.Name);
    asio::io_context io;
    websocket::stream<tcp::socket> raw(io);
    raw.next_layer().connect({asio::ip::make_address("127.0.0.1"), host->Port()});
    raw.handshake("127.0.0.1", std::string(ui::kLinkPath));
    const LinkId id = NextOpened(hostEar, *host);
    ASSERT_NE(id, 0u);
    raw.binary(frame.Binary);
    raw.write(asio::buffer(frame.Payload));
    // The host's closing frame, which the client's read answers.
    const beast::error_code error = ReadsEnd(io, raw);
    EXPECT_EQ(error, websocket::error::closed) << error.message();
    EXPECT_EQ(raw.reason().code, frame.CloseCode);
    ASSERT_TRUE(hostEar.Until(*host, [id](const auto& heard) {
      return HasClosed(id)(heard) || !Messages(heard, id).empty();
    }));
    ASSERT_TRUE(HasClosed(id)(hostEar.Heard)) << "the frame was taken";
    EXPECT_EQ(Find(hostEar.Heard, LinkEvent::Kind::Closed, id)->Why, Ended::Refused);
    EXPECT_TRUE(Messages(hostEar.Heard, id).empty());
  }
  host->Send(stayingId, "beat");
  ASSERT_TRUE(stayingEar.Until(staying, HasMessages(ui::net::kGuestLink, 1)));
  EXPECT_EQ(Messages(stayingEar.Heard, ui::net::kGuestLink), std::vector<std::string>{"beat"});
  EXPECT_FALSE(Find(hostEar.Heard, LinkEvent::Kind::Closed, stayingId));
  Ear lastEar;
  LinkGuest last("127.0.0.1", host->Port(), lastEar.Wake());
  EXPECT_NE(Join(hostEar, *host, lastEar, last), 0u) << "the host took no more guests";
}

// A page of another site that the player's browser visits may not join, nor so much as knock:
// the upgrade is the host's own page's, a desktop guest's or a page opened from a file.
TEST(LinkSocket, APageOfAnotherSiteIsRefusedAtTheUpgrade) {
  const struct {
    const char* Name;
    const char* HostField; // '@' for the host's port
    const char* Origin;
    bool Taken;
  } kCases[] = {
      {"a desktop guest", "127.0.0.1:@", nullptr, true},
      {"the page opened from a file", "127.0.0.1:@", "null", true},
      {"the page as this host served it", "127.0.0.1:@", "http://127.0.0.1:@", true},
      {"the same in other letters", "LocalHost:@", "HTTP://localhost:@", true},
      {"the page over IPv6", "[::1]:@", "http://[::1]:@", true},
      {"another site", "127.0.0.1:@", "http://other.test", false},
      {"another port of this address", "127.0.0.1:@", "http://127.0.0.1:1", false},
      {"more after the host's name", "127.0.0.1:1", "http://127.0.0.1:12", false},
      {"a path after it", "127.0.0.1:@", "http://127.0.0.1:@/", false},
      {"the same host over https", "127.0.0.1:@", "https://127.0.0.1:@", false},
      {"an empty origin", "127.0.0.1:@", "", false},
  };
  Ear hostEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  const auto withPort = [&](const char* text) {
    std::string filled = text;
    if (const auto at = filled.find('@'); at != std::string::npos)
      filled.replace(at, 1, std::to_string(host->Port()));
    return filled;
  };
  for (const auto& asked : kCases) {
    SCOPED_TRACE(asked.Name);
    asio::io_context io;
    websocket::stream<tcp::socket> raw(io);
    const std::string origin = asked.Origin ? withPort(asked.Origin) : "";
    const Upgraded got = Upgrade(io, raw, host->Port(), withPort(asked.HostField),
                                 asked.Origin ? origin.c_str() : nullptr);
    if (asked.Taken) {
      ASSERT_FALSE(got.Error) << got.Error.message();
      EXPECT_NE(NextOpened(hostEar, *host), 0u);
    } else {
      EXPECT_EQ(got.Error, websocket::error::upgrade_declined) << got.Error.message();
      EXPECT_EQ(got.Status, http::status::forbidden);
    }
  }
}

// The host's log hears of a refusal in one line, of which a stranger's page chooses no more than
// a hundred printable characters; and a stream of them is one line a second.
TEST(LinkSocket, ARefusedPageIsANoteForTheLogAtMostOnceASecond) {
  Ear hostEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  const std::string hostField = "127.0.0.1:" + std::to_string(host->Port());
  // Its note is queued before its answer is written.
  const auto refuse = [&](const std::string& origin) {
    asio::io_context io;
    websocket::stream<tcp::socket> raw(io);
    EXPECT_EQ(Upgrade(io, raw, host->Port(), hostField, origin.c_str()).Status,
              http::status::forbidden);
    for (LinkEvent& event : host->Take()) hostEar.Heard.push_back(std::move(event));
  };
  const auto start = std::chrono::steady_clock::now();
  refuse("http://other.test");
  EXPECT_EQ(Notes(hostEar.Heard),
            std::vector<std::string>{
                "refused a connection from 127.0.0.1: a page of http://other.test"});
  constexpr int kBurst = 20;
  for (int i = 0; i < kBurst; ++i) refuse("http://other.test");
  const auto end = std::chrono::steady_clock::now();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(end - start).count();
  EXPECT_LE(Notes(hostEar.Heard).size(), static_cast<std::size_t>(seconds) + 1)
      << kBurst + 1 << " refusals in " << seconds << " s";

  // A second after the last, the next is told again.
  std::this_thread::sleep_until(end + std::chrono::seconds(1));
  hostEar.Heard.clear();
  refuse("http://\xc3\xa9v\til.test/" + std::string(150, 'x'));
  EXPECT_EQ(Notes(hostEar.Heard),
            std::vector<std::string>{"refused a connection from 127.0.0.1: a page of "
                                     "http://??v?il.test/" +
                                     std::string(81, 'x')});
}

// A client may send its first messages in the write of its upgrade, before the host answers:
// they are the connection's first, after a long request too.
TEST(LinkSocket, MessagesSentWithTheUpgradeAreTheConnectionsFirst) {
  const struct {
    const char* Name;
    std::size_t CookieSize; // none where 0
    std::vector<std::string> Sent;
  } kCases[] = {
      {"a join", 0, {"join 123456"}},
      {"a join and a key", 0, {"join 123456", "press up"}},
      {"after a request with cookies", 3000, {"join 123456"}},
  };
  Ear hostEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  for (const auto& sent : kCases) {
    SCOPED_TRACE(sent.Name);
    asio::io_context io;
    tcp::socket client(io);
    client.connect({asio::ip::make_address("127.0.0.1"), host->Port()});
    std::string bytes = "GET " + std::string(ui::kLinkPath) + " HTTP/1.1\r\n" +
                        "Host: 127.0.0.1:" + std::to_string(host->Port()) + "\r\n" +
                        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n";
    if (sent.CookieSize > 0) bytes += "Cookie: c=" + std::string(sent.CookieSize, 'c') + "\r\n";
    bytes += "\r\n";
    for (const std::string& text : sent.Sent) bytes += ClientFrame(text);
    asio::write(client, asio::buffer(bytes));
    const LinkId id = NextOpened(hostEar, *host);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(hostEar.Until(*host, HasMessages(id, sent.Sent.size())));
    EXPECT_EQ(Messages(hostEar.Heard, id), sent.Sent);
  }
}

// Connections that never ask for anything, from one address or from many, keep no guest out:
// the host closes the oldest of them past its bounds, and a guest from one of those addresses
// joins, and so does one from elsewhere.
TEST(LinkSocket, IdleConnectionsGiveWayToNewerOnes) {
  const struct {
    const char* Name;
    std::size_t Addresses;
    std::size_t EachOne;
  } kCases[] = {
      {"a hundred from one address", 1, 100},
      {"eight from each of ten addresses", 10, 8},
  };
  for (const auto& idle : kCases) {
    SCOPED_TRACE(idle.Name);
    Ear hostEar;
    auto host = Listen(hostEar);
    ASSERT_TRUE(host);
    asio::io_context io;
    IdleClients clients(io);
    for (std::size_t address = 0; address < idle.Addresses; ++address)
      for (std::size_t i = 0; i < idle.EachOne; ++i)
        clients.Open("127.0.0." + std::to_string(1 + address));
    clients.Connect(host->Port());
    const std::size_t kept =
        std::min(idle.Addresses * std::min(idle.EachOne, ui::net::kWaitingPerAddressMost),
                 ui::net::kWaitingMost);
    const auto first = [](std::size_t count, std::size_t from = 0) {
      std::vector<std::size_t> indices(count);
      std::iota(indices.begin(), indices.end(), from);
      return indices;
    };
    // The oldest are closed, and the rest are kept: they answer (before the host's own bound on
    // an idle connection has passed).
    const auto keeps = [&](std::size_t closes) {
      EXPECT_EQ(clients.UntilClosed(closes), first(closes));
      const std::vector<std::size_t> rest = first(idle.Addresses * idle.EachOne - closes, closes);
      EXPECT_EQ(clients.Answered(rest), rest);
    };
    const std::size_t closes = idle.Addresses * idle.EachOne - kept;
    keeps(closes);

    Ear guestEar;
    LinkGuest guest("127.0.0.1", host->Port(), guestEar.Wake());
    EXPECT_NE(Join(hostEar, *host, guestEar, guest), 0u);
    asio::io_context otherIo;
    websocket::stream<tcp::socket> other(otherIo);
    other.next_layer().open(tcp::v4());
    other.next_layer().bind({asio::ip::make_address("127.0.0.200"), 0});
    const Upgraded got = Upgrade(otherIo, other, host->Port(), "127.0.0.1", nullptr);
    ASSERT_FALSE(got.Error) << got.Error.message();
    const LinkId otherId = NextOpened(hostEar, *host);
    ASSERT_NE(otherId, 0u);
    EXPECT_EQ(Find(hostEar.Heard, LinkEvent::Kind::Opened, otherId)->Text, "127.0.0.200");
    // The guest from the first address was the newest of that address, or of all.
    keeps(closes + 1);
  }
}

// Past its bound of open connections, a host refuses the next upgrade rather than close one
// that is open, and tells its log; once one has gone, the next is taken.
TEST(LinkSocket, PastTheBoundOfOpenConnectionsAnUpgradeIsRefusedAndNoneIsClosed) {
  Ear hostEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  const std::string hostField = "127.0.0.1:" + std::to_string(host->Port());
  asio::io_context io;
  std::deque<websocket::stream<tcp::socket>> open;
  std::vector<LinkId> ids;
  for (std::size_t i = 0; i < ui::net::kOpenMost; ++i) {
    ASSERT_FALSE(Upgrade(io, open.emplace_back(io), host->Port(), hostField, nullptr).Error);
    ids.push_back(NextOpened(hostEar, *host));
    ASSERT_NE(ids.back(), 0u);
  }
  {
    websocket::stream<tcp::socket> refused(io);
    const Upgraded got = Upgrade(io, refused, host->Port(), hostField, nullptr);
    EXPECT_EQ(got.Error, websocket::error::upgrade_declined) << got.Error.message();
    EXPECT_EQ(got.Status, http::status::service_unavailable);
  }
  // Its note is queued before its answer.
  for (LinkEvent& event : host->Take()) hostEar.Heard.push_back(std::move(event));
  EXPECT_EQ(Notes(hostEar.Heard),
            std::vector<std::string>{"refused a connection from 127.0.0.1: " +
                                     std::to_string(ui::net::kOpenMost) + " connections open"});
  for (const LinkId id : ids) EXPECT_FALSE(HasClosed(id)(hostEar.Heard)) << id;

  open.front().next_layer().close();
  ASSERT_TRUE(hostEar.Until(*host, HasClosed(ids.front())));
  websocket::stream<tcp::socket> later(io);
  const Upgraded got = Upgrade(io, later, host->Port(), hostField, nullptr);
  EXPECT_FALSE(got.Error) << got.Error.message();
  EXPECT_NE(NextOpened(hostEar, *host), 0u);
}

#ifndef _WIN32
// Out of descriptors, a host waits between its tries to take a connection rather than try again
// at once, which would keep its thread busy; and it makes room by closing the oldest connection
// that is no guest yet, so that a guest still joins.
TEST(LinkSocket, OutOfDescriptorsAHostWaitsAndMakesRoomForAGuest) {
#ifdef BOPPLE_VPTR_CHECKED
  GTEST_SKIP() << "UBSan's vptr check needs descriptors of its own (-fno-sanitize=vptr runs it)";
#endif
  Ear hostEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  const std::string hostField = "127.0.0.1:" + std::to_string(host->Port());
  // The test's own sockets are opened while descriptors are many. The host has room for as many
  // connections as there are guests, and for none of the idle connections after them.
  constexpr std::size_t kGuests = 2, kIdle = 12;
  asio::io_context io, idleIo;
  std::deque<websocket::stream<tcp::socket>> guests;
  for (std::size_t i = 0; i < kGuests; ++i) guests.emplace_back(io).next_layer().open(tcp::v4());
  IdleClients idle(idleIo);
  for (std::size_t i = 0; i < kIdle; ++i) idle.Open("127.0.0.1");
  websocket::stream<tcp::socket> last(io);
  last.next_layer().open(tcp::v4());

  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  rlimit low = was;
  low.rlim_cur = 0;
  for (std::size_t free = 0; free < kGuests; ++low.rlim_cur)
    if (::fcntl(static_cast<int>(low.rlim_cur), F_GETFD) == -1) ++free;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const struct Restore {
    rlimit Was;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &Was); }
  } restore{was};

  std::vector<LinkId> ids;
  for (auto& guest : guests) {
    const Upgraded opened = Upgrade(io, guest, host->Port(), hostField, nullptr);
    ASSERT_FALSE(opened.Error) << opened.Error.message();
    ids.push_back(NextOpened(hostEar, *host));
    ASSERT_NE(ids.back(), 0u);
  }
  idle.Connect(host->Port());
  // Every try to take one now fails, and nothing the host holds is its to close.
  const auto cpu = [] {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return std::chrono::seconds(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           std::chrono::microseconds(used.ru_utime.tv_usec + used.ru_stime.tv_usec);
  };
  const auto cpuBefore = cpu();
  const auto before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double busy = std::chrono::duration<double>(cpu() - cpuBefore).count() /
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
  std::printf("the host's thread was busy for %.3f of each second without descriptors\n", busy);
  EXPECT_LT(busy, 0.25);

  // One guest goes: its place, and its test's socket's, go to idle connections, each closed in
  // turn for the next, until the last guest's comes.
  guests.front().next_layer().close();
  ASSERT_TRUE(hostEar.Until(*host, HasClosed(ids.front())));
  const Upgraded got = Upgrade(io, last, host->Port(), hostField, nullptr);
  ASSERT_FALSE(got.Error) << got.Error.message();
  EXPECT_NE(NextOpened(hostEar, *host), 0u);
  // All the idle ones but the newest, which shares the room of two with the last guest.
  EXPECT_GE(idle.UntilClosed(kIdle - 1).size(), kIdle - 1);
  EXPECT_FALSE(HasClosed(ids.back())(hostEar.Heard));
}
#endif

// The page over plain HTTP, several requests on one connection as a browser makes them; none is
// an event or a wake for the game.
TEST(LinkSocket, ThePageIsServedAtItsPathsAndNothingElseIs) {
  const std::string kPage = "<!doctype html><title>Bopple</title>\n";
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("bopple-net-test-" + std::to_string(::testing::UnitTest::
                                                                              GetInstance()
                                                                                  ->random_seed()) +
                                      ".html");
  {
    std::ofstream out(file, std::ios::binary);
    out << kPage;
  }
  const struct {
    const char* Name;
    LinkPage Page;
  } kPages[] = {
      {"the page's bytes", {{}, kPage}},
      {"the page's file", {file, std::nullopt}},
      {"a missing file", {file.string() + ".missing", std::nullopt}},
  };
  const struct {
    const char* Target;
    http::verb Method;
    bool IsPage; // else 404 (or 405 for another method on the page)
  } kRequests[] = {
      {"/", http::verb::get, true},
      {"/bopple.html", http::verb::get, true},
      {"/bopple.html.gz", http::verb::get, false},
      {"/favicon.ico", http::verb::get, false},
      {"/link", http::verb::get, false}, // no upgrade asked for
      {"/", http::verb::head, true},
  };
  for (const auto& served : kPages) {
    SCOPED_TRACE(served.Name);
    const bool pageThere = served.Page.Bytes || served.Page.File == file;
    Ear hostEar;
    auto host = Listen(hostEar, served.Page);
    ASSERT_TRUE(host);
    asio::io_context io;
    beast::tcp_stream client(io);
    client.connect(tcp::endpoint{asio::ip::make_address("127.0.0.1"), host->Port()});
    beast::flat_buffer buffer;
    for (const auto& asked : kRequests) {
      SCOPED_TRACE(asked.Target);
      http::request<http::empty_body> request{asked.Method, asked.Target, kHttpVersion};
      request.set(http::field::host, "127.0.0.1");
      http::write(client, request);
      http::response_parser<http::string_body> parser;
      parser.skip(asked.Method == http::verb::head);
      http::read(client, buffer, parser);
      const auto& response = parser.get();
      if (asked.IsPage && pageThere) {
        EXPECT_EQ(response.result(), http::status::ok);
        EXPECT_EQ(response[http::field::content_type], "text/html; charset=utf-8");
        EXPECT_EQ(response[http::field::content_length], std::to_string(kPage.size()));
        EXPECT_EQ(response.body(), asked.Method == http::verb::head ? "" : kPage);
      } else {
        EXPECT_EQ(response.result(), http::status::not_found);
      }
      EXPECT_TRUE(response.keep_alive());
    }
    EXPECT_TRUE(host->Take().empty());
    EXPECT_EQ(hostEar.Wakes(), 0);
  }
  std::filesystem::remove(file);
}

// Either side's Close reaches the other side as closed, after what it sent before.
TEST(LinkSocket, EitherSidesCloseReachesTheOtherAfterWhatItSent) {
  for (const bool hostCloses : {true, false}) {
    SCOPED_TRACE(hostCloses ? "the host closes" : "the guest closes");
    Ear hostEar, guestEar;
    auto host = Listen(hostEar);
    ASSERT_TRUE(host);
    LinkGuest guest("127.0.0.1", host->Port(), guestEar.Wake());
    const LinkId id = Join(hostEar, *host, guestEar, guest);
    ASSERT_NE(id, 0u);
    if (hostCloses) {
      host->Send(id, "refused code");
      host->Close(id);
      host->Send(id, "welcome"); // too late: nothing
    } else {
      guest.Send("release up");
      guest.Close();
      guest.Send("press up");
    }
    ASSERT_TRUE(hostEar.Until(*host, HasClosed(id)));
    ASSERT_TRUE(guestEar.Until(guest, HasClosed(ui::net::kGuestLink)));
    const LinkEvent* hostClosed = Find(hostEar.Heard, LinkEvent::Kind::Closed, id);
    const LinkEvent* guestClosed = Find(guestEar.Heard, LinkEvent::Kind::Closed, ui::net::kGuestLink);
    EXPECT_EQ(hostClosed->Why, hostCloses ? Ended::Here : Ended::There) << hostClosed->Text;
    EXPECT_EQ(guestClosed->Why, hostCloses ? Ended::There : Ended::Here) << guestClosed->Text;
    if (hostCloses)
      EXPECT_EQ(Messages(guestEar.Heard, ui::net::kGuestLink),
                std::vector<std::string>{"refused code"});
    else
      EXPECT_EQ(Messages(hostEar.Heard, id), std::vector<std::string>{"release up"});
    // Closed is the last word of a connection, and said once: by the time another guest has
    // come in, what the closing left pending at the host has ended too.
    EXPECT_EQ(guestEar.Heard.back().What, LinkEvent::Kind::Closed);
    Ear laterEar;
    LinkGuest later("127.0.0.1", host->Port(), laterEar.Wake());
    ASSERT_NE(Join(hostEar, *host, laterEar, later), 0u);
    std::vector<LinkEvent::Kind> afterOpening;
    for (const LinkEvent& event : hostEar.Heard)
      if (event.Id == id && event.What != LinkEvent::Kind::Opened) afterOpening.push_back(event.What);
    EXPECT_EQ(afterOpening.back(), LinkEvent::Kind::Closed);
    EXPECT_EQ(std::count(afterOpening.begin(), afterOpening.end(), LinkEvent::Kind::Closed), 1);
  }
}

// A side that goes away mid-stream, its peer still writing to it: the other side hears closed
// and nothing crashes.
TEST(LinkSocket, ASideGoingAwayIsClosedAtTheOther) {
  constexpr int kBurst = 500;
  {
    SCOPED_TRACE("the host goes");
    Ear hostEar, guestEar;
    auto host = Listen(hostEar);
    ASSERT_TRUE(host);
    LinkGuest guest("127.0.0.1", host->Port(), guestEar.Wake());
    const LinkId id = Join(hostEar, *host, guestEar, guest);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < kBurst; ++i) {
      guest.Send("press up");
      host->Send(id, std::string(ui::kHostMessageMost, 'p'));
    }
    host.reset();
    ASSERT_TRUE(guestEar.Until(guest, HasClosed(ui::net::kGuestLink)));
    const LinkEvent* closed =
        Find(guestEar.Heard, LinkEvent::Kind::Closed, ui::net::kGuestLink);
    EXPECT_NE(closed->Why, Ended::Here);
    EXPECT_FALSE(closed->Text.empty());
    EXPECT_EQ(closed->Text.find('\n'), std::string::npos);
  }
  {
    SCOPED_TRACE("the guest goes");
    Ear hostEar, guestEar;
    auto host = Listen(hostEar);
    ASSERT_TRUE(host);
    auto guest = std::make_unique<LinkGuest>("127.0.0.1", host->Port(), guestEar.Wake());
    const LinkId id = Join(hostEar, *host, guestEar, *guest);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < kBurst; ++i) {
      guest->Send("press up");
      host->Send(id, std::string(ui::kHostMessageMost, 'p'));
    }
    guest.reset();
    ASSERT_TRUE(hostEar.Until(*host, HasClosed(id)));
    EXPECT_NE(Find(hostEar.Heard, LinkEvent::Kind::Closed, id)->Why, Ended::Here);
  }
}

// A guest that reads nothing while the host sends: the host gives it up rather than hold ever
// more for it, and its own going leaves the host whole.
TEST(LinkSocket, AGuestThatTakesNothingIsGivenUp) {
  // Enough to fill both sockets' buffers and the host's bound many times over.
  constexpr int kBatches = 256;
  constexpr int kBatch = 1024;
  Ear hostEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  asio::io_context io;
  websocket::stream<tcp::socket> raw(io);
  raw.next_layer().connect({asio::ip::make_address("127.0.0.1"), host->Port()});
  raw.handshake("127.0.0.1", std::string(ui::kLinkPath));
  const LinkId id = NextOpened(hostEar, *host);
  ASSERT_NE(id, 0u);
  const std::string picture(ui::kHostMessageMost, 'p');
  bool closed = false;
  for (int batch = 0; batch < kBatches && !closed; ++batch) {
    for (int i = 0; i < kBatch; ++i) host->Send(id, picture);
    for (LinkEvent& event : host->Take()) hostEar.Heard.push_back(std::move(event));
    closed = HasClosed(id)(hostEar.Heard);
  }
  ASSERT_TRUE(hostEar.Until(*host, HasClosed(id)));
  EXPECT_EQ(Find(hostEar.Heard, LinkEvent::Kind::Closed, id)->Why, Ended::Lost);
}

// A guest that sends faster than the game takes: the host holds no more of its messages than
// the bound and ends it, Refused, rather than hold ever more; its Closed still comes, and the
// host goes on.
TEST(LinkSocket, AGuestThatSendsFasterThanTheGameTakesIsEnded) {
  Ear hostEar, guestEar;
  auto host = Listen(hostEar);
  ASSERT_TRUE(host);
  LinkGuest guest("127.0.0.1", host->Port(), guestEar.Wake());
  const LinkId id = Join(hostEar, *host, guestEar, guest);
  ASSERT_NE(id, 0u);
  // From here nobody takes the host's events until the guest has been ended.
  std::vector<std::string> sent;
  for (std::size_t i = 0; i < ui::net::kQueuedMessagesMost + 100; ++i) {
    sent.push_back("press " + std::to_string(i));
    guest.Send(sent.back());
  }
  ASSERT_TRUE(guestEar.Until(guest, HasClosed(ui::net::kGuestLink)));
  const std::vector<LinkEvent> heard = host->Take();
  sent.resize(ui::net::kQueuedMessagesMost);
  EXPECT_EQ(Messages(heard, id), sent);
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().What, LinkEvent::Kind::Closed);
  EXPECT_EQ(heard.back().Id, id);
  EXPECT_EQ(heard.back().Why, Ended::Refused);
  EXPECT_EQ(heard.back().Text, "sends faster than the game takes");

  Ear laterEar;
  LinkGuest later("127.0.0.1", host->Port(), laterEar.Wake());
  const LinkId laterId = Join(hostEar, *host, laterEar, later);
  ASSERT_NE(laterId, 0u);
  later.Send("join 123456");
  ASSERT_TRUE(hostEar.Until(*host, HasMessages(laterId, 1)));
  EXPECT_EQ(Messages(hostEar.Heard, laterId), std::vector<std::string>{"join 123456"});
}

TEST(LinkSocket, APortInUseIsAnErrorOfOneLine) {
  Ear firstEar, secondEar;
  auto first = Listen(firstEar);
  ASSERT_TRUE(first);
  std::string error;
  const auto second = LinkHost::Listen(first->Port(), {}, secondEar.Wake(), error);
  EXPECT_FALSE(second);
  EXPECT_NE(error.find(std::to_string(first->Port())), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(error.find('\r'), std::string::npos) << error;
}

TEST(LinkSocket, AGuestWithNoHostIsClosedWithoutOpeningAsNoHost) {
  std::uint16_t port = 0;
  {
    Ear ear;
    port = Listen(ear)->Port(); // a port free a moment ago, nobody's now
  }
  Ear guestEar;
  LinkGuest guest("127.0.0.1", port, guestEar.Wake());
  ASSERT_TRUE(guestEar.Until(guest, HasClosed(ui::net::kGuestLink)));
  ASSERT_EQ(guestEar.Heard.size(), 1u);
  EXPECT_EQ(guestEar.Heard[0].Why, Ended::NoHost);
  EXPECT_FALSE(guestEar.Heard[0].Text.empty());
}

} // namespace
