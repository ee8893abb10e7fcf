// What a piece of an export's work came to: its status and the operator's
// messages it produced, each stored in lastMessage or not, in the order the
// operator is to see them. The work returns it; only the export's boundary
// (exports/boundary.h) shows the messages and hands the status out, after
// the export's own commit or roll-back, so that no message box is open
// while the export holds locks. Database and programming errors are thrown,
// not carried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "status.h"

namespace medsettle {

struct Message {
  std::string text;  // CP936
  bool stored = false;  // formatted into lastMessage before it is shown
  bool operator==(const Message &) const = default;
};

class [[nodiscard]] Outcome {
 public:
  // 1 (done) with nothing to say.
  Outcome() : Outcome(Status::kOk) {}
  Outcome(Status status);  // NOLINT: a status is an outcome with no message
  // A card reader's own result, passed back unchanged.
  static Outcome Reader(int32_t rc);
  // `status` with a fixed text shown as it stands (not stored).
  static Outcome Shown(Status status, std::string text);
  // `status` with a formatted text stored in lastMessage, then shown.
  static Outcome Stored(Status status, std::string text);

  // Messages come and go with their outcome; none is shown twice.
  Outcome(Outcome &&other) noexcept;
  Outcome &operator=(Outcome &&other) noexcept;
  Outcome(const Outcome &) = delete;
  Outcome &operator=(const Outcome &) = delete;
  // An outcome with messages that an exception takes out of scope hands
  // them to the boundary, which shows them before the exception's own.
  ~Outcome();

  bool ok() const { return status_ == +Status::kOk; }
  int32_t status() const { return status_; }
  const std::vector<Message> &messages() const { return messages_; }

  // What came next: its messages after these, and its status. Both return
  // this outcome as an rvalue, so that `return out.Then(...);` hands it on.
  Outcome &&Then(Outcome later);
  // Messages of work whose failure does not end this one (the status stays).
  Outcome &&Also(Outcome aside);
  // The messages, taken out for showing.
  std::vector<Message> TakeMessages();

 private:
  friend Outcome TakeUnwoundMessages(Status status) noexcept;
  int32_t status_;
  std::vector<Message> messages_;
  int exceptions_;
};

// An outcome of `status` with the messages that outcomes handed over while an exception passed, oldest
// first; forgotten once taken. A catch that turns the exception into an
// outcome of its own starts from it.
Outcome TakeUnwoundMessages(Status status) noexcept;
// Forgets them (the start of an export).
void ForgetUnwoundMessages() noexcept;

}  // namespace medsettle
