// Card writes are atomic: the card file is the old one or the new one.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "card_fixture.h"

namespace commtest {
namespace {

class AtomicTest : public CardTest {
 protected:
  void SetUp() override {
    CardTest::SetUp();
    MakeCard("1001", {{24, "00010000"}});
  }
  static std::string Record() {
    return "1001" "00000100" "00000200" "00000800" "00" "00003000" "00010000" "20040506080910";
  }
};

TEST_F(AtomicTest, NoTemporaryFileIsLeft) {
  char r[16], status[4];
  chmod(card_.c_str(), 0640);
  ASSERT_EQ(Purchase(1, Record().c_str(), "00000100", r, r, r, 15), 0);
  ASSERT_EQ(EraseInfo(1, "100120240100000000", status, 15), 0);
  ASSERT_EQ(Down(1, "H0001100100000100000000", "", 8003, 3, status, r, r, r, r, r, 15), 0);
  EXPECT_EQ(DirEntries(), (std::vector<std::string>{"card.dat", "card.dat.server"}));
  struct stat st;
  ASSERT_EQ(stat(card_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the card keeps its mode
}

// A file the emulator makes is the patient's: owner-only in a process
// whose umask lets more through (a hospital program's 022).
TEST_F(AtomicTest, AFileItMakesIsTheOwnersAlone) {
  char r[16], status[4];
  const mode_t old = umask(022);
  const int rc = Down(1, "H0001100100000100000000", "", 8003, 3, status, r, r, r, r, r, 15);
  umask(old);
  ASSERT_EQ(rc, 0);
  struct stat st;
  ASSERT_EQ(stat((card_ + ".server").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write that fails half way (the file size limit stops it, for root too)
// leaves the old card and no temporary file.
TEST_F(AtomicTest, FailedWriteKeepsTheCard) {
  std::string before = ReadFile(card_);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    char r[16];
    _exit(-Purchase(1, Record().c_str(), "00000100", r, r, r, 15));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);  // -5: I/O error
  EXPECT_EQ(ReadFile(card_), before);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"card.dat"});
}

TEST_F(AtomicTest, ReadOnlyDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  std::string before = ReadFile(card_);
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  char r[16];
  EXPECT_EQ(Purchase(1, Record().c_str(), "00000100", r, r, r, 15), -5);
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(ReadFile(card_), before);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"card.dat"});
}

}  // namespace
}  // namespace commtest
