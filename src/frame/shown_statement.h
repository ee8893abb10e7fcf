// The statement that some exports name after a database error's text (the
// visit and item inserts, the steps of the card write), so that the operator
// sees which statement the driver refused.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "odbc.h"

namespace medsettle {

// Holds the statement being run. When an exception passes through its
// scope, the text is handed to the export's boundary, which shows it after
// the error's own text.
class ShownStatement {
 public:
  ShownStatement() : exceptions_(std::uncaught_exceptions()) {}
  ~ShownStatement();
  ShownStatement(const ShownStatement &) = delete;
  ShownStatement &operator=(const ShownStatement &) = delete;

  // Shown as it stands.
  ShownStatement &operator=(std::string text) {
    text_ = std::move(text);
    values_ = nullptr;
    return *this;
  }
  // Shown with its values written in (StatementForDisplay), which is only
  // worked out when it is to be shown; both must outlive this object.
  void Set(const char *sql, const Params &values) {
    text_ = sql;
    values_ = &values;
  }
  const std::string &text() const { return text_; }

 private:
  std::string text_;
  const Params *values_ = nullptr;
  int exceptions_;
};

// The text the last failed scope handed over ("" when none), then forgets it.
std::string TakeShownStatement() noexcept;

}  // namespace medsettle
