// The statement that some exports show after a database error's text (the
// visit and item inserts, the card write), so that the operator sees which
// statement the driver refused: the one the error came from (DbError names
// it where it failed).
#pragma once

#include <string>

#include "odbc.h"

namespace medsettle {

// While one lives, a database error that leaves its scope is shown with its
// statement: the scope hands over to the export's boundary what it knows,
// there the error's own statement is put in. The innermost scope speaks; the
// ones around it keep still.
class ShownStatement {
 public:
  ShownStatement();
  ~ShownStatement();
  ShownStatement(const ShownStatement &) = delete;
  ShownStatement &operator=(const ShownStatement &) = delete;

  // Shown as it stands for an error that comes from no statement (a
  // commit).
  ShownStatement &operator=(std::string text) {
    text_ = std::move(text);
    values_ = nullptr;
    return *this;
  }
  // The same with its values written in, which is only worked out when it
  // is to be shown; both must outlive this object.
  void Set(const char *sql, const Params &values) {
    text_ = sql;
    values_ = &values;
  }
  // A refusal of `sent` is shown as `shown` with `values` (the statement
  // that `sent` stands for); both texts and the values must outlive this
  // object.
  void StandsFor(const char *sent, const char *shown, const Params &values) {
    sent_ = sent;
    shown_ = shown;
    shownValues_ = &values;
  }
  const std::string &text() const { return text_; }

 private:
  std::string text_;
  const Params *values_ = nullptr;
  const char *sent_ = nullptr, *shown_ = nullptr;
  const Params *shownValues_ = nullptr;
  int exceptions_;
};

// What an export shows after the text of `e`: "" when no scope handed
// anything over (the export shows no statement); forgets it.
std::string TakeShownStatement(const DbError &e) noexcept;
// Forgets what an earlier failure handed over.
void ForgetShownStatement() noexcept;

}  // namespace medsettle
