// The round trips of each export on its main path, pinned on both backends
// (docs/performance.md has the table and the statements): a statement or a
// commit more is a change of the cost model and must show here.
//
// Counted with Database::counters() (statements) and the recorder (commits,
// catalogue look-ups, reader calls). The figures are those of a connection
// that has served a visit already; the first use of a table on a SQLite
// connection adds one catalogue look-up (the declared numeric scales), which
// the last test pins.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "frame/context.h"
#include "medsettle.h"
#include "recorder.h"
#include "workload.h"

namespace {

using perf::Workload;
using testenv::Backend;

struct Cost {
  int calls = 0;
  uint64_t statements = 0, commits = 0, reader = 0;
  bool operator==(const Cost &o) const {
    return calls == o.calls && statements == o.statements && commits == o.commits && reader == o.reader;
  }
};

std::ostream &operator<<(std::ostream &os, const Cost &c) {
  return os << c.calls << " calls: " << c.statements << " statements, " << c.commits << " commits, " << c.reader
            << " reader calls";
}

// A commit is one by the driver or one sent in a text of writes, at its end
// (ExecuteAndCommit on PostgreSQL) or before the queries that follow it
// (QueryBatch::ExecuteAndCommitFirst).
bool Commits(const perf::Step &s) {
  static const std::string kTail = "; commit", kBetween = "; commit; ";
  return s.kind == perf::Step::Kind::Commit ||
         (s.kind == perf::Step::Kind::Statement &&
          ((s.text.size() > kTail.size() && s.text.compare(s.text.size() - kTail.size(), kTail.size(), kTail) == 0) ||
           s.text.find(kBetween) != std::string::npos));
}

// What each export cost during `run`, summed over its calls, and the whole
// of it as "(visit)".
std::map<std::string, Cost> Measure(Workload &w, const std::function<void()> &run) {
  std::map<std::string, Cost> costs;
  uint64_t statements = medsettle::Context().database.counters().statements;
  size_t seen = 0;
  perf::StartRecording();
  w.SetProbe([&](const char *name) {
    const uint64_t now = medsettle::Context().database.counters().statements;
    const perf::Recording &r = perf::Recorded();
    if (*name) {
      Cost &c = costs[name];
      ++c.calls;
      c.statements += now - statements;
      for (size_t i = seen; i < r.size(); ++i) {
        if (Commits(r[i])) ++c.commits;
        if (r[i].kind == perf::Step::Kind::Reader) ++c.reader;
      }
    }
    statements = now;
    seen = r.size();
  });
  run();
  w.SetProbe(nullptr);
  const perf::Recording r = perf::StopRecording();
  Cost &all = costs["(visit)"];
  all.calls = 1;
  for (const perf::Step &s : r) {
    if (Commits(s)) ++all.commits;
    if (s.kind == perf::Step::Kind::Reader) ++all.reader;
    if (s.kind == perf::Step::Kind::Statement) ++all.statements;
  }
  return costs;
}

class StatementCountTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    w = std::make_unique<Workload>(GetParam());
    w->Connect();
    // The connection's first visit and stay (catalogue look-ups on SQLite).
    w->ResetCard();
    w->Outpatient(Workload::Jzh('M', 'L', 1));
    w->ResetCard();
    w->Inpatient(Workload::Jzh('Z', 'L', 1));
  }
  void TearDown() override { w.reset(); }
  std::unique_ptr<Workload> w;
};

// Reads an export needs one after the other go together on PostgreSQL, one
// statement for all of them (QueryBatch), and one by one on SQLite.
TEST_P(StatementCountTest, OutpatientVisit) {
  w->ResetCard();
  auto costs = Measure(*w, [&] { w->Outpatient(Workload::Jzh('M', 'L', 2)); });
  const bool pg = GetParam() == Backend::PostgreSQL;
  const std::map<std::string, Cost> expected = {
      // ic_read: hospital code, card layout and annual row (together), the
      // blacklist and the person's row looked up (together), the person's
      // row updated and committed (together).
      {"ic_read", {1, pg ? 3u : 6u, 1, 1}},
      {"in_jzxx", {1, 1, 0, 0}},
      {"get_ypzfbl", {6, 6, 0, 0}},
      {"get_zlzfbl", {4, 4, 0, 0}},
      // in_jzmx: the item inserted where its visit is registered.
      {"in_jzmx", {10, 10, 0, 0}},
      // mz_compute: visit, type-2 drugs, totals, person, blacklist
      // (together), visit updated and exchange row inserted and committed
      // (together).
      {"mz_compute", {1, pg ? 2u : 7u, 1, 0}},
      // ic_write: the newest exchange row, the visit, the person, the
      // blacklist (together); the intent into the counter's journal (no
      // statement); Purchase; the visit stamped with its items counted and
      // the exchange closed, committed, and after the commit the card read
      // back's hospital code, layout, blacklist and person's row of the
      // card the intent holds, and annual row (together); GetNew; the
      // person's row updated, committed, and the person's totals after the
      // commit (together); the exchange row's read-back totals, committed
      // (together).
      {"ic_write", {1, pg ? 4u : 14u, 3, 2}},
      // The whole visit: 5 commits (ic_read, mz_compute, ic_write's two and
      // its read-back's), GetNew twice (the card read, the read-back) and
      // Purchase: the interface's reader calls and no other.
      {"(visit)", {1, pg ? 30u : 48u, 5, 3}},
  };
  for (const auto &[name, cost] : costs) EXPECT_EQ(cost, expected.at(name)) << name;
  EXPECT_EQ(costs.size(), expected.size());
}

