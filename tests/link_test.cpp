// The network link's messages, the host's door and the heartbeat (ui/link.h).
#include "ui/link.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "game/game.h"
#include "ui/options.h"
#include "ui/paddles.h"

namespace ui {
// A message in a failure as it goes over the network.
void PrintTo(const GuestMessage& message, std::ostream* out) {
  *out << '"' << WriteGuestMessage(message) << '"';
}
// GoogleTest finds both PrintTo functions by argument-dependent lookup, so they must stay in
// namespace ui beside the message types; in the unnamed namespace below they would not be found.
void PrintTo(const HostMessage& message, std::ostream* out) {
  *out << '"' << WriteHostMessage(message) << '"';
}
} // namespace ui

namespace {

using ui::GuestMessage;
using ui::HostMessage;
using ui::Refusal;

// Key 0 and an empty code stand for what a kind does not carry; the tables expect the reader to
// leave those fields the same way.
GuestMessage Guest(GuestMessage::Kind kind, std::uint16_t key = 0, std::string code = "") {
  GuestMessage message;
  message.What = kind;
  message.Key = key;
  message.Code = std::move(code);
  return message;
}

TEST(Link, GuestMessagesReadAsWrittenAndNothingElse) {
  const struct {
    std::string Text;
    GuestMessage Message;
  } kMessages[] = {
      {"join 004711", Guest(GuestMessage::Kind::Join, 0, "004711")},
      {"rejoin 0123456789abcdef0123456789abcdef",
       Guest(GuestMessage::Kind::Rejoin, 0, "0123456789abcdef0123456789abcdef")},
      {"press up", Guest(GuestMessage::Kind::Press, Key::Up)},
      {"press down", Guest(GuestMessage::Kind::Press, Key::Down)},
      {"press enter", Guest(GuestMessage::Kind::Press, Key::Enter)},
      {"release enter", Guest(GuestMessage::Kind::Release, Key::Enter)},
      {"beat", Guest(GuestMessage::Kind::Beat)},
  };
  for (const auto& [text, message] : kMessages) {
    EXPECT_EQ(ui::ReadGuestMessage(text), message) << text;
    EXPECT_EQ(ui::WriteGuestMessage(message), text);
  }

  const std::string kNotMessages[] = {"",
                                      "beat ",
                                      " beat",
                                      "beat beat",
                                      "Beat",
                                      "join",
                                      "join 12345",
                                      "join 1234567",
                                      "join 12a456",
                                      "join -12345",
                                      "join 0123456789abcdef0123456789abcdef",
                                      "rejoin 123456",
                                      "rejoin 0123456789abcdef0123456789abcde",
                                      "rejoin 0123456789abcdef0123456789abcdef0",
                                      "rejoin 0123456789ABCDEF0123456789abcdef",
                                      "join  123456",
                                      "press",
                                      "press w",
                                      "press left",
                                      "press s",
                                      "press up down",
                                      "press  up",
                                      "press\tup",
                                      "press up\n",
                                      "release",
                                      "hello",
                                      std::string("press up\0", 9),
                                      "press \xc3\xbcp",
                                      "join 123456" +
                                          std::string(ui::kGuestMessageMost - 10,
                                                      ' '), // over the bound, spaces or not
                                      std::string(ui::kGuestMessageMost + 1, 'a')};
  for (const std::string& text : kNotMessages)
    EXPECT_FALSE(ui::ReadGuestMessage(text)) << '"' << text << '"';
}

HostMessage Shown(std::array<int, 6> places, std::string score, std::string status, int taken = 0) {
  HostMessage message;
  message.What = HostMessage::Kind::Shown;
  message.Shown = {places, std::move(status), std::move(score)};
  message.Taken = taken;
  return message;
}

TEST(Link, HostMessagesReadAsWrittenAndNothingElse) {
  HostMessage welcome, beat, taken, winner;
  welcome.What = HostMessage::Kind::Welcome;
  welcome.Text = "00112233445566778899aabbccddeeff";
  taken.What = HostMessage::Kind::Refused;
  taken.Why = Refusal::Taken;
  winner.What = HostMessage::Kind::Winner;
  winner.Text = "Right Player won!";
  const struct {
    std::string Text;
    HostMessage Message;
  } kMessages[] = {
      {"welcome 00112233445566778899aabbccddeeff", welcome},
      {"beat", beat},
      {"refused taken", taken},
      {"winner Right Player won!", winner},
      {"picture 0 81 292 81 145 95 0\n0 :0 \n", Shown({0, 81, 292, 81, 145, 95}, "0 :0 ", "")},
      {"picture -4 0 10000 -10000 1 2 9999\n 9 :10 \nLeft Player makes a goal! Press ENTER.",
       Shown({-4, 0, 10000, -10000, 1, 2}, " 9 :10 ", "Left Player makes a goal! Press ENTER.",
             9999)},
  };
  for (const auto& [text, message] : kMessages) {
    EXPECT_EQ(ui::ReadHostMessage(text), message) << text;
    EXPECT_EQ(ui::WriteHostMessage(message), text);
  }
  for (Refusal why : {Refusal::Code, Refusal::Blocked, Refusal::Taken, Refusal::Closed}) {
    HostMessage refused;
    refused.What = HostMessage::Kind::Refused;
    refused.Why = why;
    EXPECT_EQ(ui::ReadHostMessage(ui::WriteHostMessage(refused)), refused);
    EXPECT_FALSE(ui::RefusalText(why).empty());
  }

  const std::string kNotMessages[] = {"",
                                      "welcome",
                                      "welcome ",
                                      "welcome 00112233445566778899aabbccddeef",
                                      "welcome 00112233445566778899aabbccddeeff ",
                                      "welcome 00112233445566778899AABBCCDDEEFF",
                                      "refused",
                                      "refused nope",
                                      "refused code code",
                                      "winner",
                                      "winner ",
                                      "winner a\nb",
                                      "picture 1 2 3 4 5 6",
                                      "picture 1 2 3 4 5 6\nscore",
                                      "picture 1 2 3 4 5\ns\nt",
                                      "picture 1 2 3 4 5 6 7 8\ns\nt",
                                      "picture 1 2 3 4 5 6\ns\nt", // no count
                                      "picture 1 2 3 4 5 6 10000\ns\nt",
                                      "picture 1 2 3 4 5 6 -1\ns\nt",
                                      "picture 1 2 3 4 5 6 007\ns\nt",
                                      "picture 01 2 3 4 5 6 0\ns\nt",
                                      "picture +1 2 3 4 5 6 0\ns\nt",
                                      "picture -0 2 3 4 5 6 0\ns\nt",
                                      "picture 10001 2 3 4 5 6 0\ns\nt",
                                      "picture 1 2 3 4 5 x 0\ns\nt",
                                      "picture  1 2 3 4 5 6 0\ns\nt",
                                      "picture 1 2 3 4 5 6 0\ns\nt\nu",
                                      "picture 1 2 3 4 5 6 0\ns\xff\nt",
                                      "picture 1 2 3 4 5 6 0 \ns\nt",
                                      "picture 1 2 3 4 5 6 0\n" +
                                          std::string(ui::kLabelMost + 1, 's') + "\nt",
                                      "winner " + std::string(ui::kLabelMost + 1, 'w'),
                                      std::string(ui::kHostMessageMost + 1, 'b')};
  for (const std::string& text : kNotMessages)
    EXPECT_FALSE(ui::ReadHostMessage(text)) << '"' << text << '"';
}

TEST(Link, JoinCodesAreSixFairDigits) {
  // Each number the source gives is a digit, its last; those at the top of the range, which
  // would make the low digits likelier, are drawn again.
  std::vector<std::uint32_t> drawn{UINT32_MAX, 17, 4'294'967'290u, 3, 10, 999'999'999, 5, 6};
  std::size_t next = 0;
  // 2^32 is 4'294'967'296, so the last full block of ten ends at 4'294'967'289 and the six numbers
  // above it are drawn again. Here UINT32_MAX and 4'294'967'290 are skipped, and 17, 3, 10,
  // 999'999'999, 5 and 6 leave 7, 3, 0, 9, 5 and 6.
  EXPECT_EQ(ui::NewJoinCode([&] { return drawn[next++]; }), "730956");
  // Six digits and two skipped numbers use up all eight: the code draws no number it does not
  // need.
  EXPECT_EQ(next, drawn.size());
}

TEST(Link, SecretsAreThirtyTwoHexDigitsOfTheSource) {
  std::uint32_t drawn = 0x01234567;
  const std::string secret = ui::NewSecret([&] { return drawn++; });
  EXPECT_EQ(secret, "76543210"
                    "86543210"
                    "96543210"
                    "a6543210"); // each number's nibbles, low first
}

// A source that the door draws its codes and secrets from: codes 000001, 000002, ...
std::uint32_t Counting() {
  static std::uint32_t next = 0;
  return ++next;
}

TEST(Link, TheDoorTakesOneGuestWithTheCodeAndBackWithItsSecret) {
  ui::GuestDoor door("123456", Counting);
  EXPECT_EQ(door.Join("a", "123455", 0), Refusal::Code);
  EXPECT_EQ(door.Join("a", "12345", 0), Refusal::Code);
  EXPECT_EQ(door.Rejoin("a", "0123456789abcdef0123456789abcdef", 0), Refusal::Code);
  EXPECT_FALSE(door.GuestIn());
  EXPECT_EQ(door.Join("a", "123456", 3'600'000), std::nullopt); // it waits for the first guest
  EXPECT_TRUE(door.GuestIn());
  const std::string secret = door.Secret();
  EXPECT_EQ(secret.size(), ui::kSecretDigits);
  // While it plays, every join is told that the match is taken, the right code or not: a
  // guess learns nothing, and counts for nothing.
  for (int i = 0; i < 2 * ui::kDoorWrongCodesMost; ++i)
    EXPECT_EQ(door.Join(std::to_string(i), i % 2 ? "123456" : "000000", 3'600'001), Refusal::Taken);
  EXPECT_EQ(door.Rejoin("b", "ffffffffffffffffffffffffffffffff", 3'600'001), Refusal::Taken);
  EXPECT_EQ(door.Code(), "123456");
  // Its own new link, the old one not yet given up, comes in with the secret.
  EXPECT_EQ(door.Rejoin("c", secret, 3'600'002), std::nullopt);
  door.Left(3'600'003);
  EXPECT_EQ(door.Rejoin("d", secret, 3'600'003 + ui::kRejoinWithin - 1), std::nullopt);
  // A guest that comes in with the code is given a secret of its own, and the old one is spent.
  door.Left(3'700'000);
  EXPECT_EQ(door.Join("e", "123456", 3'700'001), std::nullopt);
  EXPECT_NE(door.Secret(), secret);
  door.Left(3'700'002);
  EXPECT_EQ(door.Rejoin("d", secret, 3'700'003), Refusal::Code);
}

TEST(Link, FiveWrongCodesInAMinuteBarTheirAddressForAMinute) {
  ui::GuestDoor door("123456", Counting);
  for (int i = 0; i < ui::kWrongCodesMost; ++i)
    EXPECT_EQ(door.Join("10.0.0.9", "000000", 1'000 + i), Refusal::Code) << i;
  EXPECT_EQ(door.Join("10.0.0.9", "123456", 2'000), Refusal::Blocked); // even with the code
  EXPECT_EQ(door.Join("10.0.0.9", "123456", 1'004 + ui::kBarredFor - 1), Refusal::Blocked);
  EXPECT_EQ(door.Join("10.0.0.8", "123456", 2'000), std::nullopt); // another address is not
  door.Left(3'000);
  EXPECT_EQ(door.Join("10.0.0.9", "123456", 1'004 + ui::kBarredFor), std::nullopt);

  // Wrong codes spread wider than the minute never bar.
  ui::GuestDoor slow("123456", Counting);
  for (int i = 0; i < 3 * ui::kWrongCodesMost; ++i)
    EXPECT_EQ(slow.Join("b", "654321", i * ui::kWrongCodeSpell / (ui::kWrongCodesMost - 1)),
              Refusal::Code)
        << i;
}

// Many addresses, each under its own bar, and an IPv6 network's many /64s: the door's own count
// retires the code and shuts it for a minute. The guest in plays on, and may come back with its
// secret through the shut door; a guest that comes later joins with the new code.
TEST(Link, WrongCodesFromAnyNumberOfAddressesRetireTheCodeAndShutTheDoor) {
  struct Case {
    const char* Name;
    bool GuestFirst; // a guest came in, and left, before the guessing
  };
  for (const Case c : {Case{"no guest yet", false}, Case{"a guest gone", true}}) {
    ui::GuestDoor door("999999", Counting);
    std::string secret;
    if (c.GuestFirst) {
      ASSERT_EQ(door.Join("10.9.9.9", "999999", 0), std::nullopt);
      secret = door.Secret();
      door.Left(1'000);
    }
    const std::int64_t start = 10'000;
    for (int i = 0; i < ui::kDoorWrongCodesMost; ++i) {
      const std::string address = "2001:db8:" + std::to_string(i) + "::/64";
      EXPECT_EQ(door.Join(address, std::to_string(100'000 + i), start + i), Refusal::Code)
          << c.Name << i;
    }
    EXPECT_EQ(door.Retired(), 1) << c.Name;
    const std::string code = door.Code();
    EXPECT_NE(code, "999999") << c.Name;
    EXPECT_EQ(code.size(), ui::kJoinCodeDigits) << c.Name;
    // Shut for every join, the new code's included, from an address never seen.
    const std::int64_t last = start + ui::kDoorWrongCodesMost - 1;
    EXPECT_EQ(door.Join("10.1.1.1", code, last + ui::kShutFor - 1), Refusal::Blocked) << c.Name;
    EXPECT_EQ(door.Join("10.1.1.1", "999999", last + ui::kShutFor), Refusal::Code) << c.Name;
    if (c.GuestFirst) {
      EXPECT_EQ(door.Rejoin("10.1.1.2", secret, last + 1), std::nullopt) << c.Name;
      EXPECT_TRUE(door.GuestIn()) << c.Name;
    } else {
      EXPECT_EQ(door.Join("10.1.1.2", code, last + ui::kShutFor), std::nullopt) << c.Name;
    }
  }
}

// However the guesses are spread over addresses and time, no more than the door's most meet a
// code in any minute: in an hour, at most 61 minutes' worth.
TEST(Link, NoMoreThanTheDoorsMostGuessesAMinuteWhateverTheirPace) {
  for (const std::int64_t every : {13, 100, 1'000, 1'900, 2'000, 2'100, 5'000}) {
    ui::GuestDoor door("999999", Counting);
    std::vector<std::int64_t> met; // when a guess met a code
    for (std::int64_t now = 0, i = 0; now < 3'600'000; now += every, ++i) {
      const std::string address =
          "10.2." + std::to_string(i % 250) + "." + std::to_string(i / 250 % 250);
      if (door.Join(address, "000000", now) == Refusal::Code) met.push_back(now);
    }
    std::size_t i = ui::kDoorWrongCodesMost;
    while (i < met.size() && met[i] - met[i - ui::kDoorWrongCodesMost] >= ui::kWrongCodeSpell)
      ++i;
    EXPECT_GE(i, met.size()) << "every " << every << " ms: guess " << i << " too soon";
    EXPECT_LE(met.size(), 61u * ui::kDoorWrongCodesMost) << every;
  }
}

TEST(Link, AGuestGoneMayBeReplacedForFiveMinutes) {
  ui::GuestDoor door("123456", Counting);
  ASSERT_EQ(door.Join("a", "123456", 0), std::nullopt);
  const std::string secret = door.Secret();
  door.Left(10'000);
  EXPECT_FALSE(door.GuestIn());
  EXPECT_EQ(door.Join("b", "123456", 10'000 + ui::kRejoinWithin - 1), std::nullopt);
  door.Left(400'000);
  EXPECT_EQ(door.Join("a", "123455", 400'000 + ui::kRejoinWithin), Refusal::Closed);
  EXPECT_EQ(door.Join("a", "123456", 400'000 + ui::kRejoinWithin), Refusal::Closed);
  EXPECT_EQ(door.Rejoin("b", door.Secret(), 400'000 + ui::kRejoinWithin), Refusal::Closed);
}

TEST(Link, HeartbeatBeatsEverySecondAndCallsThreeSilentSecondsGone) {
  // The starting time counts as both the last beat sent and the last one heard: the first beat is
  // due at 6'000 and the silence ends at 8'000.
  ui::Heartbeat beat(5'000);
  EXPECT_FALSE(beat.BeatDue(5'999));
  EXPECT_TRUE(beat.BeatDue(6'000));
  // NextLook is the earlier of the next beat and the end of the silence, here 6'000 against 8'000.
  EXPECT_EQ(beat.NextLook(), 6'000);
  beat.Sent(6'000);
  beat.Sent(7'000);
  EXPECT_EQ(beat.NextLook(), 8'000); // the silence ends at 8'000 too
  beat.Sent(8'000);
  // The next beat is now due at 9'000, but the silence still ends at 8'000: sending does not put
  // it off, only hearing does.
  EXPECT_EQ(beat.NextLook(), 8'000);
  EXPECT_FALSE(beat.Gone(7'999));
  EXPECT_TRUE(beat.Gone(8'000));
  // Hearing the other side again undoes Gone, and the silence now ends at 11'500; the next look is
  // then the beat due at 9'000.
  beat.Heard(8'500);
  EXPECT_FALSE(beat.Gone(11'499));
  EXPECT_TRUE(beat.Gone(11'500));
  EXPECT_EQ(beat.NextLook(), 9'000);
}

TEST(Link, JoinAddressesAreTheReachableOnesIPv4First) {
  struct Case {
    std::vector<std::string> Interfaces;
    std::vector<std::string> Said;
  };
  const Case cases[] = {
      {{"127.0.0.1", "::1", "192.168.1.5", "fe80::1c2:3%eth0", "2001:db8::5", "10.8.0.2"},
       {"192.168.1.5:47623", "10.8.0.2:47623", "[2001:db8::5]:47623"}},
      {{"fd00::2", "169.254.3.4", "0.0.0.0", "::", "FE80::1", "100.64.0.7", "100.64.0.7"},
       {"100.64.0.7:47623", "[fd00::2]:47623"}},
      {{"127.0.0.1", "::1", "fe80::1%lo"}, {"127.0.0.1:47623"}},
      {{}, {"127.0.0.1:47623"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::JoinAddresses(c.Interfaces, 47623), c.Said) << c.Interfaces.size();
  EXPECT_EQ(ui::JoinAddresses({"192.168.1.5"}, 5000), std::vector<std::string>{"192.168.1.5:5000"});
}

// The host takes a guest's keys as the guest's source, for the paddle the table gives the guest;
// Enter is anyone's. Where the table gives the guest none, its ways do nothing.
// Where a host looks for the page it serves: beside its program, then in an installed tree's
// data folder.
TEST(Link, ThePageBesideTheProgramThenInTheInstalledTree) {
  struct Case {
    std::string_view Folder, Beside, Installed;
  };
  // A closing slash or "/." must not count as a folder of its own: "/work/b/build/./" is still
  // build, whose parent /work/b holds share.
  const Case cases[] = {
      {"/usr/games/", "/usr/games/bopple.html", "/usr/share/bopple/bopple.html"},
      {"/usr/games", "/usr/games/bopple.html", "/usr/share/bopple/bopple.html"},
      {"/opt/bopple/bin/", "/opt/bopple/bin/bopple.html", "/opt/bopple/share/bopple/bopple.html"},
      {"/work/b/build/./", "/work/b/build/bopple.html", "/work/b/share/bopple/bopple.html"},
      {"C:/Games/Bopple/", "C:/Games/Bopple/bopple.html", "C:/Games/share/bopple/bopple.html"},
  };
  for (const Case& c : cases) {
    const std::vector<std::filesystem::path> places = ui::PagePlaces(c.Folder);
    ASSERT_EQ(places.size(), 2U) << c.Folder;
    // generic_string gives forward slashes on Windows too, so one table serves every platform.
    EXPECT_EQ(places[0].generic_string(), c.Beside) << c.Folder;
    EXPECT_EQ(places[1].generic_string(), c.Installed) << c.Folder;
  }
}

TEST(Link, AGuestsKeysAreItsPaddlesOnTheHost) {
  using ui::KeySource;
  using ui::PadKey;
  struct Case {
    ui::Network::Part Part;
    std::string_view Text;
    std::optional<PadKey> Change;
  };
  const Case cases[] = {
      {ui::Network::Part::Host, "press up", PadKey{PadKey::Press, KeySource::Guest, Key::Up}},
      {ui::Network::Part::Host, "release down",
       PadKey{PadKey::Release, KeySource::Guest, Key::Down}},
      {ui::Network::Part::Host, "press enter", PadKey{PadKey::Press, KeySource::Guest, Key::Enter}},
      {ui::Network::Part::Host, "beat", std::nullopt},
      {ui::Network::Part::Host, "join 123456", std::nullopt},
      {ui::Network::Part::None, "press up", std::nullopt},
      {ui::Network::Part::None, "release enter",
       PadKey{PadKey::Release, KeySource::Guest, Key::Enter}},
  };
  for (const Case& c : cases) {
    // GuestKeyChange is handed only the message; the part comes from the table SeatLink sets, so
    // this must come first.
    ui::SeatLink(c.Part);
    const std::optional<GuestMessage> message = ui::ReadGuestMessage(c.Text);
    ASSERT_TRUE(message) << c.Text;
    EXPECT_EQ(ui::GuestKeyChange(*message), c.Change) << c.Text;
  }
  // The seating outlives this test, so it is put back for others in the same process.
  ui::SeatLink(ui::Network::Part::None);
}

} // namespace
