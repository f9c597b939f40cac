#include "ui/net/link_play.h"

#include <limits>
#include <random>
#include <utility>

#include "ui/link.h"
#include "ui/link_ends.h"
#include "ui/net/interfaces.h"
#include "ui/net/link_socket.h"
#include "ui/paddles.h"

namespace ui::net {

namespace {

std::string NewCode() {
  std::random_device random;
  return NewJoinCode([&random] { return static_cast<std::uint32_t>(random()); });
}

struct Hosting {
  std::unique_ptr<LinkHost> Sockets;
  HostEnd End;
};

struct Joining {
  std::unique_ptr<LinkGuest> Sockets;
  GuestEnd End;
};

} // namespace

struct LinkPlay::Ends {
  std::optional<Hosting> Host;
  std::optional<Joining> Guest;

  void Apply(const HostDoes& does) {
    for (const auto& [id, text] : does.Send)
      Host->Sockets->Send(id, text);
    for (LinkId id : does.Close)
      Host->Sockets->Close(id);
  }

  void Add(LinkNews& news, bool& came, const HostDoes& does) {
    Apply(does);
    news.Keys.insert(news.Keys.end(), does.Keys.begin(), does.Keys.end());
    came = came || does.GuestCame;
  }

  void Add(LinkNews& news, const GuestDoes& does, std::optional<Picture>& show) {
    for (const std::string& text : does.Send)
      Guest->Sockets->Send(text);
    if (does.Close) Guest->Sockets->Close();
    if (does.Show) show = does.Show;
    if (does.Winner) news.Winner = does.Winner;
    if (does.End) news.End = does.End;
  }
};

LinkPlay::LinkPlay() : ends_(std::make_unique<Ends>()) {}
LinkPlay::~LinkPlay() = default;

std::string LinkPlay::Start(const Network& link, std::filesystem::path page,
                            std::function<void()> wake, std::int64_t now) {
  SeatLink(link.Is);
  if (link.Is == Network::Part::None) return {};
  if (link.Is == Network::Part::Guest) {
    ends_->Guest.emplace(Joining{std::make_unique<LinkGuest>(link.Address, link.Port, wake),
                                 GuestEnd(link.Code, now)});
    std::string joins = "Joining ";
    joins += link.Address;
    screen_ = LinkScreen(link.Is, std::move(joins));
    return {};
  }
  std::string error;
  auto sockets = LinkHost::Listen(link.Port, {std::move(page), {}}, std::move(wake), error);
  if (!sockets) {
    std::string line = "cannot host on port ";
    line += std::to_string(link.Port);
    line += ": ";
    line += error;
    return line;
  }
  const std::string code = NewCode();
  const std::vector<std::string> addresses = JoinAddresses(InterfaceAddresses(), sockets->Port());
  for (const std::string& address : addresses) {
    std::string line = "join at ";
    line += address;
    line += " with code ";
    line += code;
    line += ": bopple --join=";
    line += address;
    line += " --code=";
    line += code;
    line += ", or http://";
    line += address;
    line += "/ in a browser";
    joinLines_.push_back(std::move(line));
  }
  ends_->Host.emplace(Hosting{std::move(sockets), HostEnd(code)});
  std::string status = "Join ";
  status += addresses.front();
  status += " code ";
  status += code;
  screen_ = LinkScreen(link.Is, std::move(status));
  return {};
}

LinkNews LinkPlay::Turn(HeldKeys& held, Form1* form, std::int64_t now) {
  LinkNews news;
  if (Hosting* hosting = ends_->Host ? &*ends_->Host : nullptr) {
    bool came = false;
    for (LinkEvent& event : hosting->Sockets->Take()) {
      switch (event.What) {
      case LinkEvent::Kind::Opened:
        ends_->Add(news, came, hosting->End.Opened(event.Id, std::move(event.Text), now));
        break;
      case LinkEvent::Kind::Message:
        ends_->Add(news, came, hosting->End.Heard(event.Id, event.Text, held, now));
        break;
      case LinkEvent::Kind::Closed:
        ends_->Add(news, came, hosting->End.Closed(event.Id, held, now));
        break;
      case LinkEvent::Kind::Note: break;
      }
    }
    if (hosting->End.NextLook() <= now) ends_->Add(news, came, hosting->End.Look(held, now));
    if (came) screen_.GuestCame(form);
  }
  if (Joining* joining = ends_->Guest ? &*ends_->Guest : nullptr) {
    std::optional<Picture> show;
    for (LinkEvent& event : joining->Sockets->Take()) {
      switch (event.What) {
      case LinkEvent::Kind::Opened: ends_->Add(news, joining->End.Opened(now), show); break;
      case LinkEvent::Kind::Message:
        ends_->Add(news, joining->End.Heard(event.Text, now), show);
        break;
      case LinkEvent::Kind::Closed:
        ends_->Add(news, joining->End.Closed(event.Text, now), show);
        break;
      case LinkEvent::Kind::Note: break;
      }
    }
    if (joining->End.NextLook() <= now) ends_->Add(news, joining->End.Look(now), show);
    if (show) screen_.Shown(std::move(*show), form);
  }
  return news;
}

void LinkPlay::Shows(const Picture& picture) {
  if (ends_->Host) ends_->Apply(ends_->Host->End.Show(picture));
}

void LinkPlay::Winner(std::string text) {
  if (ends_->Host) ends_->Apply(ends_->Host->End.Winner(std::move(text)));
}

void LinkPlay::Key(const GameKey& key) {
  if (!ends_->Guest) return;
  LinkNews ignored;
  std::optional<Picture> none;
  ends_->Add(ignored, ends_->Guest->End.Key(key), none);
}

std::optional<std::int64_t> LinkPlay::LookDue() const {
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  std::int64_t due = kNever;
  if (ends_->Host) due = ends_->Host->End.NextLook();
  if (ends_->Guest) due = ends_->Guest->End.NextLook();
  if (due == kNever) return std::nullopt;
  return due;
}

void LinkPlay::End() {
  ends_->Host.reset();
  ends_->Guest.reset();
}

} // namespace ui::net
