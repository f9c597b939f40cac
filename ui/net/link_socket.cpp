// Boost.Beast's HTTP and WebSocket over Boost.Asio, on one io_context per host or guest that
// only its own thread runs: every object below but the event queue is touched on that thread
// alone, so none of them needs a lock. Send and Close post their work to it.
#include "ui/net/link_socket.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <deque>
#include <exception>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include "ui/link.h"

namespace ui::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Bounds on what an unknown client may hold of the host: the time to send a request's header
// (or to send the next one on a kept connection), and a request's size; a page request has no
// body. Either side's opening or closing handshake is bounded too, and so is the guest's wait
// for the host's TCP to answer, so that an address that swallows packets ends as Lost.
constexpr std::chrono::seconds kRequestWithin{30};
constexpr std::chrono::seconds kHandshakeWithin{30};
constexpr std::chrono::seconds kConnectWithin{30};
constexpr std::uint32_t kRequestHeaderMost = 8 * 1024;
constexpr std::uint64_t kRequestBodyMost = 0;
constexpr char kServerName[] = "Bopple";
constexpr char kPageType[] = "text/html; charset=utf-8";

// The events, handed from the io thread to the caller's.
class EventQueue {
public:
  explicit EventQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // False, and nothing queued, for a message that finds kQueuedMessagesMost before it.
  bool Push(LinkEvent event) {
    bool wasEmpty = false;
    {
      std::lock_guard lock(mutex_);
      if (event.What == LinkEvent::Kind::Message) {
        if (messages_ == kQueuedMessagesMost) return false;
        ++messages_;
      }
      wasEmpty = events_.empty();
      events_.push_back(std::move(event));
    }
    // One wake for a run of events: the caller takes them all at once.
    if (wasEmpty && wake_) wake_();
    return true;
  }

  std::vector<LinkEvent> Take() {
    std::lock_guard lock(mutex_);
    messages_ = 0;
    return std::exchange(events_, {});
  }

private:
  std::function<void()> wake_;
  std::mutex mutex_;
  std::vector<LinkEvent> events_;
  std::size_t messages_ = 0; // of events_
};

// Runs the io thread until it is stopped. A handler that throws (memory gone, say) loses what it
// was doing; the thread goes on with the rest rather than end the program.
void Run(asio::io_context& io) {
  while (true) {
    try {
      io.run();
      return;
    } catch (const std::exception&) {
    }
  }
}

// Text that came from the other side, as it may reach a screen or a log: printable ASCII.
std::string Printable(std::string_view text) {
  std::string printable(text);
  std::replace_if(
      printable.begin(), printable.end(), [](char c) { return c < ' ' || c > '~'; }, '?');
  return printable;
}

// An error's text on one line: Windows' messages may end in a line break.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  return text;
}

// An address as the door counts it (ui::net::DoorAddress): an IPv4 guest of a dual-stack socket
// is that IPv4 address, an IPv6 one its /64, written from its bytes so that no zone or other
// spelling makes two of one network.
std::string DoorAddressOf(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_string();
  const asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  const asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // The first four groups, in lowercase hex; the zero groups at their end join the "::".
  std::size_t groups = 4;
  while (groups > 0 && bytes[2 * groups - 2] == 0 && bytes[2 * groups - 1] == 0) --groups;
  std::string text;
  for (std::size_t group = 0; group < groups; ++group) {
    if (group > 0) text += ':';
    const unsigned value = bytes[2 * group] << 8 | bytes[2 * group + 1];
    char digits[4];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value, 16).ptr);
  }
  return text + "::/64";
}

// Why a read or write ended, where nothing said so before.
std::pair<Ended, std::string> Ending(const beast::error_code& error,
                                     const websocket::stream<beast::tcp_stream>& ws) {
  if (error == websocket::error::closed) {
    std::string text = "closed by the other side";
    // The other side's words, of which only printable ASCII reaches a player's screen.
    const std::string reason =
        Printable({ws.reason().reason.data(), ws.reason().reason.size()});
    if (!reason.empty()) text += ": " + reason;
    return {Ended::There, OneLine(text)};
  }
  if (error == websocket::error::message_too_big) return {Ended::Refused, "message too long"};
  // Beast's other WebSocket errors are a peer's broken frames or handshake.
  if (error.category() == make_error_code(websocket::error::closed).category())
    return {Ended::Refused, OneLine(error.message())};
  return {Ended::Lost, OneLine(error.message())};
}

