/*
 * Counts the rows of the start-up tables and the open card writes, and maps a refusal text to its
 * table by exact comparison. Count turns a refused query into false, which adds nothing to the
 * state.
 */
#include "counter_state.h"

#include "frame/connect_messages.h"
#include "frame/recordset.h"
#include "frame/text.h"
#include "writeback/journal.h"

namespace medsettle::admin {
namespace {

// The first column of a one-row query; nothing when it is refused (a table
// that is not there).
bool Count(Database &db, const std::string &sql, long &n) {
  try {
    CRecordsetEx rs(db);
    rs.OpenSql(sql);
    n = rs.IsEOF() ? 0 : LeadingInt(ColumnText(rs, 0));
    return true;
  } catch (const DbError &) {
    return false;
  }
}

}  // namespace

CounterState ReadCounterState(Database &db, const std::string &counterDir) {
  CounterState state;
  for (const char *table : {"tbl_qfbzcs", "tbl_ndcs"}) {
    long rows = 0;
    // A refused count leaves rows at 0, so Count's result is tested first: a missing table must
    // not pass for an empty one.
    if (Count(db, std::string("select count(*) from ") + table, rows) && rows == 0)
      state.emptyStartupTables.push_back(table);
  }
  std::vector<CardIntent> journal;
  std::string problem;
  Journal(Journal::PathFor(counterDir)).ReadOpen(journal, problem);
  long central = 0;
  state.openWrites = static_cast<long>(journal.size());
  // The larger count is kept, not the sum: 2 in the journal and 3 central give 3.
  if (Count(db, "select count(*) from tbl_jzicyt where ZT in ('A', 'W')", central) && central > state.openWrites)
    state.openWrites = central;
  return state;
}

const char *StartupTableRefused(const std::string &box) {
  if (box == NoCeilingRowsMessage()) return "tbl_qfbzcs";
  if (box == NoYearRowsMessage()) return "tbl_ndcs";
  return nullptr;
}

}  // namespace medsettle::admin
