// The counter process killed at each step boundary of ic_write and mz_ty:
// inside a card call (the emulator's aborting faults) and between
// statements (MEDSETTLE_CRASH_AT). The victim is a forked child that
// connects, reads the card and runs the export; the parent then looks at
// what the crash left, asks `medsettle pending`, and retries blindly as a
// hospital program does after a restart (connect, read the card, the same
// export with the same arguments): one card write, complete rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "crash_point.h"
#include "frame/sql_script.h"
#include "seam.h"
#include "visit_walk.h"

namespace reliability {
namespace {

using testenv::Backend;

constexpr long long kStart = 20000;
constexpr long long kPaid = kStart - kShareFen;

// balance, persons, visits, settlement row, fysl, reversals, refund row
const State kUnpaid{kStart, "1", "1", "N", "0", "0", "-"};
const State kPaidOpen{kPaid, "1", "1", "N", "0", "0", "-"};
const State kPaidClosed{kPaid, "1", "1", "Y", "1", "0", "-"};
const State kCreditedOnly{kStart, "1", "1", "Y", "1", "0", "-"};
const State kRefundOpen{kStart, "1", "1", "Y", "1", "1", "N"};
const State kRefunded{kStart, "1", "1", "Y", "1", "1", "Y"};

struct CrashCase {
  const char *name;
  Stage stage;          // Write or Refund
  const char *crashAt;  // MEDSETTLE_CRASH_AT, or nullptr
  const char *comm;     // MEDSETTLE_COMM_FAULTS, or nullptr
  int signal;
  State afterCrash;
  const char *pendingSays;  // in the output of `medsettle pending`
  int pendingStatus;
};

constexpr char kNothingOpen[] = "0 card writes left open";
constexpr char kRecorded[] = "=> RECORDED";
constexpr char kWritten[] = "=> WRITTEN: the card has this write";
constexpr char kNotWritten[] = "=> NOT WRITTEN: the card does not have it";

// Whatever the instant, the blind retry (connect, ic_read, the export)
// returns 1 and leaves one card write and the rows of an uninterrupted call.
const CrashCase kCases[] = {
    // ic_write. Before the intent: nothing is left.
    {"write_checked", Stage::Write, "ic_write:checked", nullptr, SIGKILL, kUnpaid, kNothingOpen, 1},
    // The intent is committed, the card untouched: the retry pays once.
    {"write_intended", Stage::Write, "ic_write:intended", nullptr, SIGKILL, kUnpaid, kNotWritten, 1},
    {"write_staged", Stage::Write, "ic_write:staged", nullptr, SIGKILL, kUnpaid, kNotWritten, 1},
    {"write_in_purchase", Stage::Write, nullptr, "Purchase=abort", SIGABRT, kUnpaid, kNotWritten, 1},
    // The card took the payment, the database did not: the retry sees it on
    // the card and only completes the rows.
    {"write_after_purchase_wrote", Stage::Write, nullptr, "Purchase=abort-after-write", SIGKILL, kPaidOpen,
     kWritten, 1},
    {"write_written", Stage::Write, "ic_write:written", nullptr, SIGKILL, kPaidOpen, kWritten, 1},
    // Committed: only the read-back is left, which the retry does.
    {"write_committed", Stage::Write, "ic_write:committed", nullptr, SIGKILL, kPaidClosed, kRecorded, 1},
    {"write_in_read_back", Stage::Write, nullptr, "GetNew=abort@1", SIGABRT, kPaidClosed, kRecorded, 1},
    {"write_read_back", Stage::Write, "ic_write:read-back", nullptr, SIGKILL, kPaidClosed, kRecorded, 1},
    {"write_closed", Stage::Write, "ic_write:closed", nullptr, SIGKILL, kPaidClosed, kRecorded, 1},
    // mz_ty, the same instants.
    {"refund_checked", Stage::Refund, "mz_ty:checked", nullptr, SIGKILL, kPaidClosed, kNothingOpen, 0},
    {"refund_intended", Stage::Refund, "mz_ty:intended", nullptr, SIGKILL, kPaidClosed, kNotWritten, 1},
    {"refund_staged", Stage::Refund, "mz_ty:staged", nullptr, SIGKILL, kPaidClosed, kNotWritten, 1},
    {"refund_in_mod", Stage::Refund, nullptr, "Mod=abort", SIGABRT, kPaidClosed, kNotWritten, 1},
    {"refund_after_mod_wrote", Stage::Refund, nullptr, "Mod=abort-after-write", SIGKILL, kCreditedOnly, kWritten,
     1},
    {"refund_written", Stage::Refund, "mz_ty:written", nullptr, SIGKILL, kCreditedOnly, kWritten, 1},
    {"refund_committed", Stage::Refund, "mz_ty:committed", nullptr, SIGKILL, kRefundOpen, kRecorded, 1},
    {"refund_in_read_back", Stage::Refund, nullptr, "GetNew=abort@1", SIGABRT, kRefundOpen, kRecorded, 1},
    {"refund_read_back", Stage::Refund, "mz_ty:read-back", nullptr, SIGKILL, kRefundOpen, kRecorded, 1},
    {"refund_closed", Stage::Refund, "mz_ty:closed", nullptr, SIGKILL, kRefundOpen, kRecorded, 1},
};

struct Param2 {
  Backend backend;
  const CrashCase *c;
};

void PrintTo(const Param2 &p, std::ostream *os) { *os << testenv::BackendName(p.backend) << "/" << p.c->name; }


class CrashRetryTest : public testing::TestWithParam<Param2> {};

TEST_P(CrashRetryTest, RetryAfterRestart) {
  const CrashCase &c = *GetParam().c;
  VisitWalk walk(GetParam().backend, kStart);
  // Up to the export: settled (and for the refund written and read again).
  walk.RunUpTo(c.stage == Stage::Write ? Stage::Write : Stage::Refund);
  if (HasFatalFailure()) return;
  commit_hos(1);
  disconnect_server();
  walk.counter().ClearTrace();

  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The counter process: never returns into the test, never runs a
    // destructor that would touch the parent's connections.
    int rc = walk.Run(Stage::Connect);
    if (rc == 1) rc = walk.Run(Stage::ReadCard);
    if (c.crashAt) setenv("MEDSETTLE_CRASH_AT", c.crashAt, 1);
    if (c.comm) setenv("MEDSETTLE_COMM_FAULTS", c.comm, 1);
    if (rc == 1) rc = walk.Run(c.stage);
    _exit(rc == 1 ? 0 : 10);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the counter was not killed; exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), c.signal);
  EXPECT_EQ(walk.Observe(), c.afterCrash);