// A request's target and fields, whichever string view this Boost's Beast has.
std::string_view Target(const http::request<http::string_body>& request) {
  return {request.target().data(), request.target().size()};
}

std::string_view Field(const http::request<http::string_body>& request, http::field name) {
  const auto value = request[name];
  return {value.data(), value.size()};
}

// Whether a WebSocket upgrade comes from a guest of this host: a desktop guest sends no Origin,
// the page opened from a file sends "null", and the page as this host served it comes from the
// host that the request names. Any other page is a site that the player's browser is visiting.
bool FromOurOwn(const http::request<http::string_body>& request) {
  if (request.find(http::field::origin) == request.end()) return true;
  const std::string_view origin = Field(request, http::field::origin);
  if (origin == "null") return true;
  const std::string_view host = Field(request, http::field::host);
  constexpr std::string_view kScheme = "http://";
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  const auto same = [&](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
  };
  return !host.empty() && origin.size() == kScheme.size() + host.size() &&
         same(origin.substr(0, kScheme.size()), kScheme) &&
         same(origin.substr(kScheme.size()), host);
}

// An upgrade request of the fields that Beast's handshake reads, as bytes: for Beast to read
// from its buffer, which a client's own request, with its cookies and the like, may not fit.
std::string HandshakeRequest(const http::request<http::string_body>& request) {
  http::request<http::empty_body> handshake{request.method(), request.target(),
                                            request.version()};
  for (const http::field name : {http::field::host, http::field::connection, http::field::upgrade,
                                 http::field::sec_websocket_key,
                                 http::field::sec_websocket_version})
    if (const auto found = request.find(name); found != request.end())
      handshake.set(name, found->value());
  std::ostringstream bytes;
  bytes << handshake;
  return std::move(bytes).str();
}

// After a failure to take a connection (descriptors, memory or buffers run out), the wait before
// the next try, doubled at each failure and begun again at a success: trying again at once would
// keep the io thread busy while the connection waits in the backlog.
constexpr std::chrono::milliseconds kAcceptPauseLeast{50};
constexpr std::chrono::milliseconds kAcceptPauseMost{1000};

// How much of a refused page's origin its note tells.
constexpr std::size_t kNoteOriginMost = 100;
constexpr std::chrono::seconds kNoteEvery{1};

// One WebSocket connection, either side's, from its opening handshake to its end.
class Connection : public std::enable_shared_from_this<Connection> {
public:
  using Gone = std::function<void(LinkId)>;

  Connection(websocket::stream<beast::tcp_stream> ws, LinkId id, std::size_t messageMost,
             EventQueue& events, Gone gone)
      : ws_(std::move(ws)), id_(id), events_(events), gone_(std::move(gone)) {
    ws_.read_message_max(messageMost);
    ws_.auto_fragment(false);
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = kHandshakeWithin;
    timeout.idle_timeout = websocket::stream_base::none(); // the heartbeat is the caller's
    timeout.keep_alive_pings = false;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, kServerName);
    }));
  }

  websocket::stream<beast::tcp_stream>& Stream() { return ws_; }

  // Ended, or closed before it opened: a handshake still under way is not to go on.
  bool Over() const { return ended_; }

  // The handshake is done: the connection is open.
  void Opened(std::string address) {
    ws_.text(true);
    open_ = true;
    events_.Push({LinkEvent::Kind::Opened, id_, std::move(address), {}});
    Read();
    if (!unsent_.empty()) Write();
  }

  // The opening handshake failed, or never came.
  void Failed(const beast::error_code& error) {
    if (ended_) return;
    ended_ = true;
    const Ended why = error == asio::error::connection_refused ? Ended::NoHost : Ended::Lost;
    events_.Push({LinkEvent::Kind::Closed, id_, OneLine(error.message()), why});
    Abort();
  }

  void Send(std::string text) {
    if (ended_ || closing_) return;
    unsentBytes_ += text.size();
    if (unsentBytes_ > kUnsentMost) {
      End(Ended::Lost, "the other side takes nothing");
      return;
    }
    unsent_.push_back(std::move(text));
    if (open_ && !writing_) Write();
  }

  // Closes once everything sent has gone.
  void Close(websocket::close_code code, Ended why, std::string text) {
    if (ended_ || closing_) return;
    closing_ = true;
    closingWhy_ = why;
    closingText_ = std::move(text);
    closeCode_ = code;
    if (!open_) {
      End(why, closingText_);
      return;
    }
    if (!writing_ && unsent_.empty()) Shut();
  }

  // Ends at once, without a closing handshake.
  void Abort() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

