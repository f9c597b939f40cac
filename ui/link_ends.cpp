#include "ui/link_ends.h"

#include <algorithm>
#include <limits>

#include "game/game.h"

namespace ui {

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::string Written(const HostMessage& message) { return WriteHostMessage(message); }

HostMessage Shown(const Picture& picture, int taken) {
  HostMessage message;
  message.What = HostMessage::Kind::Shown;
  message.Shown = picture;
  message.Taken = taken % kTakenModulo;
  return message;
}

HostMessage Said(HostMessage::Kind kind, std::string text = {}) {
  HostMessage message;
  message.What = kind;
  message.Text = std::move(text);
  return message;
}

} // namespace

HostEnd::HostEnd(std::string code, std::function<std::uint32_t()> random)
    : door_(std::move(code), std::move(random)) {}

HostDoes HostEnd::Opened(LinkId id, std::string address, std::int64_t now) {
  // The newest knocker takes the place of the oldest: of its own address, else of all.
  HostDoes does;
  const auto own = [&address](const Knocker& k) { return k.Address == address; };
  if (static_cast<std::size_t>(std::count_if(knockers_.begin(), knockers_.end(), own)) >=
      kKnockersPerAddress) {
    const auto oldest = std::find_if(knockers_.begin(), knockers_.end(), own);
    does.Close.push_back(oldest->Id);
    knockers_.erase(oldest);
  } else if (knockers_.size() >= kKnockersMost) {
    does.Close.push_back(knockers_.front().Id);
    knockers_.erase(knockers_.begin());
  }
  knockers_.push_back({id, std::move(address), now});
  return does;
}

HostDoes HostEnd::Heard(LinkId id, std::string_view text, HeldKeys& held, std::int64_t now) {
  const std::optional<GuestMessage> message = ReadGuestMessage(text);
  if (guest_ && guest_->Id == id) {
    // In: keys and beats only. Anything else is no guest of ours, and is shut out.
    if (!message || message->What == GuestMessage::Kind::Join ||
        message->What == GuestMessage::Kind::Rejoin) {
      HostDoes does = Gone(held, now);
      does.Close.insert(does.Close.begin(), id);
      return does;
    }
    guest_->Beat.Heard(now);
    HostDoes does;
    if (message->What != GuestMessage::Kind::Beat) ++guest_->Taken;
    if (const std::optional<PadKey> change = GuestKeyChange(*message))
      does.Keys = Through(held, *change);
    return does;
  }
  const auto knocker = std::find_if(knockers_.begin(), knockers_.end(),
                                    [id](const Knocker& k) { return k.Id == id; });
  if (knocker == knockers_.end()) return {};
  const std::string address = knocker->Address;
  knockers_.erase(knocker);
  HostDoes does;
  const bool join = message && message->What == GuestMessage::Kind::Join;
  if (!join && (!message || message->What != GuestMessage::Kind::Rejoin)) {
    does.Close.push_back(id);
    return does;
  }
  if (const std::optional<Refusal> why = join ? door_.Join(address, message->Code, now)
                                              : door_.Rejoin(address, message->Code, now)) {
    HostMessage refused;
    refused.What = HostMessage::Kind::Refused;
    refused.Why = *why;
    does.Send.emplace_back(id, Written(refused));
    does.Close.push_back(id);
    return does;
  }
  return LetIn(id, held, now);
}

HostDoes HostEnd::LetIn(LinkId id, HeldKeys& held, std::int64_t now) {
  HostDoes does;
  if (guest_) { // the guest's own new link: the old one hung, and goes with what it held
    does.Close.push_back(guest_->Id);
    for (std::uint16_t key : held.ReleaseAll(KeySource::Guest))
      does.Keys.push_back({false, key});
  }
  guest_ = Guest{id, Heartbeat(now)};
  does.GuestCame = true;
  does.Send.emplace_back(id, Written(Said(HostMessage::Kind::Welcome, door_.Secret())));
  if (shown_) {
    does.Send.emplace_back(id, Written(Shown(*shown_, 0)));
    sent_ = shown_;
    sentTaken_ = 0;
  }
  if (winner_) does.Send.emplace_back(id, Written(Said(HostMessage::Kind::Winner, *winner_)));
  return does;
}

