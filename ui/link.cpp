#include "ui/link.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "game/game.h"
#include "ui/paddles.h"

namespace ui {

namespace {

struct KeyName {
  std::uint16_t Key;
  std::string_view Name;
};
constexpr std::array<KeyName, 3> kKeyNames{
    {{Key::Up, "up"}, {Key::Down, "down"}, {Key::Enter, "enter"}}};

struct RefusalName {
  Refusal Why;
  std::string_view Name, Text;
};
constexpr std::array<RefusalName, 4> kRefusals{{
    {Refusal::Code, "code", "The join code is wrong."},
    {Refusal::Blocked, "blocked",
     "Too many wrong join codes: try again in a minute, with the code that the host shows then."},
    {Refusal::Taken, "taken", "The match is taken: another guest plays it."},
    {Refusal::Closed, "closed", "The match no longer takes a guest."},
}};

// Newlines and bytes from 0x80 up fail, whether char is signed or not; an empty text passes.
bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// The words of a line, one space apart: none empty, so no space leads, trails or doubles.
std::optional<std::vector<std::string_view>> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    // An empty line, or "beat " with its trailing space, ends here. A returned list therefore has
    // at least one word, and callers may read the first without a test.
    if (word.empty()) return std::nullopt;
    words.push_back(word);
    if (space == std::string_view::npos) return words;
    line.remove_prefix(space + 1);
  }
}

// A number as WriteHostMessage writes it, and no other spelling of it ("+5", "05", "-0").
std::optional<int> Place(std::string_view word) {
  int value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // An overflow sets error, and "12x" stops before the x, so that end falls short of the word's
  // end.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  // "05" parses as 5, which to_string spells "5", so the comparison turns it away; "-0" fails the
  // same way. Both limits are themselves allowed.
  if (value < -kPlaceMost || value > kPlaceMost || std::to_string(value) != word)
    return std::nullopt;
  return value;
}

std::optional<std::uint16_t> KeyNamed(std::string_view name) {
  for (const KeyName& key : kKeyNames)
    if (key.Name == name) return key.Key;
  return std::nullopt;
}

std::string_view NameOfKey(std::uint16_t code) {
  for (const KeyName& key : kKeyNames)
    if (key.Key == code) return key.Name;
  // With an empty name Joined would leave a trailing space, which Words refuses; GuestEnd::Key
  // lets through only the keys in the table.
  return {};
}

// Two words of a message, one space apart.
std::string Joined(std::string_view kind, std::string_view word) {
  std::string text(kind);
  text += ' ';
  text += word;
  return text;
}

bool FitsALabel(std::string_view text) { return text.size() <= kLabelMost && Printable(text); }

bool AllOf(std::string_view word, std::size_t size, std::string_view digits) {
  return word.size() == size && word.find_first_not_of(digits) == std::string_view::npos;
}

constexpr std::string_view kDecimal = "0123456789";
constexpr std::string_view kHexadecimal = "0123456789abcdef";

// The same length and the same characters, taking as long whatever the first difference: a
// guest cannot learn the code a digit at a time from how long a refusal takes.
bool SameCode(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Equal characters XOR to 0 and the OR keeps each bit once set, so differ ends at 0 only if
  // every pair matched. Leaving the loop early would bring back the timing difference.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

} // namespace

std::optional<GuestMessage> ReadGuestMessage(std::string_view text) {
  if (text.size() > kGuestMessageMost || !Printable(text)) return std::nullopt;
  const auto words = Words(text);
  if (!words) return std::nullopt;
  const std::string_view kind = (*words)[0];
  GuestMessage message;
  if (kind == "beat" && words->size() == 1) {
    message.What = GuestMessage::Kind::Beat;
    return message;
  }
  if (words->size() != 2) return std::nullopt;
  const std::string_view word = (*words)[1];
  if (kind == "join" || kind == "rejoin") {
    const bool join = kind == "join";
    if (!(join ? AllOf(word, kJoinCodeDigits, kDecimal) : AllOf(word, kSecretDigits, kHexadecimal)))
      return std::nullopt;
    message.What = join ? GuestMessage::Kind::Join : GuestMessage::Kind::Rejoin;
    message.Code = std::string(word);
    return message;
  }
  if (kind != "press" && kind != "release") return std::nullopt;
  const auto key = KeyNamed(word);
  if (!key) return std::nullopt;
  message.What = kind == "press" ? GuestMessage::Kind::Press : GuestMessage::Kind::Release;
  message.Key = *key;
  return message;
}

