// Every export inside its boundary: a fault of any kind in the middle of
// its work becomes -200 and a message, never an exception the caller sees,
// and the export's own work is not left pending where its rule rolls back.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "counter.h"
#include "exports/boundary.h"
#include "frame/context.h"
#include "frame/errors.h"
#include "frame/money.h"
#include "frame/text.h"
#include "medsettle.h"
#include "seam.h"

using medsettle::Context;
using medsettle::Param;
using testenv::Backend;
using testenv::Counter;
using testenv::Fault;

namespace {

// SetUp makes the one card from these two values, and the same kBxh goes into every call that
// names a person, so the calls fit the card that was read.
constexpr char kKh[] = "1001";
constexpr char kBxh[] = "330100001";
constexpr char kTime[] = "2026-12-22 09:30:15";

// Zeroed areas for the texts an export hands back. zy_compute uses the most of them, a[0] to
// a[11].
struct Out {
  char a[16][64] = {};
};

// Declared ahead because the two types need each other: the case's function pointers take the
// fixture, and the fixture's parameter type holds the case.
class BoundaryTest;

// One export: what it needs first (`round` makes each visit number new),
// the call, where in its work the fault strikes, and what must not have
// been committed after the failure and a commit_hos(1).
struct ExportCase {
  const char *name;
  void (*prepare)(BoundaryTest &, int round);
  // A plain function pointer, so the lambdas in the table cannot capture. What prepare learns
  // reaches call and leftBehind through the fixture's fields kfje and balanceBefore.
  int (*call)(BoundaryTest &, int round, Out &);
  const char *point, *match;
  int nth;
  int expected;  // -200, or disconnect_server's 1
  // True when a trace of the failed call was committed.
  bool (*leftBehind)(BoundaryTest &, int round);
};

// gtest builds a new fixture for each pair of export and backend, but all fault rounds of one test
// share it, with its card and its rows.
class BoundaryTest : public testing::TestWithParam<std::tuple<ExportCase, Backend>> {
 public:
  // No connection is opened here, because connect_server is itself one of the tested exports; each
  // case's prepare opens its own.
  void SetUp() override {
    counter = std::make_unique<Counter>(std::get<1>(GetParam()));
    medsettle_set_message_handler(testenv::CaptureMessage, &messages);
    counter->NewCard(kKh, kBxh, {{"balance", "1000.00"}});
  }
  // The faults go first, so that one still armed cannot strike disconnect_server. The handler is
  // taken away while messages still exists, and cardBxh is emptied because the context outlives
  // the fixture.
  void TearDown() override {
    testenv::ClearFaults();
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    Context().cardBxh.clear();
    counter.reset();
  }

  testenv::Desk &desk() { return counter->desk(); }
  static std::string Jzh(int round) { return "V" + std::to_string(round); }

  // A failed ASSERT leaves only this helper, not the test, so the test asks HasFatalFailure after
  // prepare.
  void ReadCard() {
    Out o;
    ASSERT_EQ(ic_read(o.a[0], o.a[1], o.a[2], o.a[3], o.a[4], o.a[5], o.a[6], o.a[7], o.a[8], o.a[9]), 1)
        << (messages.empty() ? "" : messages.back());
  }
  // A registered visit of kind jzbj with one item, committed.
  void Visit(const char *jzbj, int round) {
    ASSERT_EQ(in_jzxx(jzbj, Jzh(round).c_str(), "2026-12-22 09:00:00", "ORG1", kBxh, "", "", "", "op"), 1);
    ASSERT_EQ(in_jzmx(jzbj, 1, Jzh(round).c_str(), "2026-12-22 09:10:00", "D001", "item", "", "", "30",
                      "0", "1", "0.1", "dr", "op", 1),
              1);
    // Committed here so that a roll-back in the tested call can undo only that call's own work and
    // not the visit it works on.
    ASSERT_EQ(commit_hos(1), 1);
  }
  // Returns the bare status, so that the same call serves both as preparation and as the one the
  // fault strikes. Callers take o.a[1] as the amount to pay with ic_write.
  int MzCompute(int round, Out &o) {
    return mz_compute(testenv::kHospital, Jzh(round).c_str(), kBxh, "100", o.a[0], o.a[1], o.a[2], o.a[3],
                      o.a[4], o.a[5], o.a[6], o.a[7]);
  }
  int IcWrite(int round, const char *pay) {
    return ic_write("", "", Jzh(round).c_str(), kBxh, pay, pay, kTime, "10");
  }
  // A settled outpatient visit, written to the card.
  void Settled(int round) {
    Visit("10", round);
    Out o;
    ASSERT_EQ(MzCompute(round, o), 1);
    ASSERT_EQ(IcWrite(round, o.a[1]), 1);
    // Kept beyond the local Out, since mz_ty is later called with the same amount.
    kfje = o.a[1];
    // Set by hand, so that kBxh counts as the last card read for the next call, whatever the steps
    // before left there.
    Context().cardBxh = kBxh;
  }
  // The statement needs exactly one placeholder, for the visit number. The count comes back as
  // text, hence the comparisons with "0".
  std::string Count(const std::string &sql, int round) {
    return desk().Scalar(sql, {Param::Text(Jzh(round))});
  }