  // What the operator is shown first.
  int pendingStatus = -1;
  const std::string report = walk.Pending(&pendingStatus);
  EXPECT_NE(report.find(c.pendingSays), std::string::npos) << report;
  EXPECT_EQ(pendingStatus, c.pendingStatus) << report;
  EXPECT_EQ(report.find("REFUND ON CARD ONLY"), std::string::npos) << report;

  // Restart: connect (which names the open write), read the card, call the
  // export again.
  walk.messages.clear();
  ASSERT_EQ(walk.Run(Stage::Connect), 1);
  if (c.pendingSays != kNothingOpen) {
    ASSERT_FALSE(walk.messages.empty());
    EXPECT_NE(walk.messages.front().find("jzh=MZ0001"), std::string::npos) << walk.messages.front();
    EXPECT_NE(walk.messages.front().find("medsettle pending"), std::string::npos);
  } else {
    EXPECT_TRUE(walk.messages.empty()) << walk.messages.front();
  }
  ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
  walk.messages.clear();
  EXPECT_EQ(walk.Run(c.stage), 1) << (walk.messages.empty() ? "" : walk.messages.back());
  commit_hos(1);
  disconnect_server();
  EXPECT_EQ(walk.Observe(), c.stage == Stage::Write ? kPaidClosed : kRefunded);
  EXPECT_EQ(walk.CardWrites(c.stage == Stage::Write ? "Purchase" : "Mod"), 1) << walk.counter().Trace();
  EXPECT_EQ(walk.Incomplete(c.stage), "");
  // The daily log holds exactly the interface's lines: the card's one write
  // (a line lost with the killed call is written by the retry that finds
  // the card written), and nothing else.
  EXPECT_EQ(walk.LogProblems(c.stage == Stage::Refund), "") << walk.counter().Trace();
  EXPECT_EQ(walk.desk().OpenCardWrites(), "0");
  int after = -1;
  walk.Pending(&after);
  EXPECT_EQ(after, 0);
}

