// Injected faults from MEDSETTLE_COMM_FAULTS.
#include <signal.h>
#include <sys/wait.h>

#include "card_fixture.h"

namespace commtest {
namespace {

// Sets MEDSETTLE_COMM_FAULTS through the fixture's Faults and checks which calls then fail, and
// whether the card was debited. Pay and Read make one call each, so the position of a call in a
// test is the number that "@n" counts. Since the balance starts at 10000 fen, what is left tells
// how many purchases reached the card.
class FaultTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    MakeCard("1001", {{24, "00010000"}});
  }
  static std::string Record() {
    return "1001" "00000100" "00000200" "00000800" "00" "00003000" "00010000" "20040506080910";
  }
  int32_t Pay(const char *fen = "00000100") {
    char r[16];
    return Purchase(1, Record().c_str(), fen, r, r, r, 15);
  }
  int32_t Read() {
    char status[4], kh[20], data[328];
    return GetNew(1, status, kh, data, 15);
  }
};

TEST_F(FaultTest, EveryCallFails) {
  Faults("Purchase=-3");
  std::string before = ReadFile(card_);
  EXPECT_EQ(Pay(), -3);
  EXPECT_EQ(Pay(), -3);
  EXPECT_EQ(ReadFile(card_), before);
  EXPECT_EQ(Read(), 0);  // other functions work
}

TEST_F(FaultTest, OnlyTheNthCallFails) {
  // Each function has its own count, so the three reads do not use up the purchases. Three of the
  // four purchases go through at 100 fen each: 10000 - 300 = 9700.
  Faults("GetNew=-1@2, Purchase=-5@3");
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(Read(), -1);
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(Pay(), 0);
  EXPECT_EQ(Pay(), 0);
  EXPECT_EQ(Pay(), -5);
  EXPECT_EQ(Pay(), 0);
  EXPECT_EQ(CardField(24), "00009700");
}

TEST_F(FaultTest, CountsRestartWithANewSetting) {
  Faults("GetNew=-1@1");
  EXPECT_EQ(Read(), -1);
  EXPECT_EQ(Read(), 0);
  // Two reads were already made under the old setting; only a fresh count makes the next one
  // number 1 again.
  Faults("GetNew=-2@1");
  EXPECT_EQ(Read(), -2);
}

TEST_F(FaultTest, PositiveResultsCanBeInjected) {
  Faults("Down=101");
  char status[4], r[5][16];
  EXPECT_EQ(Down(1, "", "", 8003, 1, status, r[0], r[1], r[2], r[3], r[4], 15), 101);
  // The status is the result without its sign in three digits: 101 here, and 001 for -1.
  EXPECT_STREQ(status, "101");
}

TEST_F(FaultTest, MalformedEntriesAreIgnored) {
  // The first entry has no result, the second no number, and the third names call 0 although
  // counting starts at 1. The good entry after them still works.
  Faults("Purchase, GetNew=x, Mod=-1@0, Purchase=-4");
  EXPECT_EQ(Read(), 0);
  EXPECT_EQ(Pay(), -4);
}

TEST_F(FaultTest, AbortInsideTheCall) {
  Faults("Purchase=abort@2");
  std::string before = ReadFile(card_);
  // The calls run in a child process, and the card file is what carries the first debit back to
  // this one.
  EXPECT_EXIT((Pay(), Pay(), std::exit(0)), ::testing::KilledBySignal(SIGABRT), "");
  // The child's first purchase reached the card, the second did not.
  EXPECT_EQ(CardField(24), "00009900");
}

TEST_F(FaultTest, KilledAfterTheCardWasWritten) {
  Faults("Purchase=abort-after-write");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Pay("00002500");
    _exit(0);  // not reached
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  // This fault ends the process with SIGKILL, not the SIGABRT of a plain abort, so no handler can
  // run. The debit is already on the card: 10000 - 2500 = 7500.
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  Faults("");
  EXPECT_EQ(CardField(24), "00007500");
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"card.dat"});
}

}  // namespace
}  // namespace commtest