private:
  void Read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      self->OnRead(error);
    });
  }

  void OnRead(const beast::error_code& error) {
    if (error) {
      const auto [why, text] = Ending(error, ws_);
      End(why, text);
      return;
    }
    if (!ws_.got_text()) {
      // Stop reading; the closing handshake reads what is left.
      Close(websocket::close_code::unknown_data, Ended::Refused, "binary message");
      return;
    }
    std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!events_.Push({LinkEvent::Kind::Message, id_, std::move(text), {}})) {
      End(Ended::Refused, "sends faster than the game takes");
      return;
    }
    if (!closing_) Read();
  }

  void Write() {
    writing_ = true;
    ws_.async_write(asio::buffer(unsent_.front()),
                    [self = shared_from_this()](beast::error_code error, std::size_t) {
                      self->OnWrite(error);
                    });
  }

  void OnWrite(const beast::error_code& error) {
    writing_ = false;
    if (ended_) return;
    if (error) {
      const auto [why, text] = Ending(error, ws_);
      End(why, text);
      return;
    }
    unsentBytes_ -= unsent_.front().size();
    unsent_.pop_front();
    if (!unsent_.empty())
      Write();
    else if (closing_)
      Shut();
  }

  void Shut() {
    ws_.async_close(closeCode_, [self = shared_from_this()](beast::error_code) {
      self->End(self->closingWhy_, self->closingText_);
    });
  }

  // The first end to be seen is the one told; a read or write still pending ends at the socket's
  // close and tells nothing more.
  void End(Ended why, const std::string& text) {
    if (ended_) return;
    ended_ = true;
    const auto keep = shared_from_this(); // past gone_, which may drop the host's hold on it
    if (closing_) {
      why = closingWhy_;
      events_.Push({LinkEvent::Kind::Closed, id_, closingText_, why});
    } else {
      events_.Push({LinkEvent::Kind::Closed, id_, text, why});
    }
    Abort();
    if (gone_) gone_(id_);
  }

  websocket::stream<beast::tcp_stream> ws_;
  LinkId id_;
  EventQueue& events_;
  Gone gone_;
  beast::flat_buffer buffer_;
  std::deque<std::string> unsent_;
  std::size_t unsentBytes_ = 0;
  bool open_ = false, writing_ = false, closing_ = false, ended_ = false;
  Ended closingWhy_ = Ended::Here;
  std::string closingText_;
  websocket::close_code closeCode_ = websocket::close_code::normal;
};

constexpr std::string_view kClosedHere = "closed here";

} // namespace

std::string DoorAddress(std::string_view address) {
  beast::error_code error;
  const asio::ip::address parsed = asio::ip::make_address(std::string(address), error);
  return error ? std::string(address) : DoorAddressOf(parsed);
}

// ---------------------------------------------------------------------------------------------
// The host.

namespace {
class PageClient;
} // namespace

struct LinkHost::Impl {
  explicit Impl(LinkPage linkPage, std::function<void()> wake)
      : page(std::move(linkPage)), events(std::move(wake)) {}

