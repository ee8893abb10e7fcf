// The counter SIGKILLed at a random instant inside ic_write and mz_ty, with
// a reader that takes a while to write a card (the card changes half-way
// through the call), then retried blindly as a hospital program does after
// a restart: connect_server, ic_read, the same export with the same
// arguments, which may be killed again. On the insurer's schema alone,
// whatever the instants: the card written exactly once, the rows of an
// uninterrupted call, the daily log's lines once each, no card write left
// open in the journal, and a card that a killed call wrote on record in
// the journal until the retry.
//
// Seeded and bounded: MEDSETTLE_KILL_SEED repeats a run (the seed is
// printed), MEDSETTLE_KILL_VISITS sets the visits per backend (each killed
// one to three times in ic_write and in mz_ty), MEDSETTLE_KILL_DELAY_MS the
// reader's write time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "frame/sql_script.h"
#include "visit_walk.h"

namespace reliability {
namespace {

using testenv::Backend;

constexpr long long kStart = 20000;
// balance, persons, visits, settlement row, fysl, reversals, refund row
const State kPaidClosed{kStart - kShareFen, "1", "1", "Y", "1", "0", "-"};
const State kRefunded{kStart, "1", "1", "Y", "1", "1", "Y"};

long EnvNumber(const char *name, long fallback) {
  const char *v = std::getenv(name);
  if (!v || !*v) return fallback;
  char *end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return *end == '\0' && n > 0 ? n : fallback;
}

unsigned Seed() {
  const long given = EnvNumber("MEDSETTLE_KILL_SEED", 0);
  return given > 0 ? static_cast<unsigned>(given) : std::random_device{}();
}

// Where the kills landed, over a run.
struct Tally {
  int kills = 0;
  int cardUntouched = 0;  // before the card changed
  int cardOnly = 0;       // the card written, the database not yet: the retry must not write again
  int recorded = 0;       // written and committed, the read-back or the close left
  int completed = 0;      // the export had done everything
};

class RandomKillTest : public testing::TestWithParam<Backend> {
 protected:
  // Runs `stage` in a forked counter (connect, read the card, the export
  // with the reader's write delay) and SIGKILLs it `afterUs` after the
  // export began. Whether the export had returned 1 by then.
  bool KillDuring(VisitWalk &walk, Stage stage, long delayMs, long afterUs) {
    int fds[2];
    if (pipe(fds) != 0) {
      ADD_FAILURE() << "pipe: " << errno;
      return false;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      ADD_FAILURE() << "fork: " << errno;
      return false;
    }
    if (pid == 0) {
      // The counter process: it only ever ends killed.
      close(fds[0]);
      int rc = walk.Run(Stage::Connect);
      if (rc == 1) rc = walk.Run(Stage::ReadCard);
      setenv("MEDSETTLE_COMM_DELAY_MS", std::to_string(delayMs).c_str(), 1);
      char b = rc == 1 ? 'S' : 'E';
      (void)!write(fds[1], &b, 1);
      if (rc == 1) rc = walk.Run(stage);
      b = rc == 1 ? 'D' : 'F';
      (void)!write(fds[1], &b, 1);
      for (;;) pause();
    }
    close(fds[1]);
    char started = 0;
    const bool began = read(fds[0], &started, 1) == 1 && started == 'S';
    if (began) std::this_thread::sleep_for(std::chrono::microseconds(afterUs));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    char done = 0;
    const bool returned = read(fds[0], &done, 1) == 1;
    close(fds[0]);
    EXPECT_TRUE(began) << "the counter did not reach the export";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(returned && done != 'D') << "the export failed before the kill";
    return returned && done == 'D';
  }

