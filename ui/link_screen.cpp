#include "ui/link_screen.h"

#include <utility>

namespace ui {

LinkScreen::LinkScreen(Network::Part part, std::string waiting)
    : part_(part), waiting_(std::move(waiting)) {}

void LinkScreen::Dress(Form1& form) const {
  switch (part_) {
  case Network::Part::None: return;
  case Network::Part::Host:
    if (started_) return;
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
  if (part_ == Network::Part::Host && !started_) picture.Status.clear();
  return picture;
}

bool LinkScreen::GuestCame(Form1* form) {
  if (part_ != Network::Part::Host || started_) return false;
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
