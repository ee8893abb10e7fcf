// The counter process killed at each step boundary of ic_write and mz_ty:
// inside a card call (the emulator's aborting faults) and between
// statements (MEDSETTLE_CRASH_AT). The victim is a forked child that
// connects, reads the card and runs the export; the parent then looks at
// what the crash left, asks `medsettle pending`, and does what the operator
// does after a restart (read the card, call the export again).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
const State kPaidTwice{kPaid - kShareFen, "1", "1", "Y", "1", "0", "-"};
const State kCreditedOnly{kStart, "1", "1", "Y", "1", "0", "-"};
const State kRefundOpen{kStart, "1", "1", "Y", "1", "1", "N"};
const State kRefunded{kStart, "1", "1", "Y", "1", "1", "Y"};
const State kCreditedTwice{kStart + kShareFen, "1", "1", "Y", "1", "1", "Y"};

struct CrashCase {
  const char *name;
  Stage stage;          // Write or Refund
  const char *crashAt;  // MEDSETTLE_CRASH_AT, or nullptr
  const char *comm;     // MEDSETTLE_COMM_FAULTS, or nullptr
  int signal;
  State afterCrash;
  const char *pendingSays;  // in the output of `medsettle pending`
  int pendingStatus;
  int retryRc;
  State end;
};

constexpr char kNothingPending[] = "0 card-exchange rows left pending";
constexpr char kWrittenRow[] = "=> WRITTEN: the card already shows these totals";
constexpr char kNotWritten[] = "=> NOT WRITTEN";
constexpr char kCardOnly[] = "=> REFUND ON CARD ONLY: the card shows the refund of visit MZ0001";

const CrashCase kCases[] = {
    // ic_write: before the payment the row stays pending and a retry pays once.
    {"write_checked", Stage::Write, "ic_write:checked", nullptr, SIGKILL, kUnpaid, kNotWritten, 1, 1, kPaidClosed},
    {"write_stamped", Stage::Write, "ic_write:stamped", nullptr, SIGKILL, kUnpaid, kNotWritten, 1, 1, kPaidClosed},
    {"write_in_purchase", Stage::Write, nullptr, "Purchase=abort", SIGABRT, kUnpaid, kNotWritten, 1, 1,
     kPaidClosed},
    // The window that remains: the card took the payment, the process died
    // before the commit that closes the row. `pending` sees it; a blind
    // retry pays a second time.
    {"write_after_purchase_wrote", Stage::Write, nullptr, "Purchase=abort-after-write", SIGKILL, kPaidOpen,
     kWrittenRow, 1, 1, kPaidTwice},
    {"write_paid", Stage::Write, "ic_write:paid", nullptr, SIGKILL, kPaidOpen, kWrittenRow, 1, 1, kPaidTwice},
    // Committed: the row is closed and a retry is refused before the reader.
    {"write_committed", Stage::Write, "ic_write:committed", nullptr, SIGKILL, kPaidClosed, kNothingPending, 0, -1,
     kPaidClosed},
    {"write_in_read_back", Stage::Write, nullptr, "GetNew=abort", SIGABRT, kPaidClosed, kNothingPending, 0, -1,
     kPaidClosed},
    {"write_read_back", Stage::Write, "ic_write:read-back", nullptr, SIGKILL, kPaidClosed, kNothingPending, 0, -1,
     kPaidClosed},
    {"write_closed", Stage::Write, "ic_write:closed", nullptr, SIGKILL, kPaidClosed, kNothingPending, 0, -1,
     kPaidClosed},
    // mz_ty: before the credit nothing is stored and a retry credits once.
    {"refund_checked", Stage::Refund, "mz_ty:checked", nullptr, SIGKILL, kPaidClosed, kNothingPending, 0, 1,
     kRefunded},
    {"refund_reversed", Stage::Refund, "mz_ty:reversed", nullptr, SIGKILL, kPaidClosed, kNothingPending, 0, 1,
     kRefunded},
    {"refund_in_mod", Stage::Refund, nullptr, "Mod=abort", SIGABRT, kPaidClosed, kNothingPending, 0, 1, kRefunded},
    // The same window for the refund: the card is credited, the reversal
    // died with the process. `pending` finds the refund on the card; a blind
    // retry credits a second time.
    {"refund_after_mod_wrote", Stage::Refund, nullptr, "Mod=abort-after-write", SIGKILL, kCreditedOnly, kCardOnly,
     1, 1, kCreditedTwice},
    {"refund_credited", Stage::Refund, "mz_ty:credited", nullptr, SIGKILL, kCreditedOnly, kCardOnly, 1, 1,
     kCreditedTwice},
    // Committed: the reversal refuses a second refund; its row stays open.
    {"refund_committed", Stage::Refund, "mz_ty:committed", nullptr, SIGKILL, kRefundOpen, kWrittenRow, 1, -400,
     kRefundOpen},
    {"refund_in_read_back", Stage::Refund, nullptr, "GetNew=abort", SIGABRT, kRefundOpen, kWrittenRow, 1, -400,
     kRefundOpen},
    {"refund_read_back", Stage::Refund, "mz_ty:read-back", nullptr, SIGKILL, kRefundOpen, kWrittenRow, 1, -400,
     kRefundOpen},
    {"refund_closed", Stage::Refund, "mz_ty:closed", nullptr, SIGKILL, kRefundOpen, kWrittenRow, 1, -400,
     kRefundOpen},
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
  if (c.pendingSays != kCardOnly) {
    EXPECT_EQ(report.find("REFUND ON CARD ONLY"), std::string::npos) << report;
  }

  // Restart: connect, read the card, call the export again.
  ASSERT_EQ(walk.Run(Stage::Connect), 1);
  ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
  walk.messages.clear();
  EXPECT_EQ(walk.Run(c.stage), c.retryRc) << (walk.messages.empty() ? "" : walk.messages.back());
  if (c.retryRc == -1) {
    ASSERT_FALSE(walk.messages.empty());
    EXPECT_EQ(walk.messages.back(), medsettle::Utf8ToCp936("请先调用门诊计算函数!"));
  }
  if (c.retryRc == -400) {
    EXPECT_EQ(medsettle::Context().lastMessage, medsettle::Utf8ToCp936("该就诊号已做退药处理!jzh=MZ0001"));
  }
  commit_hos(1);
  disconnect_server();
  EXPECT_EQ(walk.Observe(), c.end);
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
    EXPECT_NE(report.find(kNothingPending), std::string::npos) << report;
    EXPECT_EQ(report.find("differs"), std::string::npos) << report;
  }
  int status = -1;
  const std::string help = testenv::RunTool("pending --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("examples:"), std::string::npos);
  EXPECT_EQ(testenv::RunTool("pending --bogus", &status),
            "medsettle pending: unknown option '--bogus'; see 'medsettle pending --help'\n");
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace reliability
