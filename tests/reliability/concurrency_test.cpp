// Counters at the same time on one PostgreSQL database: each a process with
// its own working directory, hospital.ini and card in its reader, all
// settling outpatient visits at once, directly or through PgBouncer in
// transaction pooling mode (the one ./run test starts: four server
// connections for the eight counters). Afterwards every visit, every
// exchange row and every card must add up. Visits per counter: 200, or
// MEDSETTLE_CONCURRENCY_VISITS (the sanitizer run takes 25, see
// docs/reliability.md).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "counter.h"
#include "frame/text.h"
#include "medsettle.h"
#include "pooler.h"

using medsettle::Param;
using testenv::Backend;
using testenv::Counter;

namespace {

constexpr int kCounters = 8;

int VisitsPerCounter() {
  const char *v = std::getenv("MEDSETTLE_CONCURRENCY_VISITS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 200;
}

struct Station {
  int id;
  std::string dir, kh, bxh;
  const char *dj;       // price of the visit's one item, quantity 2, self-pay 10%
  long long cardShare;  // fen the card pays per visit
};

std::string g_error;
void Remember(const char *text, const char *, void *) { g_error = text ? text : ""; }

// One counter's day, in a child process: the exit status says how it went,
// error.txt in its directory what went wrong.
[[noreturn]] void Serve(const Station &s, int visits, bool retryRead) {
  if (chdir(s.dir.c_str()) != 0) _exit(2);
  setenv("MEDSETTLE_CARD", (s.dir + "/card.dat").c_str(), 1);
  medsettle_set_message_handler(Remember, nullptr);
  auto fail = [&](const std::string &what, int rc) {
    std::ofstream(s.dir + "/error.txt") << what << " -> " << rc << ": " << g_error << "\n";
    _exit(1);
  };
  int rc = connect_server();
  if (rc != 1) fail("connect_server", rc);
  for (int v = 0; v < visits; ++v) {
    const std::string jzh = "C" + std::to_string(s.id) + "V" + std::to_string(v);
    char out[10][65] = {};
    for (int attempt = 0;; ++attempt) {
      rc = ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]);
      // Another counter may be writing the same person's row: the operator
      // reads the card again.
      if (rc == 1 || !retryRead || attempt == 5) break;
      commit_hos(0);
    }
    if (rc != 1) fail("ic_read " + jzh, rc);
    if ((rc = in_jzxx("10", jzh.c_str(), "2026-12-22 09:00:00", "ORG1", s.bxh.c_str(), "ks", "", "", "op")) != 1)
      fail("in_jzxx " + jzh, rc);
    if ((rc = in_jzmx("10", 1, jzh.c_str(), "2026-12-22 09:10:00", "D001", "item", "", "", s.dj, "0", "2", "0.1",
                      "dr", "op", 1)) != 1)
      fail("in_jzmx " + jzh, rc);
    char o[8][32];
    if ((rc = mz_compute(testenv::kHospital, jzh.c_str(), s.bxh.c_str(), out[9], o[0], o[1], o[2], o[3], o[4], o[5],
                         o[6], o[7])) != 1)
      fail("mz_compute " + jzh, rc);
    if ((rc = ic_write("H1", "H2", jzh.c_str(), s.bxh.c_str(), o[1], "0", "2026-12-22 09:30:15", "10")) != 1)
      fail("ic_write " + jzh, rc);
  }
  disconnect_server();
  _exit(0);
}

enum class Route { Direct, PgBouncer };

class ConcurrencyTest : public testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    counter = std::make_unique<Counter>(Backend::PostgreSQL);
    if (GetParam() == Route::PgBouncer)
      login = std::make_unique<testenv::PooledLogin>(desk(), testenv::PoolerPort());
    // The children write no trace; the parent holds no library connection.
    unsetenv("MEDSETTLE_COMM_TRACE");
    disconnect_server();
  }
  void TearDown() override {
    counter.reset();
    login.reset();
  }
  testenv::Desk &desk() { return counter->desk(); }

  Station Make(int i, const std::string &kh, const std::string &bxh, const char *dj, long long share) {
    Station s{i, desk().dir() + "/counter" + std::to_string(i), kh, bxh, dj, share};
    mkdir(s.dir.c_str(), 0700);
    std::ofstream(s.dir + "/hospital.ini") << desk().ReadFile("hospital.ini");
    testenv::RunTool("card new --force --file '" + s.dir + "/card.dat' --kh " + kh + " --bxh " + bxh +
                     " period=" + testenv::kPeriod + " category=11 balance=100000.00 invoice=300.00 pooled=40.00");
    return s;
  }
  long long Balance(const Station &s) {
    comm::Card card;
    std::string error;
    EXPECT_EQ(comm::LoadCard(s.dir + "/card.dat", &card, &error), comm::kOk) << error;
    long long fen = 0;
    comm::ParseFen(card.Cut(comm::kFieldBalance), &fen);
    return fen;
  }
  // Starts every station at once and waits for all of them.
  void RunAll(const std::vector<Station> &stations, int visits, bool retryRead) {
    std::vector<pid_t> children;
    for (const Station &s : stations) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) Serve(s, visits, retryRead);
      children.push_back(pid);
    }
    for (size_t i = 0; i < children.size(); ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << stations[i].dir << ": " << desk().ReadFile("counter" + std::to_string(i) + "/error.txt");
    }
  }
  std::string One(const std::string &sql, const std::string &bxh) {
    return desk().Scalar(sql, {Param::Text(bxh)});
  }

  std::unique_ptr<Counter> counter;
  std::unique_ptr<testenv::PooledLogin> login;
};