  std::unique_ptr<Counter> counter;
  std::vector<std::string> messages;
  std::string kfje;
  // In the unit of CardNumber, which the ic_write case compares with FenOfText(kfje).
  long long balanceBefore = 0;
};

// The card is read only if the connection opened, as the ASSERT returns first.
void Connected(BoundaryTest &t, int) {
  ASSERT_EQ(t.counter->Connect(), 1);
  t.ReadCard();
}
// For the exports whose case has no row or context value to look at afterwards.
bool Nothing(BoundaryTest &, int) { return false; }

const ExportCase kExports[] = {
    {"connect_server", [](BoundaryTest &, int) {},
     [](BoundaryTest &t, int, Out &) { return t.counter->Connect(); }, "statement", "tbl_ndcs", 1,
     -200, Nothing},
    {"commit_hos", Connected, [](BoundaryTest &, int, Out &) { return commit_hos(1); }, "export", "", 1,
     -200, Nothing},
    {"disconnect_server", Connected, [](BoundaryTest &, int, Out &) { return disconnect_server(); },
     "export", "", 1, 1, Nothing},
    {"ic_read", [](BoundaryTest &t, int) { ASSERT_EQ(t.counter->Connect(), 1); },
     [](BoundaryTest &, int, Out &o) {
       // This case is prepared with a bare Connect: Connected would read the card beforehand, and
       // a filled cardBxh would then say nothing about the failed call.
       return ic_read(o.a[0], o.a[1], o.a[2], o.a[3], o.a[4], o.a[5], o.a[6], o.a[7], o.a[8], o.a[9]);
     },
     "statement", "tbl_brxx", 1, -200,
     // The card was not taken as the last card read.
     [](BoundaryTest &, int) { return !Context().cardBxh.empty(); }},
    {"in_jzxx", Connected,
     [](BoundaryTest &t, int round, Out &) {
       return in_jzxx("10", t.Jzh(round).c_str(), "2026-12-22 09:00:00", "ORG1", kBxh, "", "", "", "op");
     },
     "statement", "insert into tbl_jzxx", 1, -200,
     [](BoundaryTest &t, int round) {
       // Asked after commit_hos(1). A row still pending after the fault would be committed by then
       // and counted, so "0" shows that none was left.
       return t.Count("select count(*) from tbl_jzxx where jzh = ?", round) != "0";
     }},
    {"in_jzmx",
     [](BoundaryTest &t, int round) {
       Connected(t, round);
       // Left uncommitted on purpose, so the fault strikes in_jzmx while a visit is pending. Only
       // the item is checked afterwards, not what became of that visit.
       ASSERT_EQ(in_jzxx("10", t.Jzh(round).c_str(), "2026-12-22 09:00:00", "ORG1", kBxh, "", "", "", "op"),
                 1);
     },
     [](BoundaryTest &t, int round, Out &) {
       return in_jzmx("10", 1, t.Jzh(round).c_str(), "2026-12-22 09:10:00", "D001", "item", "", "", "30",
                      "0", "1", "0.1", "dr", "op", 1);
     },
     "statement", "insert into tbl_jzxmmx", 1, -200,
     [](BoundaryTest &t, int round) {
       return t.Count("select count(*) from tbl_jzxmmx where jzh = ?", round) != "0";
     }},
    {"get_ypzfbl", Connected,
     [](BoundaryTest &, int, Out &o) {
       int32_t yplx = 0;
       return get_ypzfbl("11", "00000000", "D001", o.a[0], o.a[1], &yplx, o.a[2]);
     },
     "statement", "tbl_ypml", 1, -200, Nothing},
    {"get_zlzfbl", Connected,
     [](BoundaryTest &, int, Out &o) {
       int32_t fpgbh = 0;
       return get_zlzfbl("11", "00000000", "Z001", o.a[0], o.a[1], &fpgbh);
     },
     "statement", "tbl_zlxmmx", 1, -200, Nothing},
    {"mz_compute",
     [](BoundaryTest &t, int round) {
       Connected(t, round);
       t.Visit("10", round);
     },
     [](BoundaryTest &t, int round, Out &o) { return t.MzCompute(round, o); }, "statement",
     "insert into tbl_jzicxx", 1, -200,
     // The visit's update went with the roll-back.
     [](BoundaryTest &t, int round) {
       // The visit's row was committed by prepare and stays, so counting rows alone would prove
       // nothing; only a non-zero kfje shows that the computation's update survived.
       return t.Count("select count(*) from tbl_jzxx where jzh = ? and kfje <> 0", round) != "0";
     }},
    {"zy_compute",
     [](BoundaryTest &t, int round) {
       Connected(t, round);
       t.Visit("20", round);
       // An account-charged category: no parameter rows needed.
       t.desk().Exec("update tbl_brxx set ryxz = '24'");
     },
     [](BoundaryTest &t, int round, Out &o) {
       return zy_compute(testenv::kHospital, t.Jzh(round).c_str(), kBxh, "2026-12-22", "100", o.a[0],
                         o.a[1], o.a[2], o.a[3], o.a[4], o.a[5], o.a[6], o.a[7], o.a[8], o.a[9], o.a[10],
                         o.a[11]);
     },
     "commit", "", 1, -200,
     [](BoundaryTest &t, int round) {
       // The fault strikes at the commit itself, with the statements already run, so both the
       // exchange row and the visit's total are checked.
       return t.Count("select count(*) from tbl_jzicxx where jzh = ?", round) != "0" ||
              t.Count("select count(*) from tbl_jzxx where jzh = ? and jzje <> 0", round) != "0";
     }},
    {"ic_write",
     [](BoundaryTest &t, int round) {
       Connected(t, round);
       t.Visit("10", round);
       Out o;
       ASSERT_EQ(t.MzCompute(round, o), 1);
       t.kfje = o.a[1];
       // Read anew in each round, because the card is really paid in each: the fault comes only
       // after the card has the payment.
       t.balanceBefore = t.counter->CardNumber(comm::kFieldBalance);
     },
     [](BoundaryTest &t, int round, Out &) { return t.IcWrite(round, t.kfje.c_str()); }, "statement",
     "set bj = 'Y'", 1, -200,
     // The rows are written once the card has the payment: the card paid
     // once, the exchange row not closed (the retry completes it from the
     // journal, without a second payment).
     [](BoundaryTest &t, int round) {
       // Two things count as a trace: a closed exchange row, or a card not paid exactly once. With
       // a balance of 100000 and a kfje worth 3000 the card must hold 97000; 100000 would mean no
       // payment, 94000 two.
       return t.Count("select count(*) from tbl_jzicxx where jzh = ? and BJ = 'Y'", round) != "0" ||
              t.counter->CardNumber(comm::kFieldBalance) != t.balanceBefore - medsettle::FenOfText(t.kfje);
     }},
    {"mz_ty",
     [](BoundaryTest &t, int round) {
       Connected(t, round);
       t.Settled(round);
     },
     [](BoundaryTest &t, int round, Out &) {
       return mz_ty(testenv::kHospital, "", kBxh, t.Jzh(round).c_str(), "0", t.kfje.c_str());
     },
     "statement", "insert into tbl_jzicxx", 1, -200,
     [](BoundaryTest &t, int round) {
       // The refund marks both the visit and its items, and neither mark may outlive the failure.
       return t.Count("select count(*) from tbl_jzxx where jzh = ? and tybz = '1'", round) != "0" ||
              t.Count("select count(*) from tbl_jzxmmx where jzh = ? and tybz = '1'", round) != "0";
     }},
};

struct Kind {
  Fault fault;
  const char *message;  // UTF-8, then the fault's own text where it has one
  bool withText;
};
// The two kinds with true carry a text of their own, which must follow the fixed message; for the
// other two the message stands alone.
const Kind kKinds[] = {
    {Fault::kBadAlloc, "内存不足!", false},
    {Fault::kUnexpected, "内部错误!", true},
    {Fault::kForeign, "内部错误!", false},
    {Fault::kProgramming, "程序错误!", true},
};

TEST_P(BoundaryTest, AFaultIsAStatusAndAMessage) {
  const ExportCase &c = std::get<0>(GetParam());
  int round = 0;
  for (const Kind &k : kKinds) {
    ++round;
    SCOPED_TRACE(std::string(c.name) + " fault " + std::to_string(round));
    // Each prepare expects Connect to return 1, so the round before must not leave its connection
    // open. With none open the call does nothing and returns MEDSETTLE_OK.
    disconnect_server();
    c.prepare(*this, round);
    if (HasFatalFailure()) return;
    // Set after prepare, whose calls could store a message themselves; likewise messages is
    // emptied so that its last entry comes from the failing call.
    Context().lastMessage = "earlier";
    messages.clear();
    // Armed last, so nth counts from the tested call on. For mz_ty, prepare has already gone
    // through mz_compute, whose insert into tbl_jzicxx must not use up the fault.
    testenv::InjectFault(c.point, k.fault, c.nth, c.match);
    Out o;
    const int rc = c.call(*this, round, o);
    EXPECT_TRUE(testenv::FaultThrown()) << "the fault did not strike";
    // Cleared only after FaultThrown was asked, and before commit_hos and leftBehind, which must
    // run undisturbed.
    testenv::ClearFaults();
    EXPECT_EQ(rc, c.expected);
    const std::string text =
        medsettle::Utf8ToCp936(k.message) + (k.withText ? testenv::kInjectedText : "");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), text);
    EXPECT_EQ(Context().lastMessage, "earlier");  // shown, not stored
    // connect_server is left out because commit_hos refuses without a connection, and
    // disconnect_server because its expected status is 1.
    if (c.expected == -200 && std::string(c.name) != "connect_server") {
      // The library is still usable: the unit of work can be ended.
      EXPECT_EQ(commit_hos(1), 1);
    }
    // Must follow the commit above, which would make any work still pending lasting and so visible
    // to the check.
    EXPECT_FALSE(c.leftBehind(*this, round));
  }
}