  asio::io_context io{1};
  LinkPage page;
  EventQueue events;
  // A socket that takes connections, and its wait after a failure to take one.
  struct Listener {
    explicit Listener(tcp::acceptor acceptor)
        : Acceptor(std::move(acceptor)), Pause(Acceptor.get_executor()) {}
    tcp::acceptor Acceptor;
    asio::steady_timer Pause;
    std::chrono::milliseconds Paused{0};
  };
  std::list<Listener> listeners;
  std::map<LinkId, std::shared_ptr<Connection>> open;
  std::size_t opening = 0; // handshakes under way
  LinkId nextId = 1;
  std::uint16_t port = 0;
  std::optional<std::chrono::steady_clock::time_point> lastNote;
  // The clients that are no guests yet, oldest first, by their door addresses.
  struct Waiting {
    std::string Address;
    std::weak_ptr<PageClient> Client;
  };
  std::map<std::uint64_t, Waiting> waiting;
  std::uint64_t nextWaiting = 0;
  std::thread thread;

  void Accept(Listener& listener);
  void Admit(tcp::socket socket);
  void CloseOldest(const std::string* address);
  void Note(std::string text);
  void Upgrade(beast::tcp_stream stream, http::request<http::string_body> request,
               std::string address, std::string early);
  std::optional<std::string> PageBytes() const;
};

namespace {

// A client before any upgrade: page requests, one after another while it keeps the connection.
class PageClient : public std::enable_shared_from_this<PageClient> {
public:
  PageClient(tcp::socket socket, LinkHost::Impl& host, std::uint64_t place)
      : stream_(std::move(socket)), host_(host), place_(place) {}

  void Start(std::string address) {
    address_ = std::move(address);
    Read();
  }

  // Closed to make room: what it was reading or writing ends.
  void Drop() { stream_.close(); }

private:
  void Read() {
    parser_.emplace();
    parser_->header_limit(kRequestHeaderMost);
    parser_->body_limit(kRequestBodyMost);
    stream_.expires_after(kRequestWithin);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->OnRequest(error);
                     });
  }

  void OnRequest(const beast::error_code& error) {
    if (error) return Gone(); // gone, too slow or malformed: the socket closes with this object
    http::request<http::string_body> request = parser_->release();
    if (websocket::is_upgrade(request) && Target(request) == kLinkPath) {
      if (!FromOurOwn(request)) {
        const std::string_view origin = Field(request, http::field::origin);
        host_.Note("refused a connection from " + address_ + ": a page of " +
                   Printable(origin.substr(0, kNoteOriginMost)));
        Refuse(request, http::status::forbidden);
        return;
      }
      if (host_.open.size() + host_.opening >= kOpenMost) {
        host_.Note("refused a connection from " + address_ + ": " + std::to_string(kOpenMost) +
                   " connections open");
        Refuse(request, http::status::service_unavailable);
        return;
      }
      Gone();
      // What came after the request, in its segment, is the WebSocket's.
      host_.Upgrade(std::move(stream_), std::move(request), address_,
                    beast::buffers_to_string(buffer_.data()));
      return;
    }
    Answer(request);
  }

  // An upgrade not taken: its answer, and the connection's end.
  void Refuse(const http::request<http::string_body>& request, http::status status) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request.version());
    response->keep_alive(false);
    response->set(http::field::server, kServerName);
    response->result(status);
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->body() = std::string(http::obsolete_reason(status)) + "\n";
    response->prepare_payload();
    Respond(std::move(response));
  }

  void Answer(const http::request<http::string_body>& request) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request.version());
    response->keep_alive(request.keep_alive());
    response->set(http::field::server, kServerName);
    // The page at "/" and by its file's name.
    const std::string_view target = Target(request);
    const bool page = target == "/" || (target.size() == kPageName.size() + 1 &&
                                        target.front() == '/' && target.substr(1) == kPageName);
    const bool head = request.method() == http::verb::head;
    std::optional<std::string> bytes;
    if (page && (head || request.method() == http::verb::get)) bytes = host_.PageBytes();
    if (bytes) {
      response->result(http::status::ok);
      response->set(http::field::content_type, kPageType);
      // The page belongs to the host that serves it: a new build's page, not a cached one.
      response->set(http::field::cache_control, "no-cache");
      response->content_length(bytes->size());
      if (!head) response->body() = std::move(*bytes);
    } else if (page && !head && request.method() != http::verb::get) {
      response->result(http::status::method_not_allowed);
      response->set(http::field::allow, "GET, HEAD");
      response->prepare_payload();
    } else {
      response->result(http::status::not_found);
      response->set(http::field::content_type, "text/plain; charset=utf-8");
      if (!head) response->body() = "Not found\n";
      response->prepare_payload();
    }
    Respond(std::move(response));
  }

  void Respond(std::shared_ptr<http::response<http::string_body>> response) {
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        if (error || !response->keep_alive()) {
                          beast::error_code ignored;
                          self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                          return self->Gone();
                        }
                        self->Read();
                      });
  }

  // No longer the host's to count, as it ends or becomes a guest. (Not in the destructor, which
  // may run as the host itself goes.)
  void Gone() { host_.waiting.erase(place_); }

  beast::tcp_stream stream_;
  LinkHost::Impl& host_;
  std::uint64_t place_; // in the host's waiting
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
};

} // namespace

