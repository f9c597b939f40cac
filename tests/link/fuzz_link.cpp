// The network link's message readers driven by libFuzzer: each input is a message from the
// network, as the host gets it from a guest and as a guest gets it from the host. Whatever the
// input, reading it ends; what is read as a message is within its side's bound and is exactly
// what writing that message gives, so that no two spellings mean one thing.
//
// The same input is also a script for the host's end (ui/link_ends.h), a line an event: 'o'
// a connection opens (from the address its second byte names), 'h' connection N hears the rest
// of the line (also after it closed, as a message on its way may), 'c' connection N closes, 'l'
// time passes (the second byte in tenths of a second), 's' the window shows another picture,
// 'w' the winner is known. Whatever the script, no guest moves the host's paddle, the host sends
// only to connections open and does nothing for one closed, a guest gone holds no key, and no
// more than the door's most wrong codes a minute meet a code.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/held_keys.h"
#include "ui/link.h"
#include "ui/link_ends.h"
#include "ui/options.h"
#include "ui/paddles.h"

namespace {

[[noreturn]] void Broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

constexpr char kCode[] = "123456";
constexpr std::uint64_t kLinks = 40; // connections a script opens, named by a byte modulo this

void Host(std::string_view script) {
  ui::SeatLink(ui::Network::Part::Host);
  std::int64_t now = 0;
  std::uint32_t drawn = 1;
  ui::HostEnd host(kCode, [&drawn] { return drawn = drawn * 1'664'525u + 1'013'904'223u; });
  std::vector<std::int64_t> wrong; // when each "refused code" was sent
  ui::HeldKeys held;
  std::set<ui::LinkId> open;
  ui::LinkId next = 0;
  int shown = 0;
  const auto does = [&](const ui::HostDoes& d) {
    for (const auto& [id, text] : d.Send) {
      if (!open.contains(id)) Broken("sent to a connection not open", script);
      if (text != "refused code") continue;
      wrong.push_back(now);
      std::erase_if(wrong, [&](std::int64_t at) { return now - at >= ui::kWrongCodeSpell; });
      if (wrong.size() > static_cast<std::size_t>(ui::kDoorWrongCodesMost))
        Broken("more wrong codes met a code in a minute than the door takes", script);
    }
    for (ui::LinkId id : d.Close)
      open.erase(id);
    const ui::PaddleKeys& hosts = ui::kPaddleKeys[ui::kLeftPaddle];
    for (const ui::GameKey& key : d.Keys)
      if (key.Key == hosts.Up || key.Key == hosts.Down)
        Broken("a guest moved the host's paddle", script);
    if (d.GuestWent && !held.ReleaseAll(ui::KeySource::Guest).empty())
      Broken("a guest gone still holds a key", script);
  };
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    const std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
    if (line.size() < 2) continue;
    const auto arg = static_cast<unsigned char>(line[1]);
    const ui::LinkId id = arg % kLinks;
    switch (line[0]) {
    case 'o':
      if (next >= kLinks) break;
      open.insert(next);
      does(host.Opened(next++, "10.0.0." + std::to_string(arg % 5), now));
      break;
    case 'h':
      if (open.contains(id)) {
        does(host.Heard(id, line.substr(2), held, now));
      } else if (host.Heard(id, line.substr(2), held, now) != ui::HostDoes{}) {
        Broken("a connection closed was answered", script);
      }
      break;
    case 'c':
      if (open.erase(id) > 0) does(host.Closed(id, held, now));
      break;
    case 'l':
      now += arg * 100;
      does(host.Look(held, now));
      break;
    case 's': does(host.Show({{++shown, 0, 0, 0, 0, 0}, "", ""})); break;
    case 'w': does(host.Winner("Left Player won!")); break;
    default: break;
    }
  }
  ui::SeatLink(ui::Network::Part::None);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto guest = ui::ReadGuestMessage(input)) {
    if (input.size() > ui::kGuestMessageMost) Broken("a guest message over the bound", input);
    if (ui::WriteGuestMessage(*guest) != input) Broken("a guest message not as written", input);
  }
  if (const auto host = ui::ReadHostMessage(input)) {
    if (input.size() > ui::kHostMessageMost) Broken("a host message over the bound", input);
    if (ui::WriteHostMessage(*host) != input) Broken("a host message not as written", input);
  }
  Host(input);
  return 0;
}
