/*
 * Commit errors reach the caller; rollback errors end here, as TransactionScope's destructor
 * needs.
 */
#include "transaction.h"

#include "test_hook.h"

namespace medsettle {

void CommitWork(Database &db) {
  Seam("commit");
  db.Commit();
}

void RollBackWork(Database &db) noexcept {
  try {
    db.Rollback();
  } catch (...) {
  }
}

}  // namespace medsettle