std::string WriteGuestMessage(const GuestMessage& message) {
  switch (message.What) {
  case GuestMessage::Kind::Join: return Joined("join", message.Code);
  case GuestMessage::Kind::Rejoin: return Joined("rejoin", message.Code);
  case GuestMessage::Kind::Press: return Joined("press", NameOfKey(message.Key));
  case GuestMessage::Kind::Release: return Joined("release", NameOfKey(message.Key));
  case GuestMessage::Kind::Beat: break;
  }
  return "beat";
}

std::optional<PadKey> GuestKeyChange(const GuestMessage& message) {
  if (message.What != GuestMessage::Kind::Press && message.What != GuestMessage::Kind::Release)
    return std::nullopt;
  const PadKey::Change change =
      message.What == GuestMessage::Kind::Press ? PadKey::Press : PadKey::Release;
  // Enter needs no paddle, so it is handled before the table is asked and works even when the
  // guest has none.
  if (message.Key == Key::Enter) return PadKey{change, KeySource::Guest, Key::Enter};
  const std::optional<PaddleKeys> keys = KeysOf(KeySource::Guest);
  if (!keys) return std::nullopt;
  // ReadGuestMessage yields only Up, Down or Enter, so whatever is not Up here is Down.
  return PadKey{change, KeySource::Guest, message.Key == Key::Up ? keys->Up : keys->Down};
}

std::string_view RefusalText(Refusal why) {
  for (const RefusalName& refusal : kRefusals)
    if (refusal.Why == why) return refusal.Text;
  return {};
}

std::optional<HostMessage> ReadHostMessage(std::string_view text) {
  if (text.size() > kHostMessageMost) return std::nullopt;
  HostMessage message;
  if (text.starts_with("picture ")) { // three lines: the places, the Score, the Status
    const std::size_t first = text.find('\n');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = text.find('\n', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const std::string_view places = text.substr(0, first);
    const std::string_view score = text.substr(first + 1, second - first - 1);
    const std::string_view status = text.substr(second + 1);
    if (!Printable(places) || !FitsALabel(score) || !FitsALabel(status)) return std::nullopt;
    const auto words = Words(places);
    const std::size_t count = message.Shown.Places.size();
    if (!words || words->size() != 2 + count) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
      const auto place = Place((*words)[i + 1]);
      if (!place) return std::nullopt;
      message.Shown.Places[i] = *place;
    }
    const auto taken = Place((*words)[count + 1]);
    if (!taken || *taken < 0 || *taken >= kTakenModulo) return std::nullopt;
    message.Taken = *taken;
    message.What = HostMessage::Kind::Shown;
    message.Shown.Score = std::string(score);
    message.Shown.Status = std::string(status);
    return message;
  }
  if (!Printable(text)) return std::nullopt;
  if (text.starts_with("winner ")) {
    const std::string_view said = text.substr(7);
    if (said.empty() || !FitsALabel(said)) return std::nullopt;
    message.What = HostMessage::Kind::Winner;
    message.Text = std::string(said);
    return message;
  }
  const auto words = Words(text);
  if (!words) return std::nullopt;
  const std::string_view kind = (*words)[0];
  if (words->size() == 1 && kind == "beat") {
    message.What = HostMessage::Kind::Beat;
    return message;
  }
  if (words->size() == 2 && kind == "welcome" && AllOf((*words)[1], kSecretDigits, kHexadecimal)) {
    message.What = HostMessage::Kind::Welcome;
    message.Text = std::string((*words)[1]);
    return message;
  }
  if (words->size() != 2 || kind != "refused") return std::nullopt;
  for (const RefusalName& refusal : kRefusals) {
    if (refusal.Name != (*words)[1]) continue;
    message.What = HostMessage::Kind::Refused;
    message.Why = refusal.Why;
    return message;
  }
  return std::nullopt;
}