std::vector<Param2> AllCases() {
  std::vector<Param2> all;
  for (Backend b : testenv::Backends())
    for (const CrashCase &c : kCases) all.push_back({b, &c});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Crashes, CrashRetryTest, testing::ValuesIn(AllCases()),
                         [](const testing::TestParamInfo<Param2> &info) {
                           return std::string(testenv::BackendName(info.param.backend)) + "_" + info.param.c->name;
                         });

// The counter killed inside the card call once the card is written (the
// reader's answer never came: the card alone can tell), or before it is
// touched ("abort"), in a forked child.
void KillAfterTheCardCall(VisitWalk &walk, Stage stage, const char *fault = "abort-after-write") {
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int rc = walk.Run(Stage::Connect);
    if (rc == 1) rc = walk.Run(Stage::ReadCard);
    setenv("MEDSETTLE_COMM_FAULTS", ((stage == Stage::Write ? "Purchase=" : "Mod=") + std::string(fault)).c_str(),
           1);
    if (rc == 1) rc = walk.Run(stage);
    _exit(rc == 1 ? 0 : 10);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
}

// The operator's retry after it: connect, read the card, the export again
// (which must succeed), commit; the reader's trace is of the retry alone.
void RetryFromTheStart(VisitWalk &walk, Stage stage) {
  walk.counter().ClearTrace();
  ASSERT_EQ(walk.Run(Stage::Connect), 1);
  ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
  EXPECT_EQ(walk.Run(stage), 1) << (walk.messages.empty() ? "" : walk.messages.back());
  commit_hos(1);
  disconnect_server();
}

// The evidence cannot decide: another card in the reader, or the person's
// card changed since the killed write (used at another counter). The retry
// writes nothing, refuses with a stored message naming the visit and
// `medsettle pending`, and leaves the open write for the operator; with
// the person's card back, it completes.
struct UndecidedCase {
  const char *name;
  Stage stage;
  bool otherCard;  // else the card is used since
  const char *pendingSays;
};
const UndecidedCase kUndecided[] = {
    {"write_other_card", Stage::Write, true, "=> OTHER CARD"},
    {"write_card_used_since", Stage::Write, false, "=> UNDECIDED"},
    {"refund_card_used_since", Stage::Refund, false, "=> UNDECIDED"},
};

