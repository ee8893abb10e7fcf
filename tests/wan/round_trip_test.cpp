// Wire round trips of each export, counted at the delay proxy between the
// library and the PostgreSQL server: what a counter pays one RTT for on a
// WAN link, whatever the driver puts into each message. Not timed: the
// counts are pinned (docs/performance.md has the table).
//
// And what the connection leaves open between exports, as the server sees
// it (pg_stat_activity of the library's own backend, found by the proxy's
// port).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "medsettle.h"
#include "wan_link.h"
#include "wan_proxy.h"
#include "workload.h"

namespace {

using perf::Workload;

int PgPort() {
  const char *p = std::getenv("MEDSETTLE_TEST_PG_PORT");
  if (!p || !*p) throw std::runtime_error("WAN tests need MEDSETTLE_TEST_PG_PORT (./run test sets it)");
  return std::atoi(p);
}

class RoundTripTest : public testing::Test {
 protected:
  void SetUp() override {
    w = std::make_unique<Workload>(testenv::Backend::PostgreSQL);
    proxy = std::make_unique<wan::DelayProxy>(PgPort());
    wan::RouteThrough(w->desk(), proxy->port());
  }
  void TearDown() override {
    w.reset();
    proxy.reset();
  }

  // Round trips of each export during `run`, and "(visit)" for all.
  std::map<std::string, uint64_t> Measure(const std::function<void()> &run) {
    std::map<std::string, uint64_t> trips;
    const uint64_t first = proxy->roundTrips();
    uint64_t last = first;
    w->SetProbe([&](const char *name) {
      const uint64_t now = proxy->roundTrips();
      if (*name) trips[name] += now - last;
      last = now;
    });
    run();
    w->SetProbe(nullptr);
    trips["(visit)"] = proxy->roundTrips() - first;
    return trips;
  }

  // state, backend_xid and backend_xmin of the library's backend.
  std::vector<std::string> LibraryBackend() {
    const std::vector<int> ports = proxy->serverSidePorts();
    if (ports.size() != 1) return {"<" + std::to_string(ports.size()) + " connections>"};
    auto rows = w->desk().Query(
        "select state, coalesce(backend_xid::text, '-'), coalesce(backend_xmin::text, '-') "
        "from pg_stat_activity where client_port = ? and client_addr = '127.0.0.1'",
        {medsettle::Param::Int(ports[0])});
    return rows.empty() ? std::vector<std::string>{"<no backend>"} : rows[0];
  }

  std::unique_ptr<Workload> w;
  std::unique_ptr<wan::DelayProxy> proxy;
};

TEST_F(RoundTripTest, OneRoundTripPerStatementAndCommit) {
  const uint64_t before = proxy->roundTrips();
  w->Connect();
  // Start-up (SCRAM: three), the driver's own SETs and its type look-up,
  // the data source's two ConnSettings and the two start-up reads (the
  // second also asks whether the central record of card writes is there):
  // no catalogue look-up of the driver's; the desk's open card writes are
  // in its journal.
  EXPECT_EQ(proxy->roundTrips() - before, 9u);

  // One round trip per statement and per commit, and one for the reads or
  // the writes an export sends together, a commit with the writes before
  // it: the statements and commits tests/perf/statement_count_test.cpp
  // pins. The first card read of a person inserts the person's row where
  // a later one updates it, in as many round trips.
  w->ResetCard();
  auto first = Measure([&] { w->Outpatient(Workload::Jzh('M', 'W', 1)); });
  w->ResetCard();
  auto visit = Measure([&] { w->Outpatient(Workload::Jzh('M', 'W', 2)); });
  std::map<std::string, uint64_t> expectedVisit = {
      {"ic_read", 3},  {"in_jzxx", 1},    {"get_ypzfbl", 6}, {"get_zlzfbl", 4},
      {"in_jzmx", 10}, {"mz_compute", 2}, {"ic_write", 4},   {"(visit)", 30},
  };
  EXPECT_EQ(visit, expectedVisit);
  EXPECT_EQ(first, expectedVisit) << "a new person's first visit";

  w->ResetCard();
  auto stay = Measure([&] { w->Inpatient(Workload::Jzh('Z', 'W', 2)); });
  const std::map<std::string, uint64_t> expectedStay = {
      {"ic_read", 3},  {"in_jzxx", 1},     {"get_ypzfbl", 6}, {"get_zlzfbl", 4},
      {"in_jzmx", 10}, {"zy_compute", 4}, {"ic_write", 4},   {"(visit)", 32},
  };
  EXPECT_EQ(stay, expectedStay);
}

TEST_F(RoundTripTest, NoTransactionLeftOpenBetweenExports) {
  w->Connect();
  // connect_server's reads ended with themselves: no snapshot, no xid, no
  // lock on the parameter tables.
  EXPECT_EQ(LibraryBackend(), (std::vector<std::string>{"idle", "-", "-"}));

  char v[10][65] = {};
  w->ResetCard();
  ASSERT_EQ(ic_read(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]), 1);
  EXPECT_EQ(LibraryBackend(), (std::vector<std::string>{"idle", "-", "-"})) << "ic_read commits";

  // The caller's pending visit holds a transaction with an xid until the
  // caller's next commit: its own work, as described.
  ASSERT_EQ(in_jzxx("10", Workload::Jzh('M', 'W', 3).c_str(), "2026-12-22 09:00:00", v[3], v[0], "NK", "", "",
                    "op1"),
            1);
  auto pending = LibraryBackend();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0], "idle in transaction");
  EXPECT_NE(pending[1], "-");
  ASSERT_EQ(commit_hos(1), 1);
  EXPECT_EQ(LibraryBackend(), (std::vector<std::string>{"idle", "-", "-"}));
}

}  // namespace
