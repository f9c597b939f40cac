/*
 * Runs a network match by passing what the sockets heard to the rules of HostEnd or GuestEnd and
 * carrying out what they answer. Start sets up one side at most, and the other methods act only on
 * the side that exists. Turn is the regular pass: it takes the waiting events, lets the rules look
 * at the clock, updates the screen and returns the news for the caller. Shows, Winner and Key feed
 * in what happens locally, while LookDue tells when the next Turn is needed even if nothing
 * arrives.
 */
#include "ui/net/link_play.h"

#include <algorithm>
#include <cstdio>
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

// The system's random source, for the join codes and the secrets.
std::uint32_t Drawn() {
  // Static, so one device serves every draw instead of being set up again for each number.
  static std::random_device random;
  return static_cast<std::uint32_t>(random());
}

struct Hosting {
  std::unique_ptr<LinkHost> Sockets;
  HostEnd End;
};

struct Joining {
  std::unique_ptr<LinkGuest> Sockets;
  GuestEnd End;
  std::string Host;
  std::uint16_t Port;
  std::function<void()> Wake;
  int Connections = 1; // made so far: what an older one heard is not this one's
};

} // namespace

struct LinkPlay::Ends {
  std::optional<Hosting> Host;
  std::optional<Joining> Guest;

  // Messages go before closes, so a connection that is being dropped is still sent its last words.
  void Apply(const HostDoes& does) {
    for (const auto& [id, text] : does.Send)
      Host->Sockets->Send(id, text);
    for (LinkId id : does.Close)
      Host->Sockets->Close(id);
  }

  // Went is handled before came: if one answer holds both, the countdown is started and then
  // cleared, and the screen ends with a guest present.
  void Add(LinkNews& news, LinkScreen& screen, Form1* form, const HostDoes& does,
           std::int64_t now) {
    Apply(does);
    news.Keys.insert(news.Keys.end(), does.Keys.begin(), does.Keys.end());
    if (does.GuestWent) screen.GuestWent(now, form);
    if (does.GuestCame) screen.GuestCame(form);
  }

  // Pictures are only noted in `show`, so a later one replaces an earlier one and the caller draws
  // once.
  void Add(LinkNews& news, const GuestDoes& does, std::optional<Picture>& show) {
    for (const std::string& text : does.Send)
      Guest->Sockets->Send(text);
    if (does.Close) Guest->Sockets->Close();
    if (does.Connect) { // the old connection's sockets go first, and what they heard with them
      Guest->Sockets.reset();
      Guest->Sockets = std::make_unique<LinkGuest>(Guest->Host, Guest->Port, Guest->Wake);
      ++Guest->Connections;
    }
    if (does.Show) show = does.Show;
    if (does.Winner) news.Winner = does.Winner;
    if (does.End) news.End = does.End;
  }
};

// Flushed at once, since stdout is often block-buffered when it goes to a file or pipe and the
// join lines would wait there.
void Print(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    std::printf("bopple: %s\n", line.c_str());
  std::fflush(stdout);
}

LinkPlay::LinkPlay() : ends_(std::make_unique<Ends>()) {}
// Defined here, where Ends is complete, as its unique_ptr needs to delete it.
LinkPlay::~LinkPlay() = default;

std::string LinkPlay::Start(const Network& link, std::filesystem::path page,
                            std::function<void()> wake, std::int64_t now) {
  SeatLink(link.Is);
  if (link.Is == Network::Part::None) return {};
  if (link.Is == Network::Part::Guest) {
    // The address, port and wake are kept beside the sockets because each reconnection builds a
    // new LinkGuest from them.
    ends_->Guest.emplace(Joining{std::make_unique<LinkGuest>(link.Address, link.Port, wake),
                                 GuestEnd(link.Code, now), link.Address, link.Port, wake});
    std::string joins = "Joining ";
    joins += link.Address;
    screen_ = LinkScreen(link.Is, std::move(joins));
    return {};
  }
  std::string error;
  auto sockets = LinkHost::Listen(link.Port, {std::move(page), {}}, std::move(wake), error);
  // On failure no host is stored, so later calls to Turn or Shows find nothing to do.
  if (!sockets) {
    return "cannot host on " + error;
  }
  const std::string code = NewJoinCode(Drawn);
  // The port is read here, before the sockets are moved into Hosting.
  addresses_ = JoinAddresses(InterfaceAddresses(), sockets->Port());
  ends_->Host.emplace(Hosting{std::move(sockets), HostEnd(code, Drawn)});
  screen_ = LinkScreen(link.Is);
  // Must follow the new screen_, which would otherwise overwrite the text that Invite sets. There
  // is no form yet; Dress puts the text in later.
  Invite(code, nullptr);
  return {};
}