TEST(UndecidedRetryTest, RefusedAndLeftToTheOperator) {
  for (Backend b : testenv::Backends())
    for (const UndecidedCase &c : kUndecided) {
      SCOPED_TRACE(std::string(testenv::BackendName(b)) + "/" + c.name);
      VisitWalk walk(b, kStart);
      walk.RunUpTo(c.stage);
      if (HasFatalFailure()) return;
      commit_hos(1);
      disconnect_server();
      KillAfterTheCardCall(walk, c.stage);
      if (HasFatalFailure()) return;
      const std::string card = walk.desk().ReadFile("card.dat");
      if (c.otherCard)
        walk.counter().NewCard("2002", "330100002", {{"balance", "80.00"}});
      else
        testenv::RunTool("card set --file '" + walk.counter().cardPath() + "' balance=12.34");
      const std::string changed = walk.desk().ReadFile("card.dat");
      const State left = walk.Observe();

      int status = -1;
      const std::string report = walk.Pending(&status);
      EXPECT_NE(report.find(c.pendingSays), std::string::npos) << report;
      EXPECT_EQ(status, 1);

      walk.counter().ClearTrace();
      ASSERT_EQ(walk.Run(Stage::Connect), 1);
      ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
      walk.messages.clear();
      EXPECT_EQ(walk.Run(c.stage), -1);
      const std::string stored = medsettle_last_message();
      EXPECT_NE(stored.find("jzh=MZ0001"), std::string::npos) << stored;
      EXPECT_NE(stored.find("medsettle pending"), std::string::npos) << stored;
      ASSERT_FALSE(walk.messages.empty());
      EXPECT_EQ(walk.messages.back(), stored);
      commit_hos(1);
      disconnect_server();
      EXPECT_EQ(walk.CardWrites("Purchase") + walk.CardWrites("Mod"), 0) << walk.counter().Trace();
      EXPECT_EQ(walk.desk().ReadFile("card.dat"), changed);
      EXPECT_EQ(walk.desk().OpenCardWrites(), "1");
      State still = left;
      still.persons = walk.Observe().persons;  // the other card's reading adds its person
      EXPECT_EQ(walk.Observe(), still);
      if (!c.otherCard) continue;

      // The person's card back in the reader: the write is found on it.
      walk.desk().WriteFile("card.dat", card);
      RetryFromTheStart(walk, c.stage);
      if (HasFatalFailure()) return;
      EXPECT_EQ(walk.CardWrites("Purchase"), 0) << walk.counter().Trace();
      EXPECT_EQ(walk.counter().CardNumber(comm::kFieldBalance), kPaid);
      EXPECT_EQ(walk.Incomplete(c.stage), "");
    }
}

// The administrator's word for a write the card cannot tell: the person's
// card was used since a counter died before touching it. `pending
// --not-written N` closes only that (not another number, not with another
// card in the reader, not without the card), in the central record too
// where there is one; the export's next call then writes the card once.
TEST(UndecidedRetryTest, ClosedAsNotWrittenOnTheAdministratorsWordThenWrittenOnce) {
  struct Case {
    Stage stage;
    bool central;
  };
  for (Backend b : testenv::Backends())
    for (const Case c : {Case{Stage::Write, false}, Case{Stage::Refund, false}, Case{Stage::Write, true}}) {
      const bool write = c.stage == Stage::Write;
      SCOPED_TRACE(std::string(testenv::BackendName(b)) + (write ? "/write" : "/refund") +
                   (c.central ? "/central record" : ""));
      VisitWalk walk(b, kStart);
      if (c.central) walk.desk().AddExtension(medsettle::kIntentTable);
      walk.RunUpTo(c.stage);
      if (HasFatalFailure()) return;
      commit_hos(1);
      disconnect_server();
      KillAfterTheCardCall(walk, c.stage, "abort");
      if (HasFatalFailure()) return;
      const long long before = walk.counter().CardNumber(comm::kFieldBalance);
      ASSERT_EQ(before, write ? kStart : kPaid) << "the card was touched";
      testenv::RunTool("card set --file '" + walk.counter().cardPath() + "' balance=150.00");
      const std::string used = walk.desk().ReadFile("card.dat");

      int status = -1;
      const std::string report = walk.Pending(&status);
      ASSERT_NE(report.find("=> UNDECIDED"), std::string::npos) << report;
      ASSERT_NE(report.find("\nwrite 1 of "), std::string::npos) << report;
      setenv("MEDSETTLE_DB_PASSWORD", testenv::kPgPassword, 1);
      const std::pair<const char *, int> refusals[] = {
          {"--not-written 2", 1}, {"--not-written 1 --no-card", 2}, {"--not-written x", 2}};
      for (const auto &[args, exitStatus] : refusals) {
        const std::string out = testenv::RunTool(std::string("pending ") + args, &status);
        EXPECT_EQ(status, exitStatus) << args << ": " << out;
      }
      walk.counter().NewCard("2002", "330100002", {{"balance", "80.00"}});
      testenv::RunTool("pending --not-written 1", &status);
      EXPECT_EQ(status, 1) << "closed with another card in the reader";
      walk.desk().WriteFile("card.dat", used);
      EXPECT_EQ(walk.desk().OpenCardWrites(), "1");

      const std::string closed = testenv::RunTool("pending --not-written 1", &status);
      EXPECT_EQ(status, 0) << closed;
      EXPECT_NE(closed.find("closed as not written"), std::string::npos) << closed;
      EXPECT_EQ(testenv::RunTool("pending --not-written 1", &status).find("closed"), std::string::npos);
      EXPECT_EQ(status, 1) << "closed twice";
      unsetenv("MEDSETTLE_DB_PASSWORD");
      EXPECT_EQ(walk.desk().OpenCardWrites(), "0");
      if (c.central) {
        EXPECT_EQ(walk.desk().Scalar("select count(*) from tbl_jzicyt where ZT in ('A', 'W')"), "0");
      }

      RetryFromTheStart(walk, c.stage);
      if (HasFatalFailure()) return;
      EXPECT_EQ(walk.CardWrites(write ? "Purchase" : "Mod"), 1) << walk.counter().Trace();
      State want = write ? kPaidClosed : kRefunded;
      want.balance = write ? 15000 - kShareFen : 15000 + kShareFen;
      EXPECT_EQ(walk.Observe(), want);
      EXPECT_EQ(walk.desk().OpenCardWrites(), "0");
    }
}

