#include "ui/sdl/sdl_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <utility>

#include "ui/link.h"
#include "ui/link_ends.h"
#include "ui/net/interfaces.h"
#include "ui/net/link_socket.h"
#include "ui/paddles.h"

namespace sdl {

namespace {

struct Hosting {
  std::unique_ptr<ui::net::LinkHost> Sockets;
  ui::HostEnd End;
};

struct Joining {
  std::unique_ptr<ui::net::LinkGuest> Sockets;
  ui::GuestEnd End;
};

Uint32 wakeType = 0;
int wakeFds[2] = {-1, -1}; // the pipe's ends: read, write
std::optional<Hosting> hosting;
std::optional<Joining> joining;

void PushWake() {
  SDL_Event event{};
  event.type = wakeType;
  SDL_PushEvent(&event); // thread-safe; a full queue drops it, and the next wake brings all
  const char byte = 1;
  if (wakeFds[1] >= 0 && write(wakeFds[1], &byte, 1) < 0) {
    // full: the window has a wake waiting already
  }
}

// The pipe emptied, as the window takes all the news at once.
void TakeWakes() {
  char bytes[64];
  if (wakeFds[0] < 0) return;
  while (read(wakeFds[0], bytes, sizeof bytes) > 0) {
  }
}

// The first of ui::PagePlaces that is there, or the first, which then answers 404.
std::filesystem::path PageFile() {
  std::filesystem::path folder = ".";
  if (char* base = SDL_GetBasePath()) {
    folder = base;
    SDL_free(base);
  }
  const std::vector<std::filesystem::path> places = ui::PagePlaces(folder);
  for (const std::filesystem::path& place : places) {
    std::error_code error;
    if (std::filesystem::is_regular_file(place, error)) return place;
  }
  return places.front();
}

std::string NewCode() {
  std::random_device random;
  return ui::NewJoinCode([&random] { return static_cast<std::uint32_t>(random()); });
}

void Apply(const ui::HostDoes& does) {
  for (const auto& [id, text] : does.Send)
    hosting->Sockets->Send(id, text);
  for (ui::LinkId id : does.Close)
    hosting->Sockets->Close(id);
}

void Add(HostNews& news, const ui::HostDoes& does) {
  Apply(does);
  news.Keys.insert(news.Keys.end(), does.Keys.begin(), does.Keys.end());
  news.GuestCame = news.GuestCame || does.GuestCame;
}

void Add(GuestNews& news, const ui::GuestDoes& does) {
  for (const std::string& text : does.Send)
    joining->Sockets->Send(text);
  if (does.Close) joining->Sockets->Close();
  if (does.Show) news.Show = does.Show;
  if (does.Winner) news.Winner = does.Winner;
  if (does.End) news.End = does.End;
}

} // namespace

std::string StartLink(const ui::Network& link, std::int64_t now) {
  ui::SeatLink(link.Is);
  if (link.Is == ui::Network::Part::None) return {};
  wakeType = SDL_RegisterEvents(1);
  if (pipe2(wakeFds, O_NONBLOCK | O_CLOEXEC) != 0) wakeFds[0] = wakeFds[1] = -1;
  if (link.Is == ui::Network::Part::Guest) {
    joining.emplace(Joining{std::make_unique<ui::net::LinkGuest>(link.Address, link.Port, PushWake),
                            ui::GuestEnd(link.Code, now)});
    std::string joins = "Joining ";
    joins += link.Address;
    return joins;
  }
  std::string error;
  auto sockets = ui::net::LinkHost::Listen(link.Port, {PageFile(), {}}, PushWake, error);
  if (!sockets) {
    std::fprintf(stderr, "bopple: cannot host on port %u: %s\n", unsigned{link.Port},
                 error.c_str());
    std::exit(EXIT_FAILURE);
  }
  const std::string code = NewCode();
  const std::vector<std::string> addresses =
      ui::JoinAddresses(ui::net::InterfaceAddresses(), sockets->Port());
  for (const std::string& address : addresses) {
    std::printf("bopple: join at %s with code %s: bopple --join=%s --code=%s, or "
                "http://%s/ in a browser\n",
                address.c_str(), code.c_str(), address.c_str(), code.c_str(), address.c_str());
  }
  std::fflush(stdout);
  hosting.emplace(Hosting{std::move(sockets), ui::HostEnd(code, now)});
  std::string status = "Join ";
  status += addresses.front();
  status += " code ";
  status += code;
  return status;
}

bool IsLinkWake(const SDL_Event& event) { return wakeType != 0 && event.type == wakeType; }

int LinkWakeFd() { return wakeFds[0]; }

HostNews HostTurn(ui::HeldKeys& held, std::int64_t now) {
  HostNews news;
  if (!hosting) return news;
  TakeWakes();
  for (ui::net::LinkEvent& event : hosting->Sockets->Take()) {
    switch (event.What) {
    case ui::net::LinkEvent::Kind::Opened:
      Add(news, hosting->End.Opened(event.Id, std::move(event.Text), now));
      break;
    case ui::net::LinkEvent::Kind::Message:
      Add(news, hosting->End.Heard(event.Id, event.Text, held, now));
      break;
    case ui::net::LinkEvent::Kind::Closed:
      Add(news, hosting->End.Closed(event.Id, held, now));
      break;
    }
  }
  if (hosting->End.NextLook() <= now) Add(news, hosting->End.Look(held, now));
  return news;
}

void HostShows(const ui::Picture& picture) {
  if (hosting) Apply(hosting->End.Show(picture));
}

void HostWinner(std::string text) {
  if (hosting) Apply(hosting->End.Winner(std::move(text)));
}

GuestNews GuestTurn(std::int64_t now) {
  GuestNews news;
  if (!joining) return news;
  TakeWakes();
  for (ui::net::LinkEvent& event : joining->Sockets->Take()) {
    switch (event.What) {
    case ui::net::LinkEvent::Kind::Opened: Add(news, joining->End.Opened(now)); break;
    case ui::net::LinkEvent::Kind::Message: Add(news, joining->End.Heard(event.Text, now)); break;
    case ui::net::LinkEvent::Kind::Closed: Add(news, joining->End.Closed(event.Text, now)); break;
    }
  }
  if (joining->End.NextLook() <= now) Add(news, joining->End.Look(now));
  return news;
}

void GuestKey(const ui::GameKey& key) {
  if (!joining) return;
  GuestNews ignored;
  Add(ignored, joining->End.Key(key));
}

std::optional<std::int64_t> LinkLookDue() {
  constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
  std::int64_t due = kNever;
  if (hosting) due = hosting->End.NextLook();
  if (joining) due = joining->End.NextLook();
  if (due == kNever) return std::nullopt;
  return due;
}

void EndLink() {
  hosting.reset();
  joining.reset();
}

} // namespace sdl
