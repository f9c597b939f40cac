// A desktop window's end of a match over the network: the ends' rules (ui/link_ends.h) on the
// link's sockets (ui/net/link_socket.h), and what the window shows meanwhile (ui/link_screen.h),
// for every desktop backend. The backend gives the wake, which the sockets' thread calls when
// news comes and which must do nothing but make the window's thread call Turn (an event on its
// queue); everything else here runs on the window's thread, the rules with it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/form1.h"
#include "ui/held_keys.h"
#include "ui/link_screen.h"
#include "ui/options.h"
#include "ui/pads.h"
#include "ui/raster.h"

namespace ui::net {

// What the window does with what the link heard; the form was changed already.
struct LinkNews {
  std::vector<GameKey> Keys;         // a host's: the guest's, for the game
  std::optional<std::string> Winner; // a guest's: the winner's box's text; then status 0
  std::optional<std::string> End;    // a guest's: a line for its player; then status 1
  std::vector<std::string> Lines;    // a host's: lines for its player's terminal
};

// Lines for the player's terminal, on standard output, each as the program's own.
void Print(const std::vector<std::string>& lines);

class LinkPlay {
public:
  LinkPlay();
  ~LinkPlay();
  LinkPlay(const LinkPlay&) = delete;
  LinkPlay& operator=(const LinkPlay&) = delete;

  // Seats this device as `link` says and starts hosting on its port, serving the page at
  // `page`, or joining its host; nothing for no link. A host that cannot listen: the line that
  // says why, and nothing started (the program then ends with status 1); else empty.
  std::string Start(const Network& link, std::filesystem::path page, std::function<void()> wake,
                    std::int64_t now);

  // A host's lines for its player, one for each address a guest can join it at.
  const std::vector<std::string>& JoinLines() const { return joinLines_; }

  // What the window shows meanwhile (ui/link_screen.h).
  const LinkScreen& Screen() const { return screen_; }

  // What the other end did since the last look, and the beats and silences due at `now`: the
  // guest's keys through `held` as its source, and `form`, the window's if it has one, changed
  // to what it is to show. Called at each wake, and when LookDue comes.
  LinkNews Turn(HeldKeys& held, Form1* form, std::int64_t now);

  // A host's: what its window shows now; once the winner is known, the winner's box's text.
  void Shows(const Picture& picture);
  void Winner(std::string text);

  // A guest's: a key of its player, for the host; its own paddle moves on `form` at once.
  void Key(const GameKey& key, Form1* form, std::int64_t now);

  // When Turn is next due if nothing comes before; none without a link.
  std::optional<std::int64_t> LookDue() const;

  // Closes the link's connections and stops its sockets: before the program ends.
  void End();

private:
  // A host's lines and Status label for its join code.
  void Invite(const std::string& code, Form1* form);

  struct Ends;
  std::unique_ptr<Ends> ends_;
  LinkScreen screen_;
  std::vector<std::string> addresses_; // a host's, best first
  std::vector<std::string> joinLines_;
  int codesRetired_ = 0;
};

} // namespace ui::net