  // Kills the export one to three times in a row (each restart killed
  // again at its own random instant), then retries it to the end.
  void KillAndRetry(VisitWalk &walk, Stage stage, std::mt19937 &rng, Tally &tally) {
    const bool write = stage == Stage::Write;
    const long delayMs = EnvNumber("MEDSETTLE_KILL_DELAY_MS", 120);
    // The whole export: the card read before, the statements, the write,
    // the read-back.
    const long windowUs = (delayMs + 40) * 1000;
    const long long before = walk.counter().CardNumber(comm::kFieldBalance);
    const long long written = write ? kStart - kShareFen : kStart;
    const State complete = write ? kPaidClosed : kRefunded;
    const int times = std::uniform_int_distribution<int>(1, 3)(rng);
    long long killed = before;
    bool completeAtKill = false;
    for (int k = 0; k < times && !completeAtKill; ++k) {
      const long afterUs = std::uniform_int_distribution<long>(0, windowUs)(rng);
      SCOPED_TRACE(testing::Message() << (write ? "ic_write" : "mz_ty") << " killed " << afterUs << " us in, kill "
                                      << k + 1 << " of " << times);
      const long long was = killed;
      const bool returned = KillDuring(walk, stage, delayMs, afterUs);

      // What the kill left: the card before or after, never anything else;
      // a card that this call wrote is on record: in the journal, or in
      // rows that are complete.
      killed = walk.counter().CardNumber(comm::kFieldBalance);
      EXPECT_TRUE(killed == before || killed == written) << killed;
      EXPECT_FALSE(was == written && killed != written) << "the card went back";
      const State left = walk.Observe();
      completeAtKill = left == complete && walk.Incomplete(stage).empty();
      if (killed != was && !completeAtKill) {
        EXPECT_EQ(walk.desk().OpenCardWrites(), "1") << "a card written with no intent on record";
      }
      if (returned) {
        EXPECT_TRUE(completeAtKill);
      }
      ++tally.kills;
      if (killed == before)
        ++tally.cardUntouched;
      else if (completeAtKill)
        ++tally.completed;
      else if (write ? left.settleBj == "N" : left.reversals == "0")
        ++tally.cardOnly;
      else
        ++tally.recorded;
    }

    // What `medsettle pending` says the retry will do, by the retry's own
    // rule: write once, or not write.
    int pendingStatus = -1;
    const std::string report = walk.Pending(&pendingStatus);
    const bool says = report.find("=> NOT WRITTEN") != std::string::npos ||
                      report.find("=> NO ATTEMPT ON RECORD") != std::string::npos;
    EXPECT_EQ(report.find("=> UNDECIDED"), std::string::npos) << report;
    EXPECT_EQ(report.find("=> OTHER CARD"), std::string::npos) << report;

    // The blind retry.
    walk.counter().ClearTrace();
    walk.messages.clear();
    ASSERT_EQ(walk.Run(Stage::Connect), 1);
    ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
    const int rc = walk.Run(stage);
    // A call that had finished, its journal closed, is refused as any
    // second call is; one killed before its journal said so gets its
    // answer now (1).
    EXPECT_EQ(rc, completeAtKill ? (write ? -1 : -400) : 1)
        << (walk.messages.empty() ? "" : walk.messages.back());
    commit_hos(1);
    disconnect_server();
    EXPECT_EQ(walk.Observe(), complete);
    EXPECT_EQ(walk.Incomplete(stage), "");
    EXPECT_EQ(walk.CardWrites(write ? "Purchase" : "Mod"), killed == before ? 1 : 0) << walk.counter().Trace();
    // A refund killed before it recorded anything left nothing to tell (no
    // intent, no pending row): the retry is its first call, and writes once.
    const bool nothingOnRecord = !write && report.find("\n0 card writes left open") != std::string::npos &&
                                 report.find("\n0 card-exchange rows left pending") != std::string::npos;
    EXPECT_EQ(walk.CardWrites(write ? "Purchase" : "Mod"), says || (nothingOnRecord && killed == before) ? 1 : 0)
        << "pending said:\n" << report;
    // Where no write was left open the retry is a first call: the reader
    // sees exactly the interface's calls (ic_read's GetNew, then the
    // export's card call and its read-back).
    if (!completeAtKill && report.find("\n0 card writes left open") != std::string::npos) {
      EXPECT_EQ(walk.counter().ReaderCalls(),
                (std::vector<std::string>{"GetNew", write ? "Purchase" : "Mod", "GetNew"}))
          << walk.counter().Trace();
    }
    // The whole daily log: the interface's lines of the visit, once each.
    EXPECT_EQ(walk.LogProblems(!write), "");
  }
};

TEST_P(RandomKillTest, BlindRetryAfterAKillWritesTheCardOnce) {
  const unsigned seed = Seed();
  std::printf("random kill seed %u (MEDSETTLE_KILL_SEED=%u repeats this run)\n", seed, seed);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  const long visits = EnvNumber("MEDSETTLE_KILL_VISITS", 4);
  Tally tally;
  for (long i = 0; i < visits && !HasFatalFailure(); ++i) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", visit " << i);
    // An outpatient visit: its totals do not change, and the card's time of
    // the last purchase already is the settlement time: only the balance
    // tells a write.
    VisitWalk walk(GetParam(), kStart, {{"time", "20261222093015"}});
    walk.RunUpTo(Stage::Write);
    if (HasFatalFailure()) return;
    commit_hos(1);
    disconnect_server();
    KillAndRetry(walk, Stage::Write, rng, tally);
    if (HasFatalFailure()) return;
    KillAndRetry(walk, Stage::Refund, rng, tally);
  }
  std::printf("%d kills: card untouched %d, card written and the database not %d, recorded %d, complete %d\n",
              tally.kills, tally.cardUntouched, tally.cardOnly, tally.recorded, tally.completed);
}