// Another counter learns of an attempt only from the database. Without the
// central record the insurer's rows show none: `pending` at a second
// counter directory says plainly that it cannot see one begun elsewhere, and
// has no verdict of its own; at the first counter it tells the write, and
// the first counter's retry completes it once. With the central record the
// second counter sees the write and decides it as the first would.
TEST(AnotherCounterTest, PendingSaysWhatItCannotKnowWithoutTheCentralRecord) {
  for (Backend b : testenv::Backends())
    for (bool central : {false, true}) {
      SCOPED_TRACE(std::string(testenv::BackendName(b)) + (central ? "/with the central record" : "/without"));
      VisitWalk walk(b, kStart);
      if (central) walk.desk().AddExtension(medsettle::kIntentTable);
      walk.RunUpTo(Stage::Write);
      if (HasFatalFailure()) return;
      commit_hos(1);
      disconnect_server();
      KillAfterTheCardCall(walk, Stage::Write);
      if (HasFatalFailure()) return;
      const std::string second = walk.SecondCounter();
      walk.RunAt(second, Stage::Connect);
      disconnect_server();

      int status = -1;
      const std::string there = walk.PendingAt(second, &status);
      EXPECT_EQ(status, 1) << there;
      if (central) {
        EXPECT_NE(there.find("tbl_jzicyt): present"), std::string::npos) << there;
        EXPECT_NE(there.find("at another counter"), std::string::npos) << there;
        EXPECT_NE(there.find(kWritten), std::string::npos) << there;
      } else {
        EXPECT_NE(there.find("tbl_jzicyt): absent. A write begun at another counter and interrupted there cannot "
                             "be seen from here"),
                  std::string::npos)
            << there;
        EXPECT_NE(there.find("0 card writes left open"), std::string::npos) << there;
        EXPECT_NE(there.find("=> NO ATTEMPT ON RECORD at this counter"), std::string::npos) << there;
        EXPECT_NE(there.find("if one was tried there, run this at that counter first"), std::string::npos) << there;
      }
      const std::string here = walk.Pending(&status);
      EXPECT_NE(here.find(kWritten), std::string::npos) << here;
      // The day report at this counter knows of it by the same record.
      setenv("MEDSETTLE_DB_PASSWORD", testenv::kPgPassword, 1);
      const std::string day = testenv::RunTool("report day 2026-12-22", &status);
      unsetenv("MEDSETTLE_DB_PASSWORD");
      EXPECT_NE(day.find("card write open"), std::string::npos) << day;

      walk.counter().ClearTrace();
      ASSERT_EQ(walk.Run(Stage::Connect), 1);
      ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
      EXPECT_EQ(walk.Run(Stage::Write), 1) << (walk.messages.empty() ? "" : walk.messages.back());
      commit_hos(1);
      disconnect_server();
      EXPECT_EQ(walk.CardWrites("Purchase"), 0) << walk.counter().Trace();
      EXPECT_EQ(walk.Observe(), kPaidClosed);
      EXPECT_EQ(walk.Incomplete(Stage::Write), "");
    }
}