// gtest accepts only letters, digits and underscores here, and each name must be unique, for
// example ic_read_SQLite.
std::string Name(const testing::TestParamInfo<std::tuple<ExportCase, Backend>> &info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Backend::SQLite ? "_SQLite" : "_PostgreSQL");
}

INSTANTIATE_TEST_SUITE_P(Exports, BoundaryTest,
                         testing::Combine(testing::ValuesIn(kExports), testing::ValuesIn(testenv::Backends())),
                         Name);

// Every export that works on the connection refuses while none is open,
// with the one stored message, and does nothing; commit_hos with a bad flag
// refuses before that, saying nothing.
TEST(ExportRulesTest, WithoutConnectionEachExportRefuses) {
  disconnect_server();
  char o[17][64] = {};
  int32_t n = 0;
  const struct {
    const char *name;
    // std::function, unlike the table above, because some of these lambdas capture the output
    // areas.
    std::function<int()> call;
  } cases[] = {
      {"commit_hos", [] { return commit_hos(1); }},
      {"ic_read", [&] { return ic_read(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9]); }},
      {"ic_write", [] { return ic_write("", "", "V1", kBxh, "1", "1", kTime, "10"); }},
      {"in_jzxx", [] { return in_jzxx("10", "V1", kTime, "ORG1", kBxh, "", "", "", "op"); }},
      {"in_jzmx",
       [] { return in_jzmx("10", 1, "V1", kTime, "D001", "item", "", "", "1", "0", "1", "0", "dr", "op", 1); }},
      {"get_ypzfbl", [&] { return get_ypzfbl("11", "00000000", "D001", o[0], o[1], &n, o[2]); }},
      {"get_zlzfbl", [&] { return get_zlzfbl("11", "00000000", "Z001", o[0], o[1], &n); }},
      {"mz_compute",
       [&] { return mz_compute("H1", "V1", kBxh, "100", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]); }},
      {"zy_compute", [&] {
         return zy_compute("H1", "V1", kBxh, "2026-12-22", "100", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7],
                           o[8], o[9], o[10], o[11]);
       }},
      {"mz_ty", [] { return mz_ty("H1", "", kBxh, "V1", "0", "1"); }},
  };
  const std::string text = medsettle::Utf8ToCp936("数据库未连接!请先调用connect_server");
  std::vector<std::string> shown;
  medsettle_set_message_handler(testenv::CaptureMessage, &shown);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    Context().lastMessage.clear();
    EXPECT_EQ(c.call(), MEDSETTLE_REFUSED);
    EXPECT_EQ(shown, std::vector<std::string>{text});
    EXPECT_EQ(Context().lastMessage, text);
    // The areas are never cleared between cases, so a refused export that wrote even one text
    // would fail here.
    for (const auto &area : o) EXPECT_EQ(area[0], '\0');
    EXPECT_EQ(n, 0);
  }
  shown.clear();
  EXPECT_EQ(commit_hos(2), MEDSETTLE_REFUSED);
  EXPECT_EQ(disconnect_server(), MEDSETTLE_OK);
  EXPECT_TRUE(shown.empty());
  medsettle_set_message_handler(nullptr, nullptr);
}