void LinkPlay::Invite(const std::string& code, Form1* form) {
  joinLines_.clear();
  for (const std::string& address : addresses_) {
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
  // The label has room for one address, the first; joinLines_ has a line for each.
  std::string status = "Join ";
  status += addresses_.front();
  status += " code ";
  status += code;
  screen_.Invite(std::move(status), form);
}

LinkNews LinkPlay::Turn(HeldKeys& held, Form1* form, std::int64_t now) {
  LinkNews news;
  if (Hosting* hosting = ends_->Host ? &*ends_->Host : nullptr) {
    for (LinkEvent& event : hosting->Sockets->Take()) {
      switch (event.What) {
      case LinkEvent::Kind::Opened:
        ends_->Add(news, screen_, form, hosting->End.Opened(event.Id, std::move(event.Text), now),
                   now);
        break;
      case LinkEvent::Kind::Message:
        ends_->Add(news, screen_, form, hosting->End.Heard(event.Id, event.Text, held, now), now);
        break;
      case LinkEvent::Kind::Closed:
        ends_->Add(news, screen_, form, hosting->End.Closed(event.Id, held, now), now);
        break;
      case LinkEvent::Kind::Note: news.Lines.push_back(std::move(event.Text)); break;
      }
    }
    // Looked at after the events, so a message already waiting counts before the guest is judged
    // silent.
    if (hosting->End.NextLook() <= now)
      ends_->Add(news, screen_, form, hosting->End.Look(held, now), now);
    screen_.Tick(now, form);
    // Compared by count, so two codes retired in one turn (0 to 2) are announced once, with the
    // code that holds now.
    if (hosting->End.CodesRetired() != codesRetired_) {
      codesRetired_ = hosting->End.CodesRetired();
      news.Lines.push_back("too many wrong join codes: a new code, and no guest for a minute");
      Invite(hosting->End.Code(), form);
      news.Lines.insert(news.Lines.end(), joinLines_.begin(), joinLines_.end());
    }
  }
  if (Joining* joining = ends_->Guest ? &*ends_->Guest : nullptr) {
    std::optional<Picture> show;
    const int connection = joining->Connections;
    for (LinkEvent& event : joining->Sockets->Take()) {
      // A reconnection in this loop raises the count, say from 1 to 2, and the remaining events
      // belong to the old sockets. Passing them on could make the rules take an old close for the
      // new connection's.
      if (joining->Connections != connection) break;
      switch (event.What) {
      case LinkEvent::Kind::Opened: ends_->Add(news, joining->End.Opened(now), show); break;
      case LinkEvent::Kind::Message:
        ends_->Add(news, joining->End.Heard(event.Text, now), show);
        break;
      case LinkEvent::Kind::Closed:
        // Just NoHost is told apart; every other cause counts as a lost link, which the rules may
        // try to make again.
        ends_->Add(
            news,
            joining->End.Closed(
                event.Text, event.Why == Ended::NoHost ? GuestLoss::NoHost : GuestLoss::Lost, now),
            show);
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
  // Filtered through ForGuest first, so the host's own waiting or countdown text does not reach
  // the guest.
  if (ends_->Host) ends_->Apply(ends_->Host->End.Show(screen_.ForGuest(picture)));
}

void LinkPlay::Winner(std::string text) {
  if (ends_->Host) ends_->Apply(ends_->Host->End.Winner(std::move(text)));
}

void LinkPlay::Key(const GameKey& key, Form1* form, std::int64_t now) {
  if (!ends_->Guest) return;
  LinkNews ignored;
  std::optional<Picture> show;
  ends_->Add(ignored, ends_->Guest->End.Key(key, now), show);
  // Drawn right away, without waiting for the next Turn.
  if (show) screen_.Shown(std::move(*show), form);
}

// The earlier of the rules' next look and the label's next change: 5000 and 4200 give 4200. With
// no countdown, kNever lets the first win; if nothing is due at all, the result is empty.
std::optional<std::int64_t> LinkPlay::LookDue() const {
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  std::int64_t due = kNever;
  if (ends_->Host)
    due = std::min(ends_->Host->End.NextLook(), screen_.NextChange().value_or(kNever));
  if (ends_->Guest) due = ends_->Guest->End.NextLook();
  if (due == kNever) return std::nullopt;
  return due;
}

// Drops the sockets and rules of either side; Turn then returns empty news and LookDue nothing,
// while screen_ keeps its state.
void LinkPlay::End() {
  ends_->Host.reset();
  ends_->Guest.reset();
}

} // namespace ui::net
