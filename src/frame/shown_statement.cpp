#include "shown_statement.h"

#include "statement_display.h"

namespace medsettle {
namespace {

// One caller thread (see SettleContext): one slot.
std::string &HandedOver() {
  static std::string text;
  return text;
}

}  // namespace

ShownStatement::~ShownStatement() {
  // The innermost scope names the statement; the ones around it keep still.
  if (std::uncaught_exceptions() <= exceptions_ || !HandedOver().empty()) return;
  try {
    HandedOver() = values_ ? StatementForDisplay(text_, *values_) : std::move(text_);
  } catch (...) {
    // No memory to spell it out: the error's own text is still shown.
  }
}

std::string TakeShownStatement() noexcept { return std::exchange(HandedOver(), std::string()); }

}  // namespace medsettle
