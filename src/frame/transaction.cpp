/*
 * Commits or rolls back the open transaction; around a last commit, a context flag stays set if
 * the commit throws.
 */
#include "transaction.h"

#include "context.h"
#include "test_hook.h"

namespace medsettle {

void CommitWork(Database &db) {
  Seam("commit");
  db.Commit();
}

void CommitLastWork(Database &db) {
  Context().link.endingCommit = true;
  CommitWork(db);
  Context().link.endingCommit = false;
}

void RollBackWork(Database &db) noexcept {
  try {
    db.Rollback();
  } catch (...) {
  }
}

}  // namespace medsettle
