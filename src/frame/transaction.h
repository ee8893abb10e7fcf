// Transactions as the exports use them. The connection always has one open
// (manual commit); ending it begins the next with the next statement.
#pragma once

#include <cstdint>

#include "odbc.h"

namespace medsettle {

// Commits the open transaction, and with it whatever the caller left
// pending. A refusal of the driver is a DbError: the work stays pending,
// for the caller's boundary to roll back or keep by its rule.
void CommitWork(Database &db);
// CommitWork as the last step of an export that then returns success: its
// answer lost, the boundary finds out whether it landed and, if so, the
// export's result is success.
void CommitLastWork(Database &db);

// Rolls back the open transaction; a refusal is passed over (there is
// nothing left to undo it with).
void RollBackWork(Database &db) noexcept;

// The open transaction as the scope of one piece of work whose failure must
// not leave it pending (the database side of a card write, before the card
// has taken it). Ending the scope without Commit or Keep, by an early return
// or an exception passing through, rolls the transaction back.
class TransactionScope {
 public:
  explicit TransactionScope(Database &db) : db_(db) {}
  ~TransactionScope() {
    if (open_) RollBackWork(db_);
  }
  TransactionScope(const TransactionScope &) = delete;
  TransactionScope &operator=(const TransactionScope &) = delete;

  // CommitWork; when the driver refuses, the scope stays open and rolls back.
  void Commit() {
    CommitWork(db_);
    open_ = false;
  }
  // Leaves the work pending for the caller; returns `status` so that a
  // refusal reads `return scope.Keep(-1);`.
  int32_t Keep(int32_t status) {
    open_ = false;
    return status;
  }

 private:
  Database &db_;
  bool open_ = true;
};

}  // namespace medsettle