TEST_P(StatementCountTest, InpatientStay) {
  w->ResetCard();
  auto costs = Measure(*w, [&] { w->Inpatient(Workload::Jzh('Z', 'L', 2)); });
  const bool pg = GetParam() == Backend::PostgreSQL;
  const std::map<std::string, Cost> expected = {
      {"ic_read", {1, pg ? 3u : 6u, 1, 1}},
      {"in_jzxx", {1, 1, 0, 0}},
      {"get_ypzfbl", {6, 6, 0, 0}},
      {"get_zlzfbl", {4, 4, 0, 0}},
      {"in_jzmx", {10, 10, 0, 0}},
      // zy_compute: visit, type-2 drugs, totals, person, blacklist
      // (together), deductible, bands, visit updated and exchange row
      // inserted and committed (together).
      {"zy_compute", {1, pg ? 4u : 9u, 1, 0}},
      {"ic_write", {1, pg ? 4u : 14u, 3, 2}},
      {"(visit)", {1, pg ? 32u : 50u, 5, 3}},
  };
  for (const auto &[name, cost] : costs) EXPECT_EQ(cost, expected.at(name)) << name;
  EXPECT_EQ(costs.size(), expected.size());
}

TEST_P(StatementCountTest, Refund) {
  w.reset();
  w = std::make_unique<Workload>(GetParam());
  w->Connect();
  w->ResetCard();
  w->Outpatient(Workload::Jzh('M', 'L', 1));
  w->ResetCard();
  w->Outpatient(Workload::Jzh('M', 'L', 3));
  auto costs = Measure(*w, [&] { w->Refund(Workload::Jzh('M', 'L', 3)); });
  const bool pg = GetParam() == Backend::PostgreSQL;
  EXPECT_EQ(costs.at("ic_read"), (Cost{1, pg ? 3u : 6u, 1, 1}));
  // mz_ty: the reversal and the visit looked up, the person, the refund
  // request to the card-data server (Down), the intent into the counter's
  // journal (no statement), the card (Mod); the reversal rows, committed,
  // and the card read back's first reads (together); GetNew; the person's
  // row, committed, the exchange row found and the person's totals
  // (together); the read-back totals, committed. Reader: Down, Mod,
  // GetNew.
  EXPECT_EQ(costs.at("mz_ty"), (Cost{1, pg ? 6u : 15u, 3, 2})) << costs.at("mz_ty");
}

// commit_hos and disconnect_server run no statement; connect_server three
// (on SQLite five: the page-cache bound and the database's file first), the
// last the card writes this desk left open.
TEST_P(StatementCountTest, TheFrame) {
  medsettle::Database &db = medsettle::Context().database;
  const uint64_t before = db.counters().statements;
  perf::StartRecording();
  EXPECT_EQ(commit_hos(1), 1);
  EXPECT_EQ(commit_hos(0), 1);
  perf::Recording r = perf::StopRecording();
  EXPECT_EQ(db.counters().statements, before) << "commit_hos runs no statement";
  ASSERT_EQ(r.size(), 2u);  // one commit, one rollback
  EXPECT_EQ(r[0].kind, perf::Step::Kind::Commit);
  EXPECT_EQ(r[1].kind, perf::Step::Kind::Rollback);

  w->Disconnect();
  // connect_server: the pooled-fund ceiling, and the working year with
  // whether the central record of card writes is there (one statement);
  // the open card writes are this counter's journal's, no statement.
  w->Connect();
  EXPECT_EQ(medsettle::Context().database.counters().statements,
            GetParam() == testenv::Backend::SQLite ? 4u : 2u);
}

// Catalogue look-ups: on SQLite one per table and connection, the first time
// a result from that table is read; never on PostgreSQL.
TEST_P(StatementCountTest, CatalogueLookUpsOncePerTable) {
  w->Disconnect();
  w->Connect();
  perf::StartRecording();
  w->ResetCard();
  w->Outpatient(Workload::Jzh('M', 'L', 4));
  w->ResetCard();
  w->Inpatient(Workload::Jzh('Z', 'L', 4));
  const perf::Recording first = perf::StopRecording();
  std::multiset<std::string> tables;
  for (const perf::Step &s : first)
    if (s.kind == perf::Step::Kind::Catalogue) tables.insert(s.text);
  for (const std::string &t : tables) EXPECT_EQ(tables.count(t), 1u) << t;
  if (GetParam() == Backend::SQLite) {
    // The tables whose values a visit reads and the driver traces to a
    // table (sums and counts are not traced), and the item table, whose
    // declared scales the item's numbers are stored to.
    const std::multiset<std::string> expected = {"tbl_brxx", "tbl_fdjscs", "tbl_ick",  "tbl_jzicxx",
                                                 "tbl_jzxmmx", "tbl_jzxx", "tbl_xt",   "tbl_yplb",
                                                 "tbl_ypml", "tbl_zllb",   "tbl_zlxmmx"};
    EXPECT_EQ(tables, expected);
  } else {
    EXPECT_TRUE(tables.empty());
  }
  // connect_server's two queries looked up tbl_qfbzcs and tbl_ndcs already.
  EXPECT_EQ(medsettle::Context().database.counters().catalogues,
            tables.size() + (GetParam() == Backend::SQLite ? 2 : 0));

  perf::StartRecording();
  w->ResetCard();
  w->Outpatient(Workload::Jzh('M', 'L', 5));
  const perf::Recording second = perf::StopRecording();
  for (const perf::Step &s : second) EXPECT_NE(s.kind, perf::Step::Kind::Catalogue) << s.text;
}

INSTANTIATE_TEST_SUITE_P(Backends, StatementCountTest, testing::ValuesIn(testenv::Backends()),
                         testenv::BackendParamName);

}  // namespace
