/*
 * Decides what text and ball state a window's form has during a network match, from a few flags
 * and the current time. The host's wait text stands until GuestCame first returns true. After
 * that, GuestWent starts a countdown that Tick words and GuestCame stops. The last countdown text
 * is kept in away_, and comparing the label with it tells this class's words from the game's.
 */
#include "ui/link_screen.h"

#include <string>
#include <utility>

#include "ui/link.h"

namespace ui {

LinkScreen::LinkScreen(Network::Part part, std::string waiting)
    : part_(part), waiting_(std::move(waiting)) {}

void LinkScreen::Dress(Form1& form) const {
  switch (part_) {
  case Network::Part::None: return;
  case Network::Part::Host:
    if (started_) {
      // A form made while the guest is away gets the countdown back; with the guest in, away_ is
      // empty and this changes nothing.
      if (form.Status.Text.empty()) form.Status.Text = away_;
      return;
    }
    // The kick-off's frame, the ball still until the guest comes, and where to join.
    form.BallMove.Enabled = false;
    form.Status.Text = waiting_;
    return;
  case Network::Part::Guest: {
    if (shownByHost_) {
      form = FormShowing(*shownByHost_);
      return;
    }
    Picture waiting = PictureOf(form);
    waiting.Status = waiting_;
    form = FormShowing(waiting);
    return;
  }
  }
}

void LinkScreen::Invite(std::string waiting, Form1* form) {
  waiting_ = std::move(waiting);
  if (form && part_ == Network::Part::Host && !started_) form->Status.Text = waiting_;
}

Picture LinkScreen::ForGuest(Picture picture) const {
  if (part_ == Network::Part::Host && (!started_ || (!away_.empty() && picture.Status == away_)))
    picture.Status.clear();
  return picture;
}

void LinkScreen::GuestWent(std::int64_t now, Form1* form) {
  if (part_ != Network::Part::Host || !started_) return;
  goneAt_ = now;
  Tick(now, form);
}

void LinkScreen::Tick(std::int64_t now, Form1* form) {
  if (!goneAt_) return;
  const std::int64_t left = *goneAt_ + kRejoinWithin - now;
  std::string said = "Guest gone: the match takes no guest any more";
  nextChange_.reset();
  if (left > 0) {
    // Rounded up to whole seconds: 2500 ms left reads 0:03, and 1 ms left still reads 0:01.
    const std::int64_t seconds = (left + 999) / 1000;
    const std::int64_t tens = seconds % 60 / 10, ones = seconds % 10;
    said = "Guest gone: waiting to rejoin, " + std::to_string(seconds / 60) + ":" +
           static_cast<char>('0' + tens) + static_cast<char>('0' + ones) + " left";
    // The moment the rounded count drops: at 2500 ms left that is when 2000 remain, which reads
    // 0:02.
    nextChange_ = *goneAt_ + kRejoinWithin - (seconds - 1) * 1000;
  }
  // Compared before away_ takes the new text, or the label would no longer match and the countdown
  // would stick.
  if (form && (form->Status.Text.empty() || form->Status.Text == away_)) form->Status.Text = said;
  away_ = std::move(said);
}

std::optional<std::int64_t> LinkScreen::NextChange() const { return nextChange_; }

bool LinkScreen::GuestCame(Form1* form) {
  if (part_ != Network::Part::Host) return false;
  if (goneAt_) {
    if (form && form->Status.Text == away_) form->Status.Text.clear();
    goneAt_.reset();
    nextChange_.reset();
    away_.clear();
  }
  if (started_) return false;
  started_ = true;
  if (form) {
    form->Status.Text.clear();
    form->BallMove.Enabled = true;
  }
  return true;
}

void LinkScreen::Shown(Picture picture, Form1* form) {
  if (part_ != Network::Part::Guest) return;
  shownByHost_ = std::move(picture);
  if (form) *form = FormShowing(*shownByHost_);
}

} // namespace ui