std::string WriteHostMessage(const HostMessage& message) {
  switch (message.What) {
  case HostMessage::Kind::Welcome: return Joined("welcome", message.Text);
  case HostMessage::Kind::Refused:
    for (const RefusalName& refusal : kRefusals)
      if (refusal.Why == message.Why) return Joined("refused", refusal.Name);
    return "refused code";
  case HostMessage::Kind::Shown: {
    std::string text = "picture";
    for (int place : message.Shown.Places)
      text = Joined(text, std::to_string(place));
    text = Joined(text, std::to_string(message.Taken));
    return text + "\n" + message.Shown.Score + "\n" + message.Shown.Status;
  }
  case HostMessage::Kind::Winner: return Joined("winner", message.Text);
  case HostMessage::Kind::Beat: break;
  }
  return "beat";
}

namespace {

// Whether a guest elsewhere may reach an address: not the loopback, a link-local address (which
// needs its interface named) or the unspecified one.
enum class Reach : std::uint8_t { Far, Loopback, Never };

Reach ReachOf(std::string_view address, bool ipv6) {
  if (!ipv6) {
    if (address.starts_with("127.")) return Reach::Loopback;
    if (address.starts_with("169.254.") || address == "0.0.0.0") return Reach::Never;
    return Reach::Far;
  }
  // Drops an interface name, so "fe80::1%eth0" is judged as "fe80::1"; with no '%' the whole
  // address is kept.
  std::string lower(address.substr(0, address.find('%')));
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  if (lower == "::1") return Reach::Loopback;
  // fe80::/10, the link's own; and :: itself
  const bool linkLocal = lower.size() >= 4 && lower.starts_with("fe") &&
                         (lower[2] == '8' || lower[2] == '9' || lower[2] == 'a' || lower[2] == 'b');
  // The ten fixed bits are fe and the binary 10 that starts the next digit, so 8 to b match:
  // febf::1 is link-local, fec0::1 is not.
  if (linkLocal || lower == "::") return Reach::Never;
  return Reach::Far;
}

} // namespace

std::vector<std::filesystem::path> PagePlaces(const std::filesystem::path& programFolder) {
  const std::filesystem::path page(kPageName);
  // Ends in a separator: its parent is the folder itself, and that one's the tree's root.
  const std::filesystem::path folder = (programFolder / "").lexically_normal();
  // "/usr/games" becomes "/usr/games/", whose parent is "/usr/games", whose parent is "/usr". A
  // folder given with its trailing separator comes out the same.
  const std::filesystem::path root = folder.parent_path().parent_path();
  return {folder / page, root / "share" / "bopple" / page};
}

std::vector<std::string> JoinAddresses(const std::vector<std::string>& interfaces,
                                       std::uint16_t port) {
  std::string suffix = ":"; // appended: MinGW's g++ 12 takes ":" + a temporary for an overlap
  suffix += std::to_string(port);
  std::vector<std::string> v4, v6;
  for (const std::string& address : interfaces) {
    const bool ipv6 = address.find(':') != std::string::npos;
    if (ReachOf(address, ipv6) != Reach::Far) continue;
    std::string named;
    if (ipv6) named += '[';
    named += address;
    if (ipv6) named += ']';
    named += suffix;
    std::vector<std::string>& into = ipv6 ? v6 : v4;
    if (std::find(into.begin(), into.end(), named) == into.end()) into.push_back(std::move(named));
  }
  v4.insert(v4.end(), v6.begin(), v6.end());
  // The IPv6 addresses have been appended by now, so empty means that neither kind was left.
  if (v4.empty()) v4.push_back(std::string("127.0.0.1").append(suffix));
  return v4;
}