void LinkHost::Impl::Accept(Listener& listener) {
  listener.Acceptor.async_accept([this, &listener](beast::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      listener.Paused = {};
      Admit(std::move(socket));
      Accept(listener);
      return;
    }
    const bool noDescriptors = error == asio::error::no_descriptors ||
                               error == boost::system::errc::too_many_files_open_in_system;
    listener.Paused = std::clamp(listener.Paused * 2, kAcceptPauseLeast, kAcceptPauseMost);
    listener.Pause.expires_after(listener.Paused);
    listener.Pause.async_wait([this, &listener, noDescriptors](beast::error_code waited) {
      if (waited) return;
      if (!noDescriptors) return Accept(listener);
      // Out of descriptors, the oldest client that is no guest yet makes room for the next, once
      // there is one: the system refuses an accept without a descriptor before it looks for a
      // connection.
      listener.Acceptor.async_wait(
          tcp::acceptor::wait_read, [this, &listener](beast::error_code ready) {
            if (ready == asio::error::operation_aborted) return;
            CloseOldest(nullptr);
            Accept(listener);
          });
    });
  });
}

void LinkHost::Impl::Admit(tcp::socket socket) {
  beast::error_code ignored;
  const tcp::endpoint peer = socket.remote_endpoint(ignored);
  // Keys and pictures are small and each is wanted at once.
  socket.set_option(tcp::no_delay(true), ignored);
  std::string address = DoorAddressOf(peer.address());
  const auto ofAddress = [&] {
    return std::count_if(waiting.begin(), waiting.end(),
                         [&](const auto& client) { return client.second.Address == address; });
  };
  while (ofAddress() >= static_cast<std::ptrdiff_t>(kWaitingPerAddressMost)) CloseOldest(&address);
  while (waiting.size() >= kWaitingMost) CloseOldest(nullptr);
  const std::uint64_t place = nextWaiting++;
  auto client = std::make_shared<PageClient>(std::move(socket), *this, place);
  waiting.emplace(place, Waiting{address, client});
  client->Start(std::move(address));
}

// Closes the oldest client that is no guest yet, of `address` where given.
void LinkHost::Impl::CloseOldest(const std::string* address) {
  const auto oldest = std::find_if(waiting.begin(), waiting.end(), [&](const auto& client) {
    return !address || client.second.Address == *address;
  });
  if (oldest == waiting.end()) return;
  if (const std::shared_ptr<PageClient> client = oldest->second.Client.lock()) client->Drop();
  waiting.erase(oldest);
}

