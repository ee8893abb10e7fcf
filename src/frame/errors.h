// The error types of the library beyond the driver's DbError (odbc.h), and
// the one conversion of a database error into a status for the operations
// that are described with a -200 result of their own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "odbc.h"
#include "outcome.h"
#include "status.h"

namespace medsettle {

// A fault of the library itself (a column that is not in the result, no
// current row): still the database error the query layer is described to
// raise, so callers that handle those see one, but the boundary reports it
// as the library's fault rather than the driver's.
class ProgrammingError : public DbError {
 public:
  explicit ProgrammingError(std::string message, int errorCode = 0)
      : DbError(SQL_ERROR, std::move(message), "", 0, errorCode) {}
};

// Runs `work` (returning an Outcome); a database error is its text shown
// (not stored) and -200, and the transaction is left as it is. Anything
// else, a lost connection among it, goes on to the export's boundary.
template <typename F>
Outcome StatusOnDatabaseError(F &&work) {
  try {
    return work();
  } catch (const ProgrammingError &) {
    throw;
  } catch (const LinkDown &) {
    throw;  // the boundary's to tell, and to reconnect
  } catch (const DbError &e) {
    return TakeUnwoundMessages(Status::kOk).Then(Outcome::Shown(Status::kDatabase, e.message()));
  }
}

}  // namespace medsettle