HostDoes HostEnd::Closed(LinkId id, HeldKeys& held, std::int64_t now) {
  // If Heard or Look has already dropped this guest, guest_ no longer matches and Gone does not
  // run twice.
  if (guest_ && guest_->Id == id) return Gone(held, now);
  std::erase_if(knockers_, [id](const Knocker& k) { return k.Id == id; });
  return {};
}

HostDoes HostEnd::Look(HeldKeys& held, std::int64_t now) {
  HostDoes does;
  for (auto it = knockers_.begin(); it != knockers_.end();) {
    if (now - it->Since < kKnockWithin) {
      ++it;
      continue;
    }
    does.Close.push_back(it->Id);
    it = knockers_.erase(it);
  }
  if (!guest_) return does;
  if (guest_->Beat.Gone(now)) {
    // Copied before Gone resets guest_. The knockers timed out above are then merged in, as Gone
    // starts a fresh result.
    const LinkId id = guest_->Id;
    HostDoes gone = Gone(held, now);
    gone.Close.insert(gone.Close.begin(), does.Close.begin(), does.Close.end());
    gone.Close.push_back(id);
    return gone;
  }
  if (guest_->Beat.BeatDue(now)) {
    does.Send.emplace_back(guest_->Id, Written(Said(HostMessage::Kind::Beat)));
    guest_->Beat.Sent(now);
  }
  return does;
}

HostDoes HostEnd::Show(const Picture& shown) {
  shown_ = shown;
  HostDoes does;
  // Sent again when only the count of the guest's keys changed: the guest then knows that its
  // paddle stands where the host's keys left it.
  if (guest_ && (sent_ != shown_ || sentTaken_ != guest_->Taken)) {
    does.Send.emplace_back(guest_->Id, Written(Shown(shown, guest_->Taken)));
    sent_ = shown_;
    sentTaken_ = guest_->Taken;
  }
  return does;
}

HostDoes HostEnd::Winner(std::string text) {
  winner_ = std::move(text);
  HostDoes does;
  if (guest_)
    does.Send.emplace_back(guest_->Id, Written(Said(HostMessage::Kind::Winner, *winner_)));
  return does;
}

std::int64_t HostEnd::NextLook() const {
  std::int64_t next = guest_ ? guest_->Beat.NextLook() : kNever;
  for (const Knocker& knocker : knockers_)
    next = std::min(next, knocker.Since + kKnockWithin);
  return next;
}

HostDoes HostEnd::Gone(HeldKeys& held, std::int64_t now) {
  HostDoes does;
  door_.Left(now);
  guest_.reset();
  sent_.reset();
  // Only keys that no other source holds come back, so a paddle key shared with another source
  // stays down.
  for (std::uint16_t key : held.ReleaseAll(KeySource::Guest))
    does.Keys.push_back({false, key});
  does.GuestWent = true;
  return does;
}

GuestEnd::GuestEnd(std::string code, std::int64_t now) : code_(std::move(code)), beat_(now) {}

GuestDoes GuestEnd::Opened(std::int64_t now) {
  GuestDoes does;
  if (ended_) return does;
  open_ = true;
  retryAt_.reset();
  keysSent_ = 0;
  beat_ = Heartbeat(now);
  // Back with the secret once welcomed, else with the code.
  GuestMessage join;
  join.What = secret_.empty() ? GuestMessage::Kind::Join : GuestMessage::Kind::Rejoin;
  join.Code = secret_.empty() ? code_ : secret_;
  beat_.Sent(now);
  does.Send.push_back(WriteGuestMessage(join));
  return does;
}

GuestDoes GuestEnd::Ended(std::string line, bool close) {
  ended_ = true;
  GuestDoes does;
  does.End = std::move(line);
  does.Close = close;
  return does;
}