// The database goes away right after the card call, before the commit that
// records it: refused (the commit fails) or cut (PostgreSQL: the library's
// backend terminated). The export answers -200; once the database is back
// the caller connects, reads the card and calls the export again, which
// completes the rows without a second card write.
struct LostCase {
  Backend backend;
  Stage stage;
  bool cut;
};

void PrintTo(const LostCase &c, std::ostream *os) {
  *os << testenv::BackendName(c.backend) << (c.stage == Stage::Write ? "/write" : "/refund")
      << (c.cut ? "/cut" : "/refused");
}

class DatabaseLostTest : public testing::TestWithParam<LostCase> {};

struct LostHook {
  const char *at;
  VisitWalk *walk;
  bool cut;
  std::string pid;
  bool fired = false;
};

void LoseTheDatabase(const char *name, void *user) {
  auto &h = *static_cast<LostHook *>(user);
  if (h.fired || std::string(name) != h.at) return;
  h.fired = true;
  if (h.cut)
    h.walk->desk().Exec("select pg_terminate_backend(?, 5000)", {Param::Int(medsettle::LeadingInt(h.pid))});
  else
    testenv::InjectFault("commit", testenv::Fault::kDatabase);
}

TEST_P(DatabaseLostTest, RetryCompletesWithoutASecondWrite) {
  const LostCase &c = GetParam();
  const bool write = c.stage == Stage::Write;
  VisitWalk walk(c.backend, kStart);
  walk.RunUpTo(c.stage);
  if (HasFatalFailure()) return;
  LostHook hook{write ? "ic_write:written" : "mz_ty:written", &walk, c.cut, "", false};
  if (c.cut) {
    medsettle::CRecordsetEx rs(medsettle::Context().database);
    rs.OpenSql("select pg_backend_pid()");
    hook.pid = medsettle::ColumnText(rs, 0);
  }
  walk.counter().ClearTrace();
  walk.messages.clear();
  testenv::SetCrashHook(LoseTheDatabase, &hook);
  const int rc = walk.Run(c.stage);
  testenv::SetCrashHook(nullptr, nullptr);
  testenv::ClearFaults();
  EXPECT_TRUE(hook.fired);
  if (c.cut) {
    // The rows' message carries their commit (the refund's reversal rows
    // too): its lost answer is a commit in doubt, and the export runs again
    // at once on a connection opened again, completing the rows from its
    // journal and the card.
    EXPECT_EQ(rc, 1) << (walk.messages.empty() ? "" : walk.messages.back());
    commit_hos(1);
    disconnect_server();
    EXPECT_EQ(walk.Observe(), write ? kPaidClosed : kRefunded);
    EXPECT_EQ(walk.CardWrites(write ? "Purchase" : "Mod"), 1) << walk.counter().Trace();
    EXPECT_EQ(walk.Incomplete(c.stage), "");
    return;
  }
  EXPECT_EQ(rc, -200);
  ASSERT_FALSE(walk.messages.empty());
  EXPECT_NE(medsettle::ToLowerAscii(walk.messages.front()).find(c.cut ? "terminat" : "injected fault"),
            std::string::npos)
      << walk.messages.front();
  EXPECT_EQ(walk.counter().CardNumber(comm::kFieldBalance), write ? kPaid : kStart);

  // The database is back: connect again, read the card, the same call.
  disconnect_server();
  walk.messages.clear();
  ASSERT_EQ(walk.Run(Stage::Connect), 1);
  ASSERT_FALSE(walk.messages.empty());
  EXPECT_NE(walk.messages.front().find("jzh=MZ0001"), std::string::npos) << walk.messages.front();
  ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
  EXPECT_EQ(walk.Run(c.stage), 1) << (walk.messages.empty() ? "" : walk.messages.back());
  commit_hos(1);
  disconnect_server();
  EXPECT_EQ(walk.Observe(), write ? kPaidClosed : kRefunded);
  EXPECT_EQ(walk.CardWrites(write ? "Purchase" : "Mod"), 1) << walk.counter().Trace();
  EXPECT_EQ(walk.Incomplete(c.stage), "");
}