// What a piece of work said before a database error took it out of scope
// is shown first, in its order and with what it stored, and a catch that
// turns the error into an outcome keeps it before the error's text.
TEST(OutcomeTest, MessagesBeforeAnExceptionComeFirst) {
  using medsettle::DbError;
  using medsettle::Outcome;
  using medsettle::Status;
  const struct {
    const char *name;
    Outcome (*work)();
    int status;
  } cases[] = {
      {"to the boundary", [] () -> Outcome {
         // Still alive when the error unwinds: inner is destroyed first and this one after it, yet
         // "a" must be shown before "b".
         Outcome first = Outcome::Stored(Status::kOk, "a");
         [] {
           Outcome inner = Outcome::Shown(Status::kOk, "b");
           throw DbError(SQL_ERROR, "c");
         }();
         return first;
       }, MEDSETTLE_EDB},
      {"turned into an outcome", [] () -> Outcome {
         // Here the error is caught inside Then's argument, so only inner is unwound; "a" reaches
         // the boundary by the normal return.
         Outcome first = Outcome::Stored(Status::kOk, "a");
         return first.Then(medsettle::StatusOnDatabaseError([] () -> Outcome {
           Outcome inner = Outcome::Shown(Status::kOk, "b");
           throw DbError(SQL_ERROR, "c");
         }));
       }, MEDSETTLE_EDB},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> shown;
    medsettle_set_message_handler(testenv::CaptureMessage, &shown);
    Context().lastMessage.clear();
    // An export that needs no connection.
    EXPECT_EQ(medsettle::Guarded(medsettle::Export("connect_server"), c.work), c.status);
    EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c"}));
    // Only "a" was made with Stored; "b" and the error's "c" are shown without replacing it.
    EXPECT_EQ(Context().lastMessage, "a");
    EXPECT_TRUE(Context().unwoundMessages.empty());
    medsettle_set_message_handler(nullptr, nullptr);
  }
}

