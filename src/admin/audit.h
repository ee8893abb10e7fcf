// The audit of the row authentication codes: every row of every table that
// carries a code is read once, front to back, its input rebuilt by the
// library's own definition (frame/row_inputs.h) and its code verified. The
// rows stream through; nothing of a table is kept but its counts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/odbc.h"

namespace medsettle::admin {

struct AuditCounts {
  int64_t checked = 0, passed = 0, failed = 0, skipped = 0;
  void Add(const AuditCounts &o) {
    checked += o.checked;
    passed += o.passed;
    failed += o.failed;
    skipped += o.skipped;
  }
};

// A row whose code does not verify: its key ("col=value,..."), the stored
// code, the input it was checked against (before completion) and, where the
// audit knows more, why it could not rebuild the input.
struct AuditFailure {
  std::string table, key, code, input, note;
};

class AuditObserver {
 public:
  virtual ~AuditObserver() = default;
  virtual void Failed(const AuditFailure &failure) = 0;
  // Called every few thousand rows of a table.
  virtual void Progress(const std::string &table, int64_t rows) { (void)table, (void)rows; }
};

// The tables that carry a code anyone verifies, in the order audited.
const std::vector<std::string> &AuditTables();

// Audits one of AuditTables() under `key`. Throws DbError.
AuditCounts AuditTable(medsettle::Database &db, const std::string &key, const std::string &table,
                       AuditObserver &observer);

// The query with which AuditTable reads `table`.
std::string AuditQuery(medsettle::Database &db, const std::string &table);

// What to add to the connect string of an open connection `db` so that its
// driver hands out a long result row by row (psqlODBC and the SQLite driver
// otherwise fetch a whole result into memory before the first row).
std::string StreamingOptions(medsettle::Database &db);

// The rows of one of AuditTables() that the audit reads (for progress).
int64_t AuditRowCount(medsettle::Database &db, const std::string &table);

}  // namespace medsettle::admin
