// The two ends of a match over the network (ui/link_ends.h), each fed what its sockets would hear.
#include "ui/link_ends.h"
#include "ui/link_screen.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"
#include "ui/form1.h"
#include "ui/options.h"
#include "ui/paddles.h"

namespace {

using ui::GameKey;
using ui::GuestDoes;
using ui::HostDoes;
using ui::LinkId;

constexpr const char* kCode = "123456";
constexpr const char* kSecret = "00000000000000000000000000000000"; // from a source of zeros
constexpr const char* kWelcome = "welcome 00000000000000000000000000000000";
constexpr std::int64_t kStart = 10'000;

ui::Picture Frame(int ballLeft, std::string score = "0 : 0") {
  return {{ballLeft, 95, 0, 80, 290, 80}, "", std::move(score)};
}

std::vector<std::pair<LinkId, std::string>> Sent(LinkId id, std::vector<std::string> texts) {
  std::vector<std::pair<LinkId, std::string>> sent;
  for (std::string& text : texts)
    sent.emplace_back(id, std::move(text));
  return sent;
}

// The host's table for one test, and none after.
class Hosting : public ::testing::Test {
protected:
  Hosting() { ui::SeatLink(ui::Network::Part::Host); }
  ~Hosting() override { ui::SeatLink(ui::Network::Part::None); }

  // A guest on `id` from `address` joins with `code`.
  HostDoes Join(LinkId id, const std::string& address, const std::string& code, std::int64_t at) {
    host.Opened(id, address, at);
    return host.Heard(id, "join " + code, held, at);
  }