std::vector<LostCase> LostCases() {
  std::vector<LostCase> all;
  for (Backend b : testenv::Backends())
    for (Stage s : {Stage::Write, Stage::Refund})
      for (bool cut : {false, true})
        if (!cut || b == Backend::PostgreSQL) all.push_back({b, s, cut});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Lost, DatabaseLostTest, testing::ValuesIn(LostCases()),
                         [](const testing::TestParamInfo<LostCase> &info) {
                           const LostCase &c = info.param;
                           return std::string(testenv::BackendName(c.backend)) +
                                  (c.stage == Stage::Write ? "_write" : "_refund") + (c.cut ? "_cut" : "_refused");
                         });

// After the settled visit is written to the card, `pending` has nothing to
// report and the card agrees with the person's row.
TEST(PendingToolTest, QuietWhenAllIsClosedAndHelpHasExamples) {
  for (Backend b : testenv::Backends()) {
    SCOPED_TRACE(testenv::BackendName(b));
    VisitWalk walk(b, kStart);
    walk.RunUpTo(Stage::ReadAgain);
    commit_hos(1);
    disconnect_server();
    int status = -1;
    const std::string report = walk.Pending(&status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("0 card-exchange rows left pending"), std::string::npos) << report;
    EXPECT_NE(report.find(kNothingOpen), std::string::npos) << report;
    EXPECT_EQ(report.find("differs"), std::string::npos) << report;
  }
  int status = -1;
  const std::string help = testenv::RunTool("pending --help", &status);
  EXPECT_NE(help.find("--ini FILE"), std::string::npos);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("examples:"), std::string::npos);
  EXPECT_EQ(testenv::RunTool("pending --bogus", &status),
            "medsettle pending: unknown option '--bogus'; see 'medsettle pending --help'\n");
  EXPECT_EQ(status, 2);
}

// hospital.ini is read as connect_server reads it: quotes around a value
// dropped, the port by the profile integer rule ("0x1" is port 1), and
// --ini names another file.
TEST(PendingToolTest, ReadsHospitalIniAsTheLibraryDoes) {
  VisitWalk walk(testenv::Backends().front(), kStart);
  walk.RunUpTo(Stage::ReadAgain);
  commit_hos(1);
  disconnect_server();
  testenv::Desk &desk = walk.desk();
  desk.WriteHospitalIni({{"DSN", "\"" + desk.dsn() + "\""}, {"com", "0x1"}});
  int status = -1;
  std::string report = walk.Pending(&status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report.find("card in the reader: none"), std::string::npos) << report;

  desk.WriteFile("other.ini", desk.ReadFile("hospital.ini"));
  desk.WriteHospitalIni({{"DSN", "nowhere"}, {"com", "0"}});
  report = walk.Pending(&status);
  EXPECT_EQ(status, 3) << report;
  setenv("MEDSETTLE_DB_PASSWORD", testenv::kPgPassword, 1);
  report = testenv::RunTool("pending --ini other.ini", &status);
  unsetenv("MEDSETTLE_DB_PASSWORD");
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("0 card-exchange rows left pending"), std::string::npos) << report;
}

}  // namespace
}  // namespace reliability
