/*
 * Carries the text of a failed statement from the scope that knew it to the export, through one
 * slot in the context. A scope's destructor fills the slot during unwinding; TakeShownStatement
 * empties it and chooses the text.
 */
#include "shown_statement.h"

#include <exception>
#include <utility>

#include "context.h"
#include "statement_display.h"

namespace medsettle {

ShownStatement::ShownStatement() : exceptions_(std::uncaught_exceptions()) {}

ShownStatement::~ShownStatement() {
  SettleContext::HandedStatement &slot = Context().shownStatement;
  // Compared with the count at construction, so an exception already unwinding then does not
  // count.
  if (std::uncaught_exceptions() <= exceptions_ || slot.handed) return;
  try {
    slot.handed = true;
    slot.fallback = values_ ? StatementForDisplay(text_, *values_) : std::move(text_);
    if (sent_) {
      slot.sent = sent_;
      slot.standsFor = StatementForDisplay(shown_, *shownValues_);
    }
  } catch (...) {
    // No memory to spell it out: the error's own text is still shown.
  }
}

std::string TakeShownStatement(const DbError &e) noexcept {
  SettleContext::HandedStatement slot = std::exchange(Context().shownStatement, {});
  if (!slot.handed) return std::string();
  if (!slot.sent.empty() && e.sentSql() == slot.sent) return slot.standsFor;
  return e.statement().empty() ? slot.fallback : e.statement();
}

void ForgetShownStatement() noexcept { Context().shownStatement = {}; }

}  // namespace medsettle