std::string NewJoinCode(const std::function<std::uint32_t()>& random) {
  // Only the numbers below the largest multiple of ten, so that every digit is as likely.
  constexpr std::uint32_t kFair = UINT32_MAX - UINT32_MAX % 10;
  std::string code;
  while (code.size() < kJoinCodeDigits) {
    const std::uint32_t drawn = random();
    // UINT32_MAX ends in 5, so kFair is 4294967290. The six draws from there up are thrown away,
    // as they would make 0 to 5 slightly likelier than 6 to 9.
    if (drawn < kFair) code += static_cast<char>('0' + drawn % 10);
  }
  return code;
}

std::string NewSecret(const std::function<std::uint32_t()>& random) {
  std::string secret;
  while (secret.size() < kSecretDigits) {
    std::uint32_t drawn = random();
    for (int i = 0; i < 8 && secret.size() < kSecretDigits; ++i, drawn >>= 4)
      secret += kHexadecimal[drawn & 15];
  }
  return secret;
}

GuestDoor::GuestDoor(std::string code, std::function<std::uint32_t()> random)
    : code_(std::move(code)), random_(std::move(random)) {}

void GuestDoor::Forget(std::int64_t now) {
  const auto spent = std::find_if(wrong_.begin(), wrong_.end(),
                                  [now](const Wrong& w) { return now - w.At < kWrongCodeSpell; });
  wrong_.erase(wrong_.begin(), spent);
  std::erase_if(bars_, [now](const Bar& bar) { return bar.Until <= now; });
}

bool GuestDoor::Expired(std::int64_t now) const {
  return !in_ && leftAt_ && now - *leftAt_ >= kRejoinWithin;
}

bool GuestDoor::Barred(const std::string& address, std::int64_t now) const {
  return now < shutUntil_ || std::any_of(bars_.begin(), bars_.end(),
                                         [&](const Bar& bar) { return bar.Address == address; });
}

void GuestDoor::CountWrong(const std::string& address, std::int64_t now) {
  wrong_.push_back({address, now});
  // An address's wrong codes all came before its last bar's end, and have expired by then.
  const auto own = std::count_if(wrong_.begin(), wrong_.end(),
                                 [&](const Wrong& w) { return w.Address == address; });
  if (own >= kWrongCodesMost) bars_.push_back({address, now + kBarredFor});
  if (wrong_.size() < static_cast<std::size_t>(kDoorWrongCodesMost)) return;
  code_ = NewJoinCode(random_);
  ++retired_;
  shutUntil_ = now + kShutFor;
  wrong_.clear();
}

std::optional<Refusal> GuestDoor::Join(const std::string& address, std::string_view code,
                                       std::int64_t now) {
  Forget(now);
  if (Expired(now)) return Refusal::Closed;
  if (in_) return Refusal::Taken;
  if (Barred(address, now)) return Refusal::Blocked;
  if (!SameCode(code, code_)) {
    CountWrong(address, now);
    return Refusal::Code;
  }
  in_ = true;
  leftAt_.reset();
  secret_ = NewSecret(random_);
  return std::nullopt;
}

std::optional<Refusal> GuestDoor::Rejoin(const std::string& address, std::string_view secret,
                                         std::int64_t now) {
  Forget(now);
  if (Expired(now)) return Refusal::Closed;
  if (!secret_.empty() && SameCode(secret, secret_)) {
    in_ = true;
    leftAt_.reset();
    return std::nullopt;
  }
  if (in_) return Refusal::Taken;
  if (Barred(address, now)) return Refusal::Blocked;
  CountWrong(address, now);
  return Refusal::Code;
}

void GuestDoor::Left(std::int64_t now) {
  // Without this a repeated call would move leftAt_ forward and lengthen the time to rejoin.
  if (!in_) return;
  in_ = false;
  leftAt_ = now;
}

// Last sent at 5'000 and last heard at 3'500, the beat at 6'000 comes before the silence's end at
// 6'500. BeatDue and Gone include their limits, so a look at exactly that time finds something to
// do.
std::int64_t Heartbeat::NextLook() const {
  return std::min(sent_ + kBeatEvery, heard_ + kSilenceGone);
}

} // namespace ui