void LinkHost::Impl::Upgrade(beast::tcp_stream stream, http::request<http::string_body> request,
                             std::string address, std::string early) {
  const LinkId id = nextId++;
  auto connection = std::make_shared<Connection>(
      websocket::stream<beast::tcp_stream>(std::move(stream)), id, kGuestMessageMost, events,
      [this](LinkId gone) { open.erase(gone); });
  // WebSocket has timeouts of its own: the TCP stream's, left from the request, would cut the
  // handshake or an idle link.
  beast::get_lowest_layer(connection->Stream()).expires_never();
  auto upgrade = std::make_shared<http::request<http::string_body>>(std::move(request));
  ++opening;
  const auto accepted = [this, connection, upgrade, id, address](beast::error_code error) {
    --opening;
    if (error) return; // not a connection yet: no event
    open.emplace(id, connection);
    connection->Opened(address);
  };
  if (early.empty()) {
    connection->Stream().async_accept(*upgrade, accepted);
    return;
  }
  // Beast takes bytes already read only before a request of its own, which it reads again
  // (copied at once): the bytes after it are its first frames.
  const std::string bytes = HandshakeRequest(*upgrade) + early;
  connection->Stream().async_accept(asio::buffer(bytes), accepted);
}

void LinkHost::Impl::Note(std::string text) {
  const auto now = std::chrono::steady_clock::now();
  if (lastNote && now - *lastNote < kNoteEvery) return;
  lastNote = now;
  events.Push({LinkEvent::Kind::Note, 0, std::move(text), {}});
}

