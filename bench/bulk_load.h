// Tables that already hold a hospital's history: `visits` settled visits
// with ten items each, ten times as many persons and ten times as many card
// exchange rows, made by the database itself in one statement per table
// (generate_series on PostgreSQL, a recursive CTE on SQLite), before the
// library connects.
#pragma once

#include <string>

#include "workload.h"

namespace bench {

struct LoadReport {
  double seconds = 0;
  long visits = 0, items = 0, persons = 0, exchanges = 0;
};

// Loads the desk's tables through a connection of its own (no query
// time-out: one statement inserts millions of rows), then gathers the
// planner's statistics (ANALYZE).
LoadReport BulkLoad(perf::Workload &workload, long visits);

}  // namespace bench
