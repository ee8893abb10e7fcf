#include "outcome.h"

#include <exception>
#include <iterator>
#include <utility>

#include "context.h"

namespace medsettle {

Outcome::Outcome(Status status) : status_(+status), exceptions_(std::uncaught_exceptions()) {}

Outcome Outcome::Reader(int32_t rc) {
  Outcome o;
  o.status_ = rc;
  return o;
}

Outcome Outcome::Shown(Status status, std::string text) {
  Outcome o(status);
  o.messages_.push_back({std::move(text), false});
  return o;
}

Outcome Outcome::Stored(Status status, std::string text) {
  Outcome o(status);
  o.messages_.push_back({std::move(text), true});
  return o;
}

Outcome::Outcome(Outcome &&other) noexcept
    : status_(other.status_),
      messages_(std::exchange(other.messages_, {})),
      exceptions_(std::uncaught_exceptions()) {}

Outcome &Outcome::operator=(Outcome &&other) noexcept {
  status_ = other.status_;
  messages_ = std::exchange(other.messages_, {});
  return *this;
}

Outcome::~Outcome() {
  if (messages_.empty() || std::uncaught_exceptions() <= exceptions_) return;
  // Destroyed innermost first: what this one said came before what the
  // outcomes inside it handed over already.
  try {
    std::vector<Message> &unwound = Context().unwoundMessages;
    unwound.insert(unwound.begin(), std::make_move_iterator(messages_.begin()),
                   std::make_move_iterator(messages_.end()));
  } catch (...) {
    // No memory left: the exception's own message is still shown.
  }
}

Outcome &&Outcome::Then(Outcome later) {
  status_ = later.status_;
  return Also(std::move(later));
}

Outcome &&Outcome::Also(Outcome aside) {
  std::vector<Message> more = aside.TakeMessages();
  if (messages_.empty())
    messages_ = std::move(more);
  else
    messages_.insert(messages_.end(), std::make_move_iterator(more.begin()),
                     std::make_move_iterator(more.end()));
  return std::move(*this);
}

std::vector<Message> Outcome::TakeMessages() { return std::exchange(messages_, {}); }

Outcome TakeUnwoundMessages(Status status) noexcept {
  Outcome o(status);
  o.messages_ = std::exchange(Context().unwoundMessages, {});
  return o;
}

void ForgetUnwoundMessages() noexcept { Context().unwoundMessages.clear(); }

}  // namespace medsettle