TEST_P(ConcurrencyTest, EightCountersEachWithItsOwnCard) {
  const int visits = VisitsPerCounter();
  const char *prices[] = {"3.50", "10.00", "0.05", "7.77"};
  std::vector<Station> stations;
  for (int i = 0; i < kCounters; ++i) {
    const char *dj = prices[i % 4];
    // je = 2 * dj; the card pays the 90% the insurance covers.
    const long long share = std::llround(medsettle::LeadingNumber(dj) * 2 * 0.9 * 100);
    stations.push_back(Make(i, "2" + std::to_string(100 + i), "3302000" + std::to_string(10 + i), dj, share));
  }
  RunAll(stations, visits, false);

  const std::string n = std::to_string(visits);
  for (const Station &s : stations) {
    SCOPED_TRACE(s.bxh);
    EXPECT_EQ(Balance(s), 10000000 - visits * s.cardShare);
    EXPECT_EQ(One("select count(*) from tbl_jzxx where scbm = ? and jzbj = '10' and fysl = 1 and jzrq2 is not null",
                  s.bxh),
              n);
    EXPECT_EQ(One("select count(*) from tbl_jzxx where scbm = ?", s.bxh), n);
    EXPECT_EQ(One("select count(*) from tbl_jzxmmx where jzh in (select jzh from tbl_jzxx where scbm = ?)", s.bxh), n);
    EXPECT_EQ(medsettle::LeadingNumber(One("select sum(kfje) from tbl_jzxx where scbm = ?", s.bxh)) * 100,
              static_cast<double>(visits * s.cardShare));
    // Every visit has exactly one exchange row, closed, with the card's totals.
    EXPECT_EQ(One("select count(*) from tbl_jzicxx where scbm = ? and bj = 'Y'", s.bxh), n);
    EXPECT_EQ(One("select count(*) from tbl_jzicxx where scbm = ? and bj <> 'Y'", s.bxh), "0");
    EXPECT_EQ(One("select count(distinct jzh) from tbl_jzicxx where scbm = ?", s.bxh), n);
    EXPECT_EQ(One("select count(*) from tbl_jzicxx where scbm = ? and (hfpljje <> 300 or htcljje <> 40)", s.bxh), "0");
    EXPECT_EQ(One("select count(*) from tbl_brxx where bxh = ?", s.bxh), "1");
    EXPECT_EQ(One("select fpje from tbl_brxx where bxh = ?", s.bxh), "300.00");
  }
  // The password cache, rewritten by every connection, is still whole.
  EXPECT_EQ(desk().ReadFile("config/medsettle/profile.ini"),
            std::string("[DLL]\nDLLPWD=") + testenv::kPgPassword + "\n");
}

// Two counters with the same person's card in their readers at once: the
// person keeps one row whose totals are the card's, and no visit is lost.
TEST_P(ConcurrencyTest, TwoCountersSettleTheSamePerson) {
  const int visits = VisitsPerCounter();
  std::vector<Station> stations = {Make(0, "3001", "330300001", "3.50", 630),
                                   Make(1, "3001", "330300001", "10.00", 1800)};
  RunAll(stations, visits, true);

  const std::string bxh = "330300001";
  EXPECT_EQ(One("select count(*) from tbl_brxx where bxh = ?", bxh), "1");
  EXPECT_EQ(One("select count(*) from tbl_jzxx where scbm = ? and fysl = 1", bxh), std::to_string(2 * visits));
  EXPECT_EQ(One("select count(*) from tbl_jzicxx where scbm = ? and bj = 'Y'", bxh), std::to_string(2 * visits));
  EXPECT_EQ(One("select count(*) from tbl_jzicxx where scbm = ? and bj <> 'Y'", bxh), "0");
  EXPECT_EQ(Balance(stations[0]), 10000000 - visits * 630);
  EXPECT_EQ(Balance(stations[1]), 10000000 - visits * 1800);
  // The row's totals are those both cards carry, never a sum or a mix.
  auto row = desk().Query("select fpje, tcljzfje, tsbzljje, gwyljje from tbl_brxx where bxh = ?", {Param::Text(bxh)});
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0], (std::vector<std::string>{"300.00", "40.00", "0.00", "0.00"}));
}

INSTANTIATE_TEST_SUITE_P(Routes, ConcurrencyTest, testing::Values(Route::Direct, Route::PgBouncer),
                         [](const testing::TestParamInfo<Route> &info) {
                           return info.param == Route::Direct ? "Direct" : "PgBouncer";
                         });

}  // namespace