std::optional<std::string> LinkHost::Impl::PageBytes() const {
  if (page.Bytes) return page.Bytes;
  std::ifstream file(page.File, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return std::move(bytes).str();
}

namespace {

// Opens, binds and listens: no address reuse on Windows, where it would let a second host take
// a port that the first holds.
beast::error_code Bind(tcp::acceptor& acceptor, const tcp::endpoint& at, bool dualStack) {
  beast::error_code error;
  acceptor.open(at.protocol(), error);
  if (error) return error;
  if (at.address().is_v6()) acceptor.set_option(asio::ip::v6_only(!dualStack), error);
  if (error) return error;
#ifndef _WIN32
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (error) return error;
#endif
  acceptor.bind(at, error);
  if (error) return error;
  acceptor.listen(asio::socket_base::max_listen_connections, error);
  return error;
}

} // namespace

LinkHost::LinkHost(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<LinkHost> LinkHost::Listen(std::uint16_t port, LinkPage page,
                                           std::function<void()> wake, std::string& error) {
  auto impl = std::make_unique<Impl>(std::move(page), std::move(wake));
  const auto failed = [&](const beast::error_code& why) {
    error = "port " + std::to_string(port) + ": " + OneLine(why.message());
    return nullptr;
  };
  // One IPv6 socket that takes IPv4 too; where the system will not mix them, an IPv4 socket
  // beside it on the same port; where it has no IPv6, IPv4 alone.
  tcp::acceptor v6(impl->io);
  beast::error_code why = Bind(v6, {tcp::v6(), port}, true);
  bool needV4 = false;
  if (why == asio::error::address_family_not_supported ||
      why == asio::error::no_protocol_option || why == asio::error::invalid_argument) {
    v6 = tcp::acceptor(impl->io);
    why = Bind(v6, {tcp::v6(), port}, false);
    needV4 = true;
  }
  if (why == asio::error::address_family_not_supported) {
    v6 = tcp::acceptor(impl->io);
    why = {};
  }
  if (why) return failed(why);
  std::uint16_t bound = port;
  if (v6.is_open()) {
    bound = v6.local_endpoint(why).port();
    if (why) return failed(why);
    impl->listeners.emplace_back(std::move(v6));
  }
  if (needV4) {
    tcp::acceptor v4(impl->io);
    why = Bind(v4, {tcp::v4(), bound}, false);
    if (why) return failed(why);
    bound = v4.local_endpoint(why).port();
    impl->listeners.emplace_back(std::move(v4));
  }
  impl->port = bound;
  for (Impl::Listener& listener : impl->listeners) impl->Accept(listener);
  Impl& running = *impl;
  impl->thread = std::thread([&running] { Run(running.io); });
  return std::unique_ptr<LinkHost>(new LinkHost(std::move(impl)));
}

LinkHost::~LinkHost() {
  impl_->io.stop();
  impl_->thread.join();
  // The thread is gone: the sockets may be closed here. What the handlers still hold goes with
  // the io_context.
  for (auto& [id, connection] : impl_->open) connection->Abort();
  impl_->open.clear();
  for (Impl::Listener& listener : impl_->listeners) {
    beast::error_code ignored;
    listener.Acceptor.close(ignored);
  }
}

std::uint16_t LinkHost::Port() const { return impl_->port; }

std::vector<LinkEvent> LinkHost::Take() { return impl_->events.Take(); }

void LinkHost::Send(LinkId id, std::string text) {
  asio::post(impl_->io, [impl = impl_.get(), id, text = std::move(text)]() mutable {
    if (const auto found = impl->open.find(id); found != impl->open.end())
      found->second->Send(std::move(text));
  });
}

void LinkHost::Close(LinkId id) {
  asio::post(impl_->io, [impl = impl_.get(), id] {
    if (const auto found = impl->open.find(id); found != impl->open.end())
      found->second->Close(websocket::close_code::normal, Ended::Here, std::string(kClosedHere));
  });
}

// ---------------------------------------------------------------------------------------------
// The guest.

struct LinkGuest::Impl {
  explicit Impl(std::function<void()> wake) : events(std::move(wake)) {}

  asio::io_context io{1};
  EventQueue events;
  tcp::resolver resolver{io};
  std::shared_ptr<Connection> connection;
  asio::executor_work_guard<asio::io_context::executor_type> busy = asio::make_work_guard(io);
  std::thread thread;
};

LinkGuest::LinkGuest(std::string host, std::uint16_t port, std::function<void()> wake)
    : impl_(std::make_unique<Impl>(std::move(wake))) {
  Impl& impl = *impl_;
  impl.connection = std::make_shared<Connection>(
      websocket::stream<beast::tcp_stream>(impl.io), kGuestLink, kHostMessageMost, impl.events,
      nullptr);
  // The Host header names the host as the player did, an IPv6 address in brackets.
  std::string hostHeader = host.find(':') == std::string::npos ? host : "[" + host + "]";
  hostHeader += ":" + std::to_string(port);
  impl.resolver.async_resolve(
      host, std::to_string(port),
      [&impl, hostHeader](beast::error_code error, const tcp::resolver::results_type& found) {
        const std::shared_ptr<Connection> connection = impl.connection;
        if (connection->Over()) return;
        if (error) return connection->Failed(error);
        beast::tcp_stream& stream = beast::get_lowest_layer(connection->Stream());
        stream.expires_after(kConnectWithin);
        stream.async_connect(found, [connection, hostHeader](beast::error_code connectError,
                                                             const tcp::endpoint& at) {
          if (connection->Over()) return;
          if (connectError) return connection->Failed(connectError);
          beast::error_code ignored;
          beast::get_lowest_layer(connection->Stream()).socket().set_option(tcp::no_delay(true),
                                                                            ignored);
          beast::get_lowest_layer(connection->Stream()).expires_never();
          connection->Stream().async_handshake(
              hostHeader, std::string(kLinkPath),
              [connection, at](beast::error_code handshakeError) {
                if (connection->Over()) return;
                if (handshakeError) return connection->Failed(handshakeError);
                connection->Opened(DoorAddressOf(at.address()));
              });
        });
      });
  impl.thread = std::thread([&impl] { Run(impl.io); });
}

LinkGuest::~LinkGuest() {
  impl_->io.stop();
  impl_->thread.join();
  impl_->connection->Abort();
}

std::vector<LinkEvent> LinkGuest::Take() { return impl_->events.Take(); }

void LinkGuest::Send(std::string text) {
  asio::post(impl_->io, [impl = impl_.get(), text = std::move(text)]() mutable {
    impl->connection->Send(std::move(text));
  });
}

void LinkGuest::Close() {
  asio::post(impl_->io, [impl = impl_.get()] {
    impl->connection->Close(websocket::close_code::normal, Ended::Here, std::string(kClosedHere));
  });
}

} // namespace ui::net