// With the central record, the retry at a second counter directory (its own
// journal, nothing of the first counter's) after a kill at a random instant
// at the first: never a second card write; what it cannot decide it
// refuses, and the first counter then completes the write.
TEST_P(RandomKillTest, AnotherCounterWithTheCentralRecordNeverWritesTwice) {
  const unsigned seed = Seed();
  std::printf("random kill seed %u (MEDSETTLE_KILL_SEED=%u repeats this run)\n", seed, seed);
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  const long visits = EnvNumber("MEDSETTLE_KILL_VISITS", 4);
  const long delayMs = EnvNumber("MEDSETTLE_KILL_DELAY_MS", 120);
  int untouched = 0, onCard = 0, refused = 0;
  for (long i = 0; i < visits && !HasFatalFailure(); ++i) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", visit " << i);
    VisitWalk walk(GetParam(), kStart, {{"time", "20261222093015"}});
    walk.desk().AddExtension(medsettle::kIntentTable);
    walk.RunUpTo(Stage::Write);
    if (HasFatalFailure()) return;
    commit_hos(1);
    disconnect_server();
    const std::string second = walk.SecondCounter();
    for (Stage stage : {Stage::Write, Stage::Refund}) {
      const bool write = stage == Stage::Write;
      const long long before = walk.counter().CardNumber(comm::kFieldBalance);
      const long long written = write ? kStart - kShareFen : kStart;
      const long afterUs = std::uniform_int_distribution<long>(0, (delayMs + 40) * 1000)(rng);
      SCOPED_TRACE(testing::Message() << (write ? "ic_write" : "mz_ty") << " killed " << afterUs << " us in");
      walk.counter().ClearTrace();
      KillDuring(walk, stage, delayMs, afterUs);
      const long long killed = walk.counter().CardNumber(comm::kFieldBalance);
      ASSERT_TRUE(killed == before || killed == written) << killed;
      (killed == before ? untouched : onCard)++;

      // The second counter: connect, read the card, the same call.
      walk.counter().ClearTrace();
      walk.messages.clear();
      ASSERT_EQ(walk.RunAt(second, Stage::Connect), 1);
      ASSERT_EQ(walk.RunAt(second, Stage::ReadCard), 1);
      const int rc = walk.RunAt(second, stage);
      commit_hos(1);
      disconnect_server();
      EXPECT_EQ(walk.CardWrites(write ? "Purchase" : "Mod"), killed == before ? 1 : 0) << walk.counter().Trace();
      EXPECT_EQ(walk.counter().CardNumber(comm::kFieldBalance), rc == 1 || killed != before ? written : before);
      if (rc != 1) ++refused;
      // Then the first counter's own retry: where the second refused (it
      // could not decide) it finishes the write, else it finds it done and
      // closes its journal; it never writes the card either.
      walk.counter().ClearTrace();
      ASSERT_EQ(walk.Run(Stage::Connect), 1);
      ASSERT_EQ(walk.Run(Stage::ReadCard), 1);
      walk.Run(stage);
      commit_hos(1);
      disconnect_server();
      EXPECT_EQ(walk.CardWrites(write ? "Purchase" : "Mod"), 0) << walk.counter().Trace();
      EXPECT_EQ(walk.counter().CardNumber(comm::kFieldBalance), written);
      EXPECT_EQ(walk.Observe(), write ? kPaidClosed : kRefunded);
      EXPECT_EQ(walk.Incomplete(stage), "");
    }
  }
  std::printf("another counter: card untouched at %d kills, written at %d; %d retries left to the first counter\n",
              untouched, onCard, refused);
}

INSTANTIATE_TEST_SUITE_P(Kills, RandomKillTest, testing::ValuesIn(testenv::Backends()),
                         [](const testing::TestParamInfo<Backend> &info) {
                           return std::string(testenv::BackendName(info.param));
                         });

}  // namespace
}  // namespace reliability