  ui::HostEnd host{kCode, [] { return 0u; }};
  ui::HeldKeys held;
};

TEST_F(Hosting, AGuestWithTheCodeIsWelcomedShownThePictureAndPlaysItsPaddle) {
  host.Show(Frame(145));
  const HostDoes came = Join(1, "192.168.1.5", kCode, kStart);
  EXPECT_TRUE(came.GuestCame);
  EXPECT_EQ(came.Send, Sent(1, {kWelcome, "picture 145 95 0 80 290 80 0\n0 : 0\n"}));
  EXPECT_TRUE(came.Close.empty());
  EXPECT_TRUE(host.GuestIn());

  // Its keys are the right paddle's, as the guest's source; Enter is Enter.
  EXPECT_EQ(host.Heard(1, "press up", held, kStart).Keys, (std::vector<GameKey>{{true, Key::Up}}));
  EXPECT_EQ(host.Heard(1, "release up", held, kStart).Keys,
            (std::vector<GameKey>{{false, Key::Up}}));
  EXPECT_EQ(host.Heard(1, "release enter", held, kStart).Keys,
            (std::vector<GameKey>{{false, Key::Enter}}));

  // Each change of the picture is sent once, with the count of the guest's keys taken by then;
  // the same picture again is not, unless that count changed.
  EXPECT_EQ(host.Show(Frame(150)).Send, Sent(1, {"picture 150 95 0 80 290 80 3\n0 : 0\n"}));
  EXPECT_TRUE(host.Show(Frame(150)).Send.empty());
  host.Heard(1, "beat", held, kStart);
  EXPECT_TRUE(host.Show(Frame(150)).Send.empty());
  host.Heard(1, "press down", held, kStart);
  EXPECT_EQ(host.Show(Frame(150)).Send, Sent(1, {"picture 150 95 0 80 290 80 4\n0 : 0\n"}));
  EXPECT_EQ(host.Winner("Left Player won!").Send, Sent(1, {"winner Left Player won!"}));
}

TEST_F(Hosting, WrongCodesSecondGuestsAndStrangersAreShutOut) {
  struct Case {
    const char* Name;
    std::vector<std::string> Texts; // from a new connection
    std::vector<std::string> Sent;  // what the host answers before it closes it
  };
  const Case cases[] = {
      {"a wrong code", {"join 654321"}, {"refused code"}},
      {"no join first", {"press up"}, {}},
      {"garbage", {"GET / HTTP/1.1"}, {}},
      {"an oversized message", {std::string(ui::kGuestMessageMost + 1, 'a')}, {}},
  };
  LinkId id = 10;
  for (const Case& c : cases) {
    ++id;
    host.Opened(id, "10.0.0.9", kStart);
    const HostDoes does = host.Heard(id, c.Texts[0], held, kStart);
    EXPECT_EQ(does.Send, Sent(id, c.Sent)) << c.Name;
    EXPECT_EQ(does.Close, std::vector<LinkId>{id}) << c.Name;
    EXPECT_FALSE(does.GuestCame) << c.Name;
  }
  // With a guest in, a second one with the code hears that the match is taken.
  EXPECT_TRUE(Join(1, "10.0.0.2", kCode, kStart).GuestCame);
  const HostDoes second = Join(2, "10.0.0.3", kCode, kStart);
  EXPECT_EQ(second.Send, Sent(2, {"refused taken"}));
  EXPECT_EQ(second.Close, std::vector<LinkId>{2});
  // The guest that sends what is not a key or a beat is shut out, and its keys let go.
  host.Heard(1, "press down", held, kStart);
  const HostDoes rogue = host.Heard(1, "join 123456", held, kStart);
  EXPECT_EQ(rogue.Close, std::vector<LinkId>{1});
  EXPECT_TRUE(rogue.GuestWent);
  EXPECT_EQ(rogue.Keys, (std::vector<GameKey>{{false, Key::Down}}));
  EXPECT_FALSE(host.GuestIn());
}

TEST_F(Hosting, FiveWrongCodesBarTheAddressEvenWithTheRightOne) {
  for (LinkId id = 1; id <= 5; ++id)
    EXPECT_EQ(Join(id, "10.0.0.7", "000000", kStart).Send, Sent(id, {"refused code"}));
  EXPECT_EQ(Join(6, "10.0.0.7", kCode, kStart + 1).Send, Sent(6, {"refused blocked"}));
  EXPECT_TRUE(Join(7, "10.0.0.8", kCode, kStart + 1).GuestCame); // another address
}

// Connections that never join are closed in time, and a new one always takes the place of the
// oldest: idle ones from one address or from many never keep a guest out.
TEST_F(Hosting, ConnectionsThatNeverJoinAreClosedAndNeverKeepAGuestOut) {
  for (LinkId id = 1; id <= ui::kKnockersPerAddress; ++id)
    EXPECT_TRUE(host.Opened(id, "10.0.0.4", kStart).Close.empty()) << id;
  EXPECT_EQ(host.Opened(3, "10.0.0.4", kStart).Close, std::vector<LinkId>{1});
  for (LinkId id = 4; id < 4 + ui::kKnockersMost - ui::kKnockersPerAddress; ++id)
    EXPECT_TRUE(host.Opened(id, "10.1.0." + std::to_string(id), kStart).Close.empty()) << id;
  EXPECT_EQ(host.Opened(50, "10.2.0.1", kStart + 1).Close, std::vector<LinkId>{2});
  EXPECT_EQ(host.NextLook(), kStart + ui::kKnockWithin);
  EXPECT_TRUE(host.Look(held, kStart + ui::kKnockWithin - 1).Close.empty());
  EXPECT_EQ(host.Look(held, kStart + ui::kKnockWithin).Close.size(), ui::kKnockersMost - 1);
  EXPECT_EQ(host.NextLook(), kStart + 1 + ui::kKnockWithin);
  // A guest from an address whose idle connections fill its places comes in all the same.
  host.Opened(60, "10.0.0.4", kStart + ui::kKnockWithin);
  host.Opened(61, "10.0.0.4", kStart + ui::kKnockWithin);
  EXPECT_TRUE(Join(62, "10.0.0.4", kCode, kStart + ui::kKnockWithin).GuestCame);
  // A late message on a connection closed is nothing.
  EXPECT_EQ(host.Heard(1, "join 123456", held, kStart + ui::kKnockWithin), HostDoes{});
}

// The guest's link hangs, and the guest comes back on a new one with its secret before the host
// has given the old one up: the old one goes with the keys it held, the new one plays on.
TEST_F(Hosting, AGuestBackWithItsSecretTakesThePlaceOfItsLinkThatHung) {
  host.Show(Frame(145));
  Join(1, "10.0.0.2", kCode, kStart);
  host.Heard(1, "press down", held, kStart);
  host.Opened(2, "10.0.0.5", kStart + 1'000);
  const HostDoes back = host.Heard(2, std::string("rejoin ") + kSecret, held, kStart + 1'000);
  EXPECT_TRUE(back.GuestCame);
  EXPECT_EQ(back.Close, std::vector<LinkId>{1});
  EXPECT_EQ(back.Keys, (std::vector<GameKey>{{false, Key::Down}}));
  EXPECT_EQ(back.Send, Sent(2, {kWelcome, "picture 145 95 0 80 290 80 0\n0 : 0\n"}));
  EXPECT_EQ(host.Heard(2, "press up", held, kStart + 1'000).Keys,
            (std::vector<GameKey>{{true, Key::Up}}));
  EXPECT_EQ(host.Closed(1, held, kStart + 1'001), HostDoes{}); // the old link's end, late
  EXPECT_TRUE(host.GuestIn());
  // A wrong secret is a wrong code; the secret on the guest's own link is no key.
  host.Opened(3, "10.0.0.6", kStart + 1'002);
  EXPECT_EQ(host.Heard(3, "rejoin 0123456789abcdef0123456789abcdef", held, kStart + 1'002).Send,
            Sent(3, {"refused taken"}));
  EXPECT_EQ(host.Heard(2, std::string("rejoin ") + kSecret, held, kStart + 1'003).Close,
            std::vector<LinkId>{2});
}

// Guesses from many addresses retire the code: the host has a new one, and the door is shut to
// joins for a minute, but not to its guest's secret.
TEST_F(Hosting, ManyWrongCodesRetireTheCodeButNotTheGuestsSecret) {
  Join(1, "10.0.0.2", kCode, kStart);
  host.Closed(1, held, kStart + 1);
  for (int i = 0; i < ui::kDoorWrongCodesMost; ++i)
    Join(10 + i, "10.3.0." + std::to_string(i), "654321", kStart + 2);
  EXPECT_EQ(host.CodesRetired(), 1);
  EXPECT_EQ(host.Code(), "000000");
  EXPECT_EQ(Join(100, "10.4.0.1", "000000", kStart + 3).Send, Sent(100, {"refused blocked"}));
  host.Opened(101, "10.3.0.1", kStart + 3);
  EXPECT_TRUE(host.Heard(101, std::string("rejoin ") + kSecret, held, kStart + 3).GuestCame);
}

// A guest that goes, closed or silent, lets go of its keys; the match goes on, and a guest with
// the code takes the paddle back and is shown the picture as it is now.
TEST_F(Hosting, AGuestGoneLetsGoOfItsKeysAndMayComeBack) {
  host.Show(Frame(145));
  Join(1, "10.0.0.2", kCode, kStart);
  host.Heard(1, "press up", held, kStart);
  // Beats every second while it is heard from.
  EXPECT_EQ(host.NextLook(), kStart + ui::kBeatEvery);
  EXPECT_EQ(host.Look(held, kStart + ui::kBeatEvery).Send, Sent(1, {"beat"}));
  host.Heard(1, "beat", held, kStart + 1'500);
  EXPECT_FALSE(host.Look(held, kStart + 4'000).GuestWent);
  const HostDoes silent = host.Look(held, kStart + 1'500 + ui::kSilenceGone);
  EXPECT_TRUE(silent.GuestWent);
  EXPECT_EQ(silent.Close, std::vector<LinkId>{1});
  EXPECT_EQ(silent.Keys, (std::vector<GameKey>{{false, Key::Up}}));

  host.Show(Frame(200, "3 : 2"));
  const HostDoes back = Join(2, "10.0.0.3", kCode, kStart + 60'000);
  EXPECT_TRUE(back.GuestCame);
  EXPECT_EQ(back.Send, Sent(2, {kWelcome, "picture 200 95 0 80 290 80 0\n3 : 2\n"}));

  // Closed by its side: the same letting go.
  host.Heard(2, "press down", held, kStart + 60'000);
  const HostDoes closed = host.Closed(2, held, kStart + 61'000);
  EXPECT_TRUE(closed.GuestWent);
  EXPECT_EQ(closed.Keys, (std::vector<GameKey>{{false, Key::Down}}));
  EXPECT_TRUE(closed.Close.empty());
  // Five minutes on, the door is shut for good.
  EXPECT_EQ(Join(3, "10.0.0.3", kCode, kStart + 61'000 + ui::kRejoinWithin).Send,
            Sent(3, {"refused closed"}));
}

TEST(LinkEnds, TheGuestJoinsSendsItsKeysAndDrawsWhatItIsShown) {
  ui::GuestEnd guest(kCode, kStart);
  EXPECT_EQ(guest.Key({true, Key::Up}, kStart), GuestDoes{}); // not in yet: nothing to send it to
  EXPECT_EQ(guest.Opened(kStart).Send, std::vector<std::string>{"join 123456"});
  // A way held before the welcome is sent with it.
  EXPECT_EQ(guest.Heard(kWelcome, kStart).Send, std::vector<std::string>{"press up"});
  EXPECT_TRUE(guest.In());
  EXPECT_EQ(guest.Key({true, Key::Up}, kStart).Send, std::vector<std::string>{"press up"});
  EXPECT_EQ(guest.Key({false, Key::Enter}, kStart).Send, std::vector<std::string>{"release enter"});
  EXPECT_TRUE(guest.Key({true, Key::W}, kStart).Send.empty());
  EXPECT_EQ(guest.Heard("picture 145 95 0 80 290 80 0\n0 : 0\n", kStart).Show, Frame(145));
  EXPECT_EQ(guest.Look(kStart + ui::kBeatEvery).Send, std::vector<std::string>{"beat"});
  const GuestDoes won = guest.Heard("winner Right Player won!", kStart + 1'500);
  EXPECT_EQ(won.Winner, "Right Player won!");
  EXPECT_FALSE(won.End);
  // Once the winner is known the host may go: the box stays, and nothing more is sent.
  EXPECT_EQ(guest.Closed("end of stream", ui::GuestLoss::Lost, kStart + 2'000), GuestDoes{});
  EXPECT_EQ(guest.Look(kStart + 60'000), GuestDoes{});
  EXPECT_TRUE(guest.Key({true, Key::Up}, kStart).Send.empty());
}

// Whatever ends the guest before the winner is known: one line, the connection closed. A link
// lost once the guest is in is made again, and the guest ends only when that finds no host.
TEST(LinkEnds, TheGuestEndsWithALineWhenTheMatchCannotGoOn) {
  using Loss = ui::GuestLoss;
  struct Case {
    const char* Name;
    std::vector<std::string> Heard; // after the join
    enum { Nothing, Close, Silence } Then;
    std::string End;
  };
  const Case cases[] = {
      {"a wrong code",
       {"refused code"},
       Case::Nothing,
       std::string(ui::RefusalText(ui::Refusal::Code))},
      {"the match taken",
       {"refused taken"},
       Case::Nothing,
       std::string(ui::RefusalText(ui::Refusal::Taken))},
      {"shut before the welcome",
       {},
       Case::Close,
       "the host closed the connection before it let this guest in"},
      {"no answer to the join", {}, Case::Silence, "the host did not answer the join"},
      {"the host gone", {kWelcome}, Case::Close, std::string(ui::kHostGone)},
      {"the host silent, then gone", {kWelcome, "beat"}, Case::Silence, std::string(ui::kHostGone)},
      {"garbage",
       {kWelcome, "picture 1 2"},
       Case::Nothing,
       "the host sent what is no message of the game's"},
  };
  for (const Case& c : cases) {
    ui::GuestEnd guest(kCode, kStart);
    guest.Opened(kStart);
    GuestDoes last;
    for (const std::string& text : c.Heard)
      last = guest.Heard(text, kStart + 500);
    if (c.Then == Case::Close) last = guest.Closed("end of stream", Loss::Lost, kStart + 600);
    if (c.Then == Case::Silence) {
      const std::int64_t heard = c.Heard.empty() ? kStart : kStart + 500;
      EXPECT_FALSE(guest.Look(heard + ui::kSilenceGone - 1).End) << c.Name;
      last = guest.Look(heard + ui::kSilenceGone);
    }
    if (last.Connect) { // in: the link is made again, and finds no host
      EXPECT_FALSE(last.End) << c.Name;
      last = guest.Closed("Connection refused", Loss::NoHost, kStart + 9'000);
    }
    EXPECT_EQ(last.End, c.End) << c.Name;
    EXPECT_EQ(guest.Closed("end of stream", Loss::Lost, kStart + 9'000), GuestDoes{})
        << c.Name << ": once";
  }
  ui::GuestEnd unreached(kCode, kStart);
  EXPECT_EQ(unreached.Closed("Connection refused", Loss::NoHost, kStart).End,
            "cannot reach the host: Connection refused");
  EXPECT_EQ(unreached.NextLook(), std::numeric_limits<std::int64_t>::max());
}

// The guest's link lost (a Wi-Fi hand-over, a lid closed): it shows that it reconnects, tries
// again with backoff, comes back with its secret, and holds again what its player holds.
TEST(LinkEnds, TheGuestMakesItsLinkAgainAndComesBackWithItsSecret) {
  using Loss = ui::GuestLoss;
  ui::GuestEnd guest(kCode, kStart);
  guest.Opened(kStart);
  guest.Heard(kWelcome, kStart);
  guest.Heard("picture 145 95 0 80 290 80 0\n2 : 1\n", kStart);
  guest.Key({true, Key::Up}, kStart);
  const GuestDoes lost = guest.Closed("Connection reset by peer", Loss::Lost, kStart + 1'000);
  EXPECT_TRUE(lost.Connect);
  EXPECT_FALSE(lost.End);
  ui::Picture reconnecting = Frame(145, "2 : 1");
  reconnecting.Status = ui::kReconnecting;
  EXPECT_EQ(lost.Show, reconnecting);
  EXPECT_TRUE(guest.Key({true, Key::Down}, kStart).Send.empty()); // nobody to send it to
  guest.Key({false, Key::Down}, kStart);

  // Each failed try waits twice as long as the last before the next, up to a bound.
  std::int64_t now = kStart + 1'000, wait = ui::kRetryFirst;
  for (int i = 0; i < 6; ++i, wait = std::min(2 * wait, ui::kRetryMost)) {
    EXPECT_EQ(guest.Closed("Network is unreachable", Loss::Lost, now), GuestDoes{}) << i;
    EXPECT_EQ(guest.NextLook(), now + wait) << i;
    EXPECT_FALSE(guest.Look(now + wait - 1).Connect) << i;
    now += wait;
    EXPECT_TRUE(guest.Look(now).Connect) << i;
  }
  EXPECT_EQ(guest.Opened(now).Send, std::vector<std::string>{std::string("rejoin ") + kSecret});
  EXPECT_EQ(guest.Heard(kWelcome, now).Send, std::vector<std::string>{"press up"});
  EXPECT_EQ(guest.Heard("picture 150 95 0 80 290 80 0\n2 : 1\n", now).Show, Frame(150, "2 : 1"));
  EXPECT_EQ(guest.Key({false, Key::Up}, kStart).Send, std::vector<std::string>{"release up"});

  // Past the host's five minutes, the cause in one line; a host that plays another match
  // refuses the secret.
  guest.Look(now + ui::kSilenceGone);
  now += ui::kSilenceGone;
  EXPECT_EQ(guest.Closed("Network is unreachable", Loss::Lost, now + ui::kRejoinWithin).End,
            "the link to the host was lost and could not be made again: Network is unreachable");
  ui::GuestEnd other(kCode, kStart);
  other.Opened(kStart);
  other.Heard(kWelcome, kStart);
  other.Closed("end of stream", Loss::Lost, kStart + 1);
  other.Opened(kStart + 2);
  EXPECT_EQ(other.Heard("refused code", kStart + 3).End,
            "the host did not take this guest back: it plays another match");
}

// What each part's window shows at a Show (a kick-off's new window) after what its link heard:
// a host's holds the ball and says where to join until the guest comes, and never again after;
// a guest's runs nothing and shows whom it joins until the host shows its field.
TEST(LinkScreen, EachPartDressesItsWindowsAsTheMatchGoes) {
  using Part = ui::Network::Part;
  const ui::Picture shown = Frame(200, "3 : 1");
  struct Case {
    const char* Name;
    Part Is;
    int GuestsCame;                     // before the Show
    std::optional<ui::Picture> Shown;   // by the host, before the Show
    bool MatchStarts;                   // the first guest's coming starts it
    bool BallGoes;                      // at the Show
    std::string Status;                 // at the Show
    std::optional<ui::Picture> Showing; // the field at the Show, where not the kick-off's
  };
  const Case cases[] = {
      {"no link", Part::None, 1, shown, false, true, "", std::nullopt},
      {"a host alone", Part::Host, 0, std::nullopt, false, false, "Join here", std::nullopt},
      {"a host whose guest came", Part::Host, 1, shown, true, true, "", std::nullopt},
      {"a host whose guest came back", Part::Host, 2, std::nullopt, true, true, "", std::nullopt},
      {"a guest not shown yet", Part::Guest, 1, std::nullopt, false, false, "Join here",
       std::nullopt},
      {"a guest shown the host's field", Part::Guest, 0, shown, false, false, "", shown},
  };
  for (const Case& c : cases) {
    ui::LinkScreen screen(c.Is, "Join here");
    ui::Form1 before = ui::Layout(); // the window up while the link hears
    if (screen.RunsGame()) before.BallMove.Enabled = true;
    bool started = false;
    for (int i = 0; i < c.GuestsCame; ++i)
      started = screen.GuestCame(&before) || started;
    EXPECT_EQ(started, c.MatchStarts) << c.Name;
    if (c.MatchStarts) {
      EXPECT_TRUE(before.BallMove.Enabled) << c.Name;
    }
    if (c.Shown) screen.Shown(*c.Shown, &before);
    if (c.Is == Part::Guest && c.Shown) {
      EXPECT_EQ(ui::PictureOf(before), *c.Shown) << c.Name;
    }

    EXPECT_EQ(screen.RunsGame(), c.Is != Part::Guest) << c.Name;
    GameState game;
    Rnd serves;
    ui::Form1 form = ui::Layout();
    if (screen.RunsGame()) KickOff(game, serves, form);
    const ui::Picture kickOff = ui::PictureOf(form);
    screen.Dress(form);
    EXPECT_EQ(form.BallMove.Enabled, c.BallGoes) << c.Name;
    EXPECT_EQ(form.Status.Text, c.Status) << c.Name;
    ui::Picture field = ui::PictureOf(form);
    field.Status = "";
    EXPECT_EQ(field.Places, c.Showing.value_or(kickOff).Places) << c.Name;
    if (c.Is == Part::Guest) {
      EXPECT_FALSE(form.PaddleMove.Enabled) << c.Name;
    }
  }
}

// Until its guest comes, a host's Status label says where to join, with the code that holds
// now; its guest is never shown that, nor anything else of the host's own.
TEST(LinkScreen, AHostsGuestIsNeverShownWhereToJoin) {
  ui::LinkScreen screen(ui::Network::Part::Host, "Join here code 1");
  ui::Form1 form = ui::Layout();
  screen.Dress(form);
  EXPECT_EQ(form.Status.Text, "Join here code 1");
  EXPECT_EQ(screen.ForGuest(ui::PictureOf(form)).Status, "");
  screen.Invite("Join here code 2", &form);
  EXPECT_EQ(form.Status.Text, "Join here code 2");
  EXPECT_EQ(screen.ForGuest(ui::PictureOf(form)).Status, "");
  screen.GuestCame(&form);
  form.Status.Text = "Left Player makes a goal! Press ENTER.";
  EXPECT_EQ(screen.ForGuest(ui::PictureOf(form)).Status, form.Status.Text);
  screen.Invite("Join here code 3", &form); // once the match is on, the code is the terminal's
  EXPECT_EQ(form.Status.Text, "Left Player makes a goal! Press ENTER.");
}

// The host's player is told that the guest went, and how long its place is kept, wherever the
// game's Status label has nothing to say; the guest coming back is told nothing of it.
TEST(LinkScreen, AHostSaysItsGuestIsGoneAndForHowLongItWaits) {
  ui::LinkScreen screen(ui::Network::Part::Host, "Join here");
  ui::Form1 form = ui::Layout();
  screen.GuestCame(&form);
  EXPECT_EQ(screen.NextChange(), std::nullopt);
  screen.GuestWent(kStart, &form);
  EXPECT_EQ(form.Status.Text, "Guest gone: waiting to rejoin, 5:00 left");
  EXPECT_EQ(screen.NextChange(), kStart + 1'000);
  screen.Tick(kStart + 1'000, &form);
  EXPECT_EQ(form.Status.Text, "Guest gone: waiting to rejoin, 4:59 left");
  screen.Tick(kStart + 250'500, &form);
  EXPECT_EQ(form.Status.Text, "Guest gone: waiting to rejoin, 0:50 left");
  EXPECT_EQ(screen.NextChange(), kStart + 251'000);
  EXPECT_EQ(screen.ForGuest(ui::PictureOf(form)).Status, "");

  // A goal's message stands; the next kick-off's window says it again.
  form.Status.Text = "Right Player makes a goal! Press ENTER.";
  screen.Tick(kStart + 251'000, &form);
  EXPECT_EQ(form.Status.Text, "Right Player makes a goal! Press ENTER.");
  form = ui::Layout();
  screen.Dress(form);
  EXPECT_EQ(form.Status.Text, "Guest gone: waiting to rejoin, 0:49 left");

  screen.Tick(kStart + ui::kRejoinWithin, &form);
  EXPECT_EQ(form.Status.Text, "Guest gone: the match takes no guest any more");
  EXPECT_EQ(screen.NextChange(), std::nullopt);

  // Back within the time: the label is the game's again.
  ui::LinkScreen back(ui::Network::Part::Host, "Join here");
  back.GuestCame(&form);
  form.Status.Text.clear();
  back.GuestWent(kStart, &form);
  back.GuestCame(&form);
  EXPECT_EQ(form.Status.Text, "");
  EXPECT_EQ(back.NextChange(), std::nullopt);
}

} // namespace
