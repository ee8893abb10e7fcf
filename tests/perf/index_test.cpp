// Every statement of a visit finds its rows through an index, so that no
// export's cost grows with the size of the tables. The statements are those
// the library really runs (recorded during an outpatient visit, an
// inpatient stay and a refund), each explained with the values it was run
// with:
//  - PostgreSQL: EXPLAIN with enable_seqscan off, which leaves a sequential
//    scan in a plan only where no index can serve; a plan that still scans a
//    table, or a statement with a WHERE clause whose plan uses no index,
//    fails.
//  - SQLite: EXPLAIN QUERY PLAN; "SCAN t" (a full table or full index scan)
//    fails, "SEARCH t USING ... INDEX" passes.
// Statements without a WHERE clause read a parameter table whole (tbl_xt,
// tbl_ndcs, tbl_ick: a handful of rows that do not grow) or insert; they
// have nothing to look up. The tables hold a visit and a stay here: with
// enable_seqscan off a plan shows an index wherever one can serve, and an
// index that exists is used whatever the size.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "frame/recordset.h"
#include "recorder.h"
#include "workload.h"

namespace {

using perf::Workload;
using testenv::Backend;

medsettle::Params ParamsOf(const perf::Step &s) {
  medsettle::Params p;
  for (const perf::BoundValue &v : s.params) {
    switch (v.cType) {
      case SQL_C_SLONG:
      case SQL_C_LONG:
        p.push_back(medsettle::Param::Int(v.integer));
        break;
      case SQL_C_DOUBLE:
        p.push_back(medsettle::Param::Double(v.number));
        break;
      default:
        p.push_back(medsettle::Param::Text(v.text));
    }
  }
  return p;
}

// A recorded text of several queries sent together (QueryBatch) is
// explained query by query, each with its share of the values.
std::vector<medsettle::Query> QueriesOf(const perf::Step &s) {
  std::vector<medsettle::Query> out;
  const medsettle::Params all = ParamsOf(s);
  size_t used = 0, from = 0;
  for (;;) {
    const size_t end = s.text.find("; ", from);
    medsettle::Query q;
    q.sql = s.text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    for (char c : q.sql)
      if (c == '?' && used < all.size()) q.values.push_back(all[used++]);
    // A commit sent with the writes (ExecuteAndCommit) has no plan.
    if (q.sql != "commit") out.push_back(q);
    if (end == std::string::npos) break;
    from = end + 2;
  }
  return out;
}

bool HasWhere(const std::string &sql) {
  std::string lower;
  for (char c : sql) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find(" where ") != std::string::npos;
}

class IndexTest : public testing::TestWithParam<Backend> {};

TEST_P(IndexTest, EveryLookupUsesAnIndex) {
  Workload w(GetParam());
  w.Connect();
  perf::StartRecording();
  for (int n = 1; n <= 2; ++n) {  // the second time without catalogue look-ups
    w.ResetCard();
    w.Inpatient(Workload::Jzh('Z', 'L', n));
    w.ResetCard();
    w.Outpatient(Workload::Jzh('M', 'L', n));
  }
  const perf::Recording r = perf::StopRecording();
  std::vector<medsettle::Query> statements;
  std::set<std::string> seen;
  for (const perf::Step &s : r)
    if (s.kind == perf::Step::Kind::Statement)
      for (const medsettle::Query &q : QueriesOf(s))
        if (seen.insert(q.sql).second) statements.push_back(q);
  ASSERT_GE(statements.size(), 29u);
  w.Disconnect();  // SQLite: the library's connection would hold the lock

  testenv::Desk &desk = w.desk();
  const bool pg = GetParam() == Backend::PostgreSQL;
  if (pg) desk.Exec("set enable_seqscan = off");
  int checked = 0;
  for (const medsettle::Query &s : statements) {
    SCOPED_TRACE(s.sql);
    const auto plan = desk.Query((pg ? "explain " : "explain query plan ") + s.sql, s.values);
    std::string text;
    for (const auto &row : plan) text += (pg ? row.at(0) : row.back()) + "\n";
    SCOPED_TRACE(text);
    if (pg) {
      if (HasWhere(s.sql)) {
        EXPECT_EQ(text.find("Seq Scan"), std::string::npos) << "no index serves this statement";
        EXPECT_NE(text.find("Index"), std::string::npos) << "a lookup without an index";
        ++checked;
      }
    } else if (HasWhere(s.sql)) {
      // "SCAN t" reads all of t; the subquery of a type-2 adjustment and the
      // like show as SEARCH too. The one row of a select without a table (an
      // insert of an item where its visit is) is no table's.
      for (const auto &row : plan) {
        const std::string &detail = row.back();
        if (detail == "SCAN CONSTANT ROW") continue;
        EXPECT_NE(detail.rfind("SCAN ", 0), 0u) << detail;
      }
      EXPECT_TRUE(text.find("INDEX") != std::string::npos || text.find("PRIMARY KEY") != std::string::npos)
          << "a lookup without an index";
      ++checked;
    }
  }
  EXPECT_GE(checked, 23);
}

INSTANTIATE_TEST_SUITE_P(Backends, IndexTest, testing::ValuesIn(testenv::Backends()), testenv::BackendParamName);

}  // namespace
