/*
 * Checks how the program's settings are read from the three places they can come from:
 * command-line arguments, a page address's hash, and the page's join form. It also checks the
 * switch that turns the computer player on and off. Each test walks a table of cases, giving the
 * input to one reader and comparing the parsed result with the row. Hashes and switch flips are
 * also compared as written back to text. A row for input to be refused holds a piece of the
 * expected message instead of a full result. Every check carries the input as its label or sits
 * beside it, so a failure points to its row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "ui/computer_switch.h"
#include "ui/options.h"

namespace {

using ui::CommandLine;
using ui::Level;
using ui::Seat;
using Then = CommandLine::Then;

// Appended piece by piece: MinGW's g++ 12 takes "..." + std::string(...) in an optimised build
// for an overlapping copy (-Wrestrict), which CI's warnings-as-errors then refuses.
std::string Joined(const std::vector<std::string_view>& args) {
  std::string text = "bopple ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The space goes before every argument but the first, so {"--computer", "--level", "hard"}
    // gives "bopple --computer --level hard". The text only labels failures. An empty list leaves
    // just "bopple " with its trailing space.
    if (i > 0) text += ' ';
    text += args[i];
  }
  return text;
}

TEST(Options, CommandLines) {
  // For a refusal only What and Error count: the loop moves on before it reaches Computer and
  // Skill, so their values in those rows are filler.
  struct Case {
    std::vector<std::string_view> Args;
    Then What;
    Seat Computer;
    Level Skill;
    std::string_view Error; // a part of the message, for a refusal
  };
  // The rows fix a few rules that are easy to break. A bare --computer means the right side, and
  // of two --computer options the last wins. --level takes its value after "=" or as the next
  // argument, but --computer only after "=", so a separate "left" is refused as a stray word.
  // Values are case-sensitive. --help wins even after an unknown option, and --level without
  // --computer is refused.
  const Case cases[] = {
      {{}, Then::Play, Seat::None, Level::Normal, ""},
      {{"--computer"}, Then::Play, Seat::Right, Level::Normal, ""},
      {{"--computer=left"}, Then::Play, Seat::Left, Level::Normal, ""},
      {{"--computer=right"}, Then::Play, Seat::Right, Level::Normal, ""},
      {{"--computer=both", "--level=hard"}, Then::Play, Seat::Both, Level::Hard, ""},
      {{"--level=easy", "--computer"}, Then::Play, Seat::Right, Level::Easy, ""},
      {{"--computer", "--level", "hard"}, Then::Play, Seat::Right, Level::Hard, ""},
      {{"--computer=left", "--computer=right"}, Then::Play, Seat::Right, Level::Normal, ""},
      {{"--help"}, Then::Help, Seat::None, Level::Normal, ""},
      {{"-h"}, Then::Help, Seat::None, Level::Normal, ""},
      {{"--version"}, Then::Version, Seat::None, Level::Normal, ""},
      {{"--bogus", "--help"}, Then::Help, Seat::None, Level::Normal, ""},
      {{"--computer=middle"}, Then::Refuse, Seat::None, Level::Normal, "'middle'"},
      {{"--computer="}, Then::Refuse, Seat::None, Level::Normal, "left, right or both"},
      {{"--computer=LEFT"}, Then::Refuse, Seat::None, Level::Normal, "'LEFT'"},
      {{"--computer", "--level=expert"}, Then::Refuse, Seat::None, Level::Normal, "'expert'"},
      {{"--computer", "--level"}, Then::Refuse, Seat::None, Level::Normal, "needs a level"},
      {{"--level=hard"}, Then::Refuse, Seat::None, Level::Normal, "give --computer too"},
      {{"--computers"}, Then::Refuse, Seat::None, Level::Normal, "no such option: '--computers'"},
      {{"--computer", "--hots"}, Then::Refuse, Seat::None, Level::Normal, "'--hots'"},
      {{"--computer", "left"}, Then::Refuse, Seat::None, Level::Normal, "'left'"},
      {{"-"}, Then::Refuse, Seat::None, Level::Normal, "'-'"},
  };
  for (const Case& c : cases) {
    const CommandLine line = ui::ReadCommandLine(c.Args);
    const std::string name = Joined(c.Args);
    EXPECT_EQ(line.What, c.What) << name;
    // A refusal is checked by its message, its exit status 2 and what is printed for it; the other
    // outcomes by status 0 and the chosen options.
    if (c.What == Then::Refuse) {
      EXPECT_NE(line.Error.find(c.Error), std::string::npos) << name << ": " << line.Error;
      EXPECT_EQ(ui::StatusFor(line), 2) << name;
      const std::string said = ui::SaidFor(line);
      // rfind with position 0 can match only at the very start, so this is a prefix test: the
      // printed text must open with the program's name, and the next check wants it to point to
      // --help.
      EXPECT_EQ(said.rfind("bopple: ", 0), 0U) << said;
      EXPECT_NE(said.find("--help"), std::string::npos) << said;
      continue;
    }
    EXPECT_EQ(ui::StatusFor(line), 0) << name;
    EXPECT_EQ(line.Chosen.Computer, c.Computer) << name;
    EXPECT_EQ(line.Chosen.Skill, c.Skill) << name;
  }
  EXPECT_NE(ui::SaidFor(ui::ReadCommandLine({"--help"})).find("--computer[=SIDE]"),
            std::string::npos);
  // Only the start is compared, so the rest of the version number may change without touching this
  // test; a new major number would fail here.
  EXPECT_EQ(ui::SaidFor(ui::ReadCommandLine({"--version"})).rfind("Bopple 1.", 0), 0U);
}

// A match over the network, hosted or joined: the host's address as a guest names it, and the
// options that cannot go together.
TEST(Options, NetworkCommandLines) {
  using Part = ui::Network::Part;
  // Address and Port are compared only for a host or a guest; the empty text and 0 in a refusal's
  // row are never looked at.
  struct Case {
    std::vector<std::string_view> Args;
    Part Is; // Part::None for a refusal
    std::string_view Address;
    std::uint16_t Port;
    std::string_view Error; // a part of the message, for a refusal
  };
  // Port 47623 is expected wherever none is given, even when a bare --host follows --host=9. An
  // IPv6 address needs brackets to carry a port: "[::1]:5000" splits into "::1" and 5000, while
  // "fe80::1:47623" is taken whole as the address and gets the default port. Brackets around a
  // plain name are refused. A port must be from 1 to 65535 and written without padding, so
  // "000080" is refused although its value would fit.
  const Case cases[] = {
      {{"--host"}, Part::Host, "", 47623, ""},
      {{"--host=5000"}, Part::Host, "", 5000, ""},
      {{"--host=1"}, Part::Host, "", 1, ""},
      {{"--host=65535"}, Part::Host, "", 65535, ""},
      {{"--host=9", "--host"}, Part::Host, "", 47623, ""},
      {{"--join=pc", "--code=012345"}, Part::Guest, "pc", 47623, ""},
      {{"--code=012345", "--join=pc.local:5000"}, Part::Guest, "pc.local", 5000, ""},
      {{"--join=192.168.1.20:80", "--code=999999"}, Part::Guest, "192.168.1.20", 80, ""},
      {{"--join=[::1]:5000", "--code=123456"}, Part::Guest, "::1", 5000, ""},
      {{"--join=[fe80::1%eth0]", "--code=123456"}, Part::Guest, "fe80::1%eth0", 47623, ""},
      {{"--join=fe80::1:47623", "--code=123456"}, Part::Guest, "fe80::1:47623", 47623, ""},
      {{"--host=0"}, Part::None, "", 0, "port from 1 to 65535, not '0'"},
      {{"--host=65536"}, Part::None, "", 0, "'65536'"},
      {{"--host=000080"}, Part::None, "", 0, "'000080'"},
      {{"--host=-1"}, Part::None, "", 0, "'-1'"},
      {{"--host="}, Part::None, "", 0, "port from 1 to 65535"},
      {{"--join", "--code=123456"}, Part::None, "", 0, "--join needs the host"},
      {{"--join=", "--code=123456"}, Part::None, "", 0, "--join needs the host"},
      {{"--join=pc:", "--code=123456"}, Part::None, "", 0, "not 'pc:'"},
      {{"--join=pc:http", "--code=123456"}, Part::None, "", 0, "not 'pc:http'"},
      {{"--join=-pc", "--code=123456"}, Part::None, "", 0, "not '-pc'"},
      {{"--join=pc;rm", "--code=123456"}, Part::None, "", 0, "not 'pc;rm'"},
      {{"--join=http://pc/", "--code=123456"}, Part::None, "", 0, "not 'http://pc/'"},
      {{"--join=[::1", "--code=123456"}, Part::None, "", 0, "not '[::1'"},
      {{"--join=[::1]5000", "--code=123456"}, Part::None, "", 0, "not '[::1]5000'"},
      {{"--join=[pc]:5000", "--code=123456"}, Part::None, "", 0, "not '[pc]:5000'"},
      {{"--join=pc"}, Part::None, "", 0, "join code too: --code=NNNNNN"},
      {{"--join=pc", "--code=12345"}, Part::None, "", 0, "6 digits, not '12345'"},
      {{"--join=pc", "--code=1234567"}, Part::None, "", 0, "'1234567'"},
      {{"--join=pc", "--code=12345a"}, Part::None, "", 0, "'12345a'"},
      {{"--join=pc", "--code"}, Part::None, "", 0, "6 digits, not ''"},
      {{"--code=123456"}, Part::None, "", 0, "--code is for --join"},
      {{"--host", "--code=123456"}, Part::None, "", 0, "--code is for --join"},
      {{"--host", "--join=pc", "--code=123456"}, Part::None, "", 0, "either hosts or joins"},
      {{"--host", "--computer"}, Part::None, "", 0, "not over the network"},
      {{"--computer=both", "--join=pc", "--code=123456"}, Part::None, "", 0, "not over"},
  };
  for (const Case& c : cases) {
    const CommandLine line = ui::ReadCommandLine(c.Args);
    const std::string name = Joined(c.Args);
    if (c.Is == Part::None) {
      // These checks do not look at the exit status or the printed text; the message alone tells
      // which rule refused the line, as several rows differ only in the reason.
      EXPECT_EQ(line.What, Then::Refuse) << name;
      EXPECT_NE(line.Error.find(c.Error), std::string::npos) << name << ": " << line.Error;
      EXPECT_EQ(line.Error.find('\n'), std::string::npos) << name << ": one line";
      continue;
    }
    EXPECT_EQ(line.What, Then::Play) << name << ": " << line.Error;
    EXPECT_EQ(line.Link.Is, c.Is) << name;
    EXPECT_EQ(line.Link.Address, c.Address) << name;
    EXPECT_EQ(line.Link.Port, c.Port) << name;
    // Both sides are truth values, so this checks two things at once: a host's line carries no
    // code, and a guest's line has one.
    EXPECT_EQ(line.Link.Code.empty(), c.Is == Part::Host) << name;
    // No seat goes to the computer in a network match, which agrees with the rows that refuse
    // --computer beside --host or --join.
    EXPECT_EQ(line.Chosen.Computer, Seat::None) << name;
  }
  // The code the guest brings is the one given.
  EXPECT_EQ(ui::ReadCommandLine({"--join=pc", "--code=004200"}).Link.Code, "004200");
  // A build whose window has no link refuses a line that chooses the network, and only such,
  // and leaves the network's options out of its help.
  const CommandLine hosts = ui::WithoutNetwork(ui::ReadCommandLine({"--host"}));
  // The expected outcome follows kNetworkPlay, so the same test holds for builds with and without
  // the link. The --computer line below must still play in both.
  EXPECT_EQ(hosts.What, ui::kNetworkPlay ? Then::Play : Then::Refuse);
  EXPECT_EQ(ui::StatusFor(hosts), ui::kNetworkPlay ? 0 : 2);
  EXPECT_EQ(ui::WithoutNetwork(ui::ReadCommandLine({"--computer"})).What, Then::Play);
  const std::string help = ui::HelpText();
  // Comparing the two truth values demands the option in the help when the network is there, and
  // its absence when it is not.
  for (std::string_view option : {"--host[=PORT]", "--join=HOST[:PORT]", "--code=CODE"})
    EXPECT_EQ(help.find(option) != std::string::npos, ui::kNetworkPlay) << option;
}

TEST(Options, PageAddresses) {
  // Unlike a command line, a hash is never refused here: parts that cannot be read are expected
  // back in Others.
  struct Case {
    std::string_view Hash;
    Seat Computer;
    Level Skill;
    std::vector<std::string> Others;
    std::string_view Written; // HashOf what was read
  };
  // Written shows the order HashOf keeps: computer, level, join, code, then the others in the
  // order they came. Defaults shrink or grow: "computer=right" becomes "computer" and a normal
  // level is left out, but "join=pc" gains its port, ":47623". An empty part, as between "&&",
  // vanishes. Bad values such as "computer=up" or "join=pc:0" are kept word for word, and the
  // options stay at their defaults. A level alone is accepted, which the command line refuses.
  const Case cases[] = {
      {"", Seat::None, Level::Normal, {}, ""},
      {"#", Seat::None, Level::Normal, {}, ""},
      {"#trace", Seat::None, Level::Normal, {"trace"}, "#trace"},
      {"#computer", Seat::Right, Level::Normal, {}, "#computer"},
      {"#computer=right", Seat::Right, Level::Normal, {}, "#computer"},
      {"#computer=left&level=hard", Seat::Left, Level::Hard, {}, "#computer=left&level=hard"},
      {"#level=easy&computer=both", Seat::Both, Level::Easy, {}, "#computer=both&level=easy"},
      {"#level=easy", Seat::None, Level::Easy, {}, "#level=easy"},
      {"#trace&computer", Seat::Right, Level::Normal, {"trace"}, "#computer&trace"},
      {"#computer=up&level=max",
       Seat::None,
       Level::Normal,
       {"computer=up", "level=max"},
       "#computer=up&level=max"},
      {"#join=pc:47623&&computer", Seat::Right, Level::Normal, {}, "#computer&join=pc:47623"},
      {"#code=012345&join=pc", Seat::None, Level::Normal, {}, "#join=pc:47623&code=012345"},
      {"#join=[::1]:80&trace", Seat::None, Level::Normal, {"trace"}, "#join=[::1]:80&trace"},
      {"#join=pc:0&code=12&host",
       Seat::None,
       Level::Normal,
       {"join=pc:0", "code=12", "host"},
       "#join=pc:0&code=12&host"},
  };
  for (const Case& c : cases) {
    const ui::PageAddress address = ui::ReadHash(c.Hash);
    EXPECT_EQ(address.Chosen.Computer, c.Computer) << c.Hash;
    EXPECT_EQ(address.Chosen.Skill, c.Skill) << c.Hash;
    EXPECT_EQ(address.Others, c.Others) << c.Hash;
    EXPECT_EQ(ui::HashOf(address), c.Written) << c.Hash;
  }
  // A guest's host, and its code when the address brings one.
  const ui::Network joined = ui::ReadHash("#trace&join=10.0.0.2:5000&code=654321").Link;
  EXPECT_EQ(joined, (ui::Network{ui::Network::Part::Guest, 5000, "10.0.0.2", "654321"}));
  // An address may name a host without a code, whereas --join on the command line is refused
  // without one.
  EXPECT_EQ(ui::ReadHash("#join=pc").Link.Code, "");
  EXPECT_EQ(ui::ReadHash("#computer").Link.Is, ui::Network::Part::None);
  // The switch turns the computer off and on again: the level stays in the address.
  ui::PageAddress address = ui::ReadHash("#computer&level=hard&trace");
  // Only the seat changes, so "level=hard" must survive with no computer playing and be there when
  // the seat is set again.
  address.Chosen.Computer = Seat::None;
  EXPECT_EQ(ui::HashOf(address), "#level=hard&trace");
  address.Chosen.Computer = Seat::Right;
  EXPECT_EQ(ui::HashOf(address), "#computer&level=hard&trace");
  EXPECT_TRUE(ui::ReadHash("#computer&trace").Has("trace"));
  EXPECT_FALSE(ui::ReadHash("#computer").Has("trace"));
}

// The page's join form as typed, and the WebSocket address the page then opens.
TEST(Options, JoinForm) {
  struct Case {
    std::string_view Host, Code;
    std::string_view Url;   // empty for a refusal
    std::string_view Error; // a part of the refusal's line
  };
  // Blanks around either field are dropped, but one inside the code is not: "12 456" is six
  // characters and still refused. The URL always names its port, 47623 if none was typed. An IPv6
  // zone's "%" is written "%25", since a bare "%" starts an escape in a URL.
  const Case cases[] = {
      {"192.168.1.20:47623", "012345", "ws://192.168.1.20:47623/link", ""},
      {"  pc.local:5000 ", " 999999\t", "ws://pc.local:5000/link", ""},
      {"pc", "123456", "ws://pc:47623/link", ""},
      {"[::1]:80", "123456", "ws://[::1]:80/link", ""},
      {"[fe80::1%eth0]:9", "123456", "ws://[fe80::1%25eth0]:9/link", ""},
      {"", "123456", "", "HOST:PORT"},
      {"   ", "123456", "", "HOST:PORT"},
      {"http://pc/", "123456", "", "Not a host's address: http://pc/"},
      {"pc:0", "123456", "", "Not a host's address: pc:0"},
      {"pc", "", "", "6 digits"},
      {"pc", "12345", "", "6 digits"},
      {"pc", "1234567", "", "6 digits"},
      {"pc", "12 456", "", "6 digits"},
  };
  for (const Case& c : cases) {
    const ui::TypedJoin typed = ui::ReadJoinForm(c.Host, c.Code);
    const std::string name = std::string(c.Host) + " / " + std::string(c.Code);
    if (c.Url.empty()) {
      EXPECT_FALSE(typed.Link) << name;
      EXPECT_NE(typed.Error.find(c.Error), std::string::npos) << name << ": " << typed.Error;
      continue;
    }
    // ASSERT ends the test here on failure, because the lines below dereference Link.
    ASSERT_TRUE(typed.Link) << name << ": " << typed.Error;
    EXPECT_EQ(typed.Link->Code.find_first_not_of("0123456789"), std::string::npos) << name;
    // With the check above, this shows that the code was trimmed, not rewritten: " 999999\t" must
    // give only digits, and they must stand in that order in what was typed.
    EXPECT_NE(c.Code.find(typed.Link->Code), std::string_view::npos) << name;
    EXPECT_EQ(ui::LinkUrl(*typed.Link), c.Url) << name;
  }
}

// The page's switch: each flip writes the address at once, the options go to the computer only
// at the next kick-off, and only if they changed; on again, the computer takes the seat the
// address first named.
TEST(Options, ThePagesSwitch) {
  // Do picks which of the other two fields is read. Their default values let a step be built
  // without the field it does not use.
  struct Step {
    enum { Flip, KickOff } Do;
    std::string_view Hash = {};             // what Flip writes
    std::optional<ui::Options> Chosen = {}; // what KickOff hands to the computer
  };
  struct Case {
    std::string_view Address;
    std::vector<Step> Steps;
  };
  const auto flip = [](std::string_view hash) { return Step{Step::Flip, hash}; };
  // Called with no argument, it expects KickOff to hand over nothing, because the options are the
  // same as those already in play.
  const auto kickOff = [](std::optional<ui::Options> chosen = std::nullopt) {
    return Step{Step::KickOff, {}, chosen};
  };
  // In the "#trace" row two flips cancel out before the kick-off, so nothing is handed over. In
  // the "both" row the seat returns as Both even after a kick-off with no computer, so the switch
  // must remember it. "#level=hard" names no seat, and the first flip on takes the right one.
  // Flipping off and on also moves "computer=left" ahead of "trace", as HashOf orders them.
  const Case cases[] = {
      {"",
       {kickOff(), flip("#computer"), kickOff({{Seat::Right, Level::Normal}}), kickOff(), flip(""),
        kickOff({{Seat::None, Level::Normal}})}},
      {"#trace", {flip("#computer&trace"), flip("#trace"), kickOff()}},
      {"#computer=both&level=easy",
       {flip("#level=easy"), kickOff({{Seat::None, Level::Easy}}),
        flip("#computer=both&level=easy"), kickOff({{Seat::Both, Level::Easy}})}},
      {"#trace&computer=left&x=1",
       {flip("#trace&x=1"), flip("#computer=left&trace&x=1"), kickOff(), flip("#trace&x=1"),
        kickOff({{Seat::None, Level::Normal}})}},
      {"#level=hard", {flip("#computer&level=hard"), kickOff({{Seat::Right, Level::Hard}})}},
  };
  for (const Case& c : cases) {
    const ui::PageAddress address = ui::ReadHash(c.Address);
    ui::ComputerSwitch computer(address);
    // The test keeps its own model beside the switch: `on` is where the switch stands, and
    // `playing` is what the match was last given.
    bool on = address.Chosen.Computer != Seat::None;
    EXPECT_EQ(computer.On(), on) << c.Address;
    EXPECT_FALSE(computer.Waiting()) << c.Address;
    // This starts from the address and is replaced only by a set value, so it is never empty when
    // dereferenced below.
    std::optional<ui::Options> playing = address.Chosen;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& step = c.Steps[i];
      if (step.Do == Step::Flip) {
        EXPECT_EQ(computer.Flip(), step.Hash) << c.Address << ", step " << i;
        on = !on;
      } else {
        const std::optional<ui::Options> chosen = computer.KickOff();
        EXPECT_EQ(chosen, step.Chosen) << c.Address << ", step " << i;
        if (chosen) playing = chosen;
      }
      EXPECT_EQ(computer.On(), on) << c.Address << ", step " << i;
      // The switch waits exactly while its position differs from the match in play. From
      // "#computer=both&level=easy", a flip makes `on` false while Both still plays, so it waits;
      // the kick-off hands over None and the waiting ends.
      EXPECT_EQ(computer.Waiting(), (playing->Computer != Seat::None) != on)
          << c.Address << ", step " << i;
    }
  }
  // While it has the keyboard, the switch keeps Enter and Space from the game; the rest plays.
  for (std::uint16_t key : {Key::Enter, std::uint16_t{' '}})
    EXPECT_TRUE(ui::ComputerSwitch::Takes(key)) << key;
  // Both paddles' keys are among these, so a player can go on steering while the switch has the
  // keyboard.
  for (std::uint16_t key : {Key::W, Key::S, Key::Up, Key::Down, std::uint16_t{27}})
    EXPECT_FALSE(ui::ComputerSwitch::Takes(key)) << key;
}

} // namespace