GuestDoes GuestEnd::Heard(std::string_view text, std::int64_t now) {
  GuestDoes does;
  if (ended_ || !open_) return does;
  beat_.Heard(now);
  const std::optional<HostMessage> message = ReadHostMessage(text);
  if (!message) return Ended("the host sent what is no message of the game's", true);
  switch (message->What) {
  case HostMessage::Kind::Welcome:
    in_ = true;
    secret_ = message->Text;
    awaySince_.reset();
    retryAfter_ = kRetryFirst;
    own_.Held(Way(), true, now);
    for (std::uint16_t key : held_) { // what the host let go of while the link was lost
      GuestMessage press;
      press.What = GuestMessage::Kind::Press;
      press.Key = key;
      does.Send.push_back(WriteGuestMessage(press));
      ++keysSent_;
    }
    break;
  case HostMessage::Kind::Refused:
    if (awaySince_ && message->Why != Refusal::Closed)
      return Ended("the host did not take this guest back: it plays another match", true);
    return Ended(std::string(RefusalText(message->Why)), true);
  case HostMessage::Kind::Shown:
    own_.Shown(message->Shown, message->Taken == keysSent_ % kTakenModulo, now);
    does.Show = own_.Showing();
    break;
  case HostMessage::Kind::Winner:
    won_ = true;
    does.Winner = message->Text;
    break;
  case HostMessage::Kind::Beat: break;
  }
  return does;
}

GuestDoes GuestEnd::Away(std::int64_t now) {
  GuestDoes does;
  open_ = false;
  in_ = false;
  own_.Held(Way(), false, now);
  if (!awaySince_) {
    awaySince_ = now;
    does.Show = own_.Showing();
    if (does.Show) does.Show->Status = std::string(kReconnecting);
  }
  does.Connect = true;
  return does;
}

GuestDoes GuestEnd::Closed(std::string_view why, GuestLoss loss, std::int64_t now) {
  if (ended_ || won_) return {};
  if (secret_.empty()) { // not let in yet
    if (open_) return Ended("the host closed the connection before it let this guest in", false);
    std::string said = "cannot reach the host: ";
    said += why;
    return Ended(std::move(said), false);
  }
  if (in_) return Away(now); // the link was up: made again at once
  open_ = false;             // a try that failed, or that the host shut before the welcome
  if (loss == GuestLoss::NoHost) return Ended(std::string(kHostGone), false);
  if (now - *awaySince_ >= kRejoinWithin) {
    std::string said = "the link to the host was lost and could not be made again: ";
    said += why;
    return Ended(std::move(said), false);
  }
  retryAt_ = now + retryAfter_;
  retryAfter_ = std::min(2 * retryAfter_, kRetryMost);
  return {};
}

GuestDoes GuestEnd::Look(std::int64_t now) {
  GuestDoes does;
  if (won_ || ended_) return does;
  if (own_.Step(now)) does.Show = own_.Showing();
  if (retryAt_ && now >= *retryAt_) {
    retryAt_.reset();
    does.Connect = true;
    return does;
  }
  if (!open_) return does;
  if (beat_.Gone(now)) {
    if (secret_.empty()) return Ended("the host did not answer the join", true);
    GuestDoes away = Away(now);
    away.Close = true;
    return away;
  }
  if (beat_.BeatDue(now)) {
    does.Send.push_back(WriteGuestMessage({}));
    beat_.Sent(now);
  }
  return does;
}

int GuestEnd::Way() const {
  const bool up = std::find(held_.begin(), held_.end(), Key::Up) != held_.end();
  const bool down = std::find(held_.begin(), held_.end(), Key::Down) != held_.end();
  return up == down ? 0 : up ? -1 : 1;
}

GuestDoes GuestEnd::Key(const GameKey& key, std::int64_t now) {
  GuestDoes does;
  if (won_ || ended_) return does;
  if (key.Key != Key::Up && key.Key != Key::Down && key.Key != Key::Enter) return does;
  if (key.Key != Key::Enter) {
    std::erase(held_, key.Key);
    if (key.Down) held_.push_back(key.Key);
    own_.Held(Way(), in_, now);
  }
  if (!in_) return does;
  GuestMessage message;
  message.What = key.Down ? GuestMessage::Kind::Press : GuestMessage::Kind::Release;
  message.Key = key.Key;
  does.Send.push_back(WriteGuestMessage(message));
  ++keysSent_;
  return does;
}

std::int64_t GuestEnd::NextLook() const {
  if (won_ || ended_) return kNever;
  std::int64_t next = own_.NextStep().value_or(kNever);
  if (retryAt_) return std::min(next, *retryAt_);
  return open_ ? std::min(next, beat_.NextLook()) : next;
}

} // namespace ui
