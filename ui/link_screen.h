// What a window shows while a match over the network is on, as a plain rule that every desktop
// window follows: the host's window holds the kick-off's ball and says where to join until the
// guest comes; the guest's window runs no game and draws what the host last showed, or whom it
// joins until the host has shown anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/form1.h"
#include "ui/options.h"
#include "ui/raster.h"

namespace ui {

class LinkScreen {
public:
  LinkScreen() = default; // no match over the network: nothing to change
  // `waiting` is the Status label's text until the match starts: where to join (a host's) or
  // whom it joins (a guest's).
  LinkScreen(Network::Part part, std::string waiting = {});

  // A host's new text for the Status label while it waits, in the form shown if there is one.
  void Invite(std::string waiting, Form1* form);

  // What of a host's `picture` its guest is shown: the Status label is the host's own until the
  // match starts.
  Picture ForGuest(Picture picture) const;

  // Whether this window runs the game (a host, or no link): a guest's sends its keys instead.
  bool RunsGame() const { return part_ != Network::Part::Guest; }

  // A window's new form, after its Layout and, where it runs the game, its kick-off.
  void Dress(Form1& form) const;

  // The host's guest came: the first time, the ball goes and the Status label is cleared, in
  // the form shown if there is one. Whether the match started now.
  bool GuestCame(Form1* form);

  // A host's guest went at `now`: while it is away and the game's Status label has nothing to
  // say, the label says how long its place is kept, to the second, and then that it is past.
  void GuestWent(std::int64_t now, Form1* form);

  // Time passed: the label as it is to be at `now`. When it next changes, if it is to.
  void Tick(std::int64_t now, Form1* form);
  std::optional<std::int64_t> NextChange() const;

  // The guest's host showed `picture`: the form shown, if there is one, shows it.
  void Shown(Picture picture, Form1* form);

private:
  Network::Part part_ = Network::Part::None;
  std::string waiting_;
  bool started_ = false;               // a host's guest has come
  std::optional<std::int64_t> goneAt_; // a host's guest went, and has not come back
  std::string away_;                   // what the Status label says of it
  std::optional<std::int64_t> nextChange_;
  std::optional<Picture> shownByHost_; // a guest's
};

} // namespace ui