TEST(StatusTextTest, EveryStatusHasItsText) {
  const struct {
    int status;
    const char *text;
  } cases[] = {
      {MEDSETTLE_OK, "成功"},
      {MEDSETTLE_REFUSED, "拒绝执行(未连接、不是最后读的卡或参数有误)"},
      {MEDSETTLE_EDB, "数据库错误或内部错误"},
      {MEDSETTLE_ECODE, "校验码错误"},
      {MEDSETTLE_ENOTFOUND, "缺少配置或数据"},
      {MEDSETTLE_EBLACKLIST, "黑名单卡"},
      {MEDSETTLE_ACCOUNT_LOST, "账户挂失或不存在"},
      {-3, "读卡器错误 -3"},
      {-5, "读卡器错误 -5"},
      {-7, "读卡器错误 -7"},
      {-2147483647 - 1, "读卡器错误 -2147483648"},
      {0, "未知状态 0"},
      {7, "未知状态 7"},
  };
  // Negative values without a name of their own give the reader text with the number, down to the
  // smallest int; zero and unnamed positive ones give the unknown text.
  for (const auto &c : cases)
    EXPECT_EQ(std::string(medsettle_status_text(c.status)), medsettle::Utf8ToCp936(c.text)) << c.status;
  // The values the interface fixes.
  EXPECT_EQ(MEDSETTLE_OK, 1);
  // Written as numbers because the table above uses the names and would still pass if a value
  // changed.
  EXPECT_EQ(MEDSETTLE_REFUSED, -1);
  EXPECT_EQ(MEDSETTLE_EDB, -200);
  EXPECT_EQ(MEDSETTLE_ECODE, -300);
  EXPECT_EQ(MEDSETTLE_ENOTFOUND, -400);
  EXPECT_EQ(MEDSETTLE_EBLACKLIST, -500);
  EXPECT_EQ(MEDSETTLE_ACCOUNT_LOST, 101);
}

}  // namespace
