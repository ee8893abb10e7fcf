// The counter's journal of card writes: what it keeps, what it passes over,
// its permissions, its rotation and its bound.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/text.h"
#include "writeback/journal.h"

namespace {

namespace fs = std::filesystem;
using medsettle::CardCall;
using medsettle::CardIntent;
using medsettle::Journal;
using medsettle::WriteState;

class JournalTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "medsettle-journal.XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir = tmpl;
    const char *old = std::getenv("XDG_STATE_HOME");
    saved = old ? old : "";
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
  }
  void TearDown() override {
    if (saved.empty())
      unsetenv("XDG_STATE_HOME");
    else
      setenv("XDG_STATE_HOME", saved.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  static CardIntent Intent(const std::string &jzh) {
    CardIntent x;
    x.call = CardCall::Purchase;
    x.jzbj = "10";
    x.jzh = jzh;
    x.bxh = "330100001";
    x.kh = "1001";
    x.xid = 7;
    // A caller's text: CP936, spaces, the separators.
    x.text = medsettle::Utf8ToCp936("头 1=%") + "1001000000000000000000000800";
    x.amount = "00005400";
    x.when = "2026-12-22 09:30:15";
    x.before.grzhje = 20000;
    x.before.totals = {30000, 4000, 0, 0};
    x.after = x.before;
    x.after.grzhje = 14600;
    return x;
  }
  std::vector<CardIntent> Open(const Journal &j) {
    std::vector<CardIntent> open;
    std::string problem;
    EXPECT_TRUE(j.ReadOpen(open, problem)) << problem;
    return open;
  }
  std::string dir, saved;
};

TEST_F(JournalTest, KeepsEachIntentsLastStateAndNothingElse) {
  Journal j(Journal::PathFor("/counter/a"));
  EXPECT_NE(j.path(), Journal(Journal::PathFor("/counter/b")).path()) << "a journal per counter directory";
  std::string problem;
  CardIntent a = Intent("MZ0001"), b = Intent("MZ0002");
  ASSERT_TRUE(j.Record(a, true, problem)) << problem;
  ASSERT_TRUE(j.Record(b, true, problem)) << problem;
  EXPECT_EQ(a.seq, 1u);
  EXPECT_EQ(b.seq, 2u);
  a.state = WriteState::Called;
  a.rc = 0;
  a.status = "000";
  ASSERT_TRUE(j.Record(a, false, problem));
  b.state = WriteState::Done;
  ASSERT_TRUE(j.Record(b, false, problem));

  const std::vector<CardIntent> open = Open(j);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].jzh, "MZ0001");
  EXPECT_EQ(open[0].state, WriteState::Called);
  EXPECT_EQ(open[0].text, a.text);
  EXPECT_EQ(open[0].status, "000");
  EXPECT_EQ(open[0].before, a.before);
  EXPECT_EQ(open[0].after, a.after);
  EXPECT_EQ(open[0].xid, 7);

  // Private to the account: the directory 0700, the file 0600.
  struct stat st {};
  ASSERT_EQ(stat(j.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir + "/state/medsettle").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // No password and no key: only what the records name.
  std::ifstream in(j.path());
  std::string line;
  while (std::getline(in, line)) EXPECT_EQ(line.rfind("medsettle-journal-1 seq=", 0), 0u) << line;
}

// Journals written before stay readable: a line ends in the standard CRC-32
// of what precedes " crc=", a line read back is the intent written, and a
// changed byte or a broken escape makes the line nothing.
TEST_F(JournalTest, ALineIsItsIntentUnderTheStandardCrc) {
  auto bitwiseCrc = [](const std::string &s) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : s) {
      crc ^= c;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  CardIntent x = Intent("M0000001");
  x.seq = 12;
  x.state = WriteState::Written;
  x.status = "\x01";
  const std::string line = medsettle::JournalLine(x);
  const size_t c = line.rfind(" crc=");
  ASSERT_NE(c, std::string::npos);
  char want[9];
  std::snprintf(want, sizeof want, "%08X", bitwiseCrc(line.substr(0, c)));
  EXPECT_EQ(line.substr(c + 5), want);
  CardIntent y;
  ASSERT_TRUE(medsettle::ParseJournalLine(line, y));
  EXPECT_EQ(medsettle::JournalLine(y), line);
  EXPECT_EQ(y.text, x.text);
  EXPECT_EQ(y.status, x.status);
  EXPECT_EQ(y.after.grzhje, 14600);
  for (size_t at : {size_t{30}, line.size() / 2, c - 1}) {
    std::string changed = line;
    changed[at] = changed[at] == 'x' ? 'y' : 'x';
    EXPECT_FALSE(medsettle::ParseJournalLine(changed, y)) << at;
  }
  // A broken escape under a right CRC: "%4" at a value's end, "%G1".
  for (const char *bad : {"%4", "%G1"}) {
    std::string body = line.substr(0, c);
    const size_t text = body.find(" text=") + 6;
    body.insert(std::string(bad) == "%4" ? body.find(' ', text) : text, bad);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", bitwiseCrc(body));
    EXPECT_FALSE(medsettle::ParseJournalLine(body + " crc=" + crc, y)) << bad;
  }
}

TEST_F(JournalTest, ALineTornByACrashIsPassedOver) {
  Journal j(Journal::PathFor("/counter/a"));
  std::string problem;
  CardIntent a = Intent("MZ0001");
  ASSERT_TRUE(j.Record(a, true, problem));
  a.state = WriteState::Done;
  const std::string done = medsettle::JournalLine(a);
  {
    std::ofstream out(j.path(), std::ios::app);
    out << done.substr(0, done.size() / 2);  // no line end: the crash came mid-write
  }
  EXPECT_EQ(Open(j).size(), 1u);
  {
    std::ofstream out(j.path(), std::ios::app);
    std::string bad = done;
    bad[30] = bad[30] == 'A' ? 'B' : 'A';  // its check sum no longer holds
    out << "\n" << bad << "\n";
  }
  ASSERT_EQ(Open(j).size(), 1u);
  EXPECT_EQ(Open(j)[0].state, WriteState::Attempted);
}

TEST_F(JournalTest, RotatedToItsOpenIntentsAndBounded) {
  Journal j(Journal::PathFor("/counter/a"));
  std::string problem;
  CardIntent keep = Intent("KEEP");
  ASSERT_TRUE(j.Record(keep, true, problem));
  for (int i = 0; i < 200; ++i) {
    CardIntent x = Intent("MZ" + std::to_string(i));
    ASSERT_TRUE(j.Record(x, false, problem)) << problem;
    x.state = WriteState::Done;
    ASSERT_TRUE(j.Record(x, false, problem));
  }
  EXPECT_LT(fs::file_size(j.path()), medsettle::kJournalCompactAt + 4 * 1024);
  const std::vector<CardIntent> open = Open(j);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].jzh, "KEEP");
  // One descriptor across the rewrites: the file the path names has what
  // was written after them.
  CardIntent later = Intent("LATER");
  ASSERT_TRUE(j.Record(later, false, problem));
  ASSERT_EQ(Open(Journal(j.path())).size(), 2u);
  later.state = WriteState::Done;
  ASSERT_TRUE(j.Record(later, false, problem));

  // Too many writes left open: the next is refused, saying what to do.
  for (size_t i = 1; i < medsettle::kJournalMaxOpen; ++i) {
    CardIntent x = Intent("OPEN" + std::to_string(i));
    ASSERT_TRUE(j.Record(x, false, problem)) << i;
  }
  CardIntent one = Intent("ONE");
  EXPECT_FALSE(j.Record(one, true, problem));
  EXPECT_NE(problem.find("medsettle pending"), std::string::npos) << problem;
}

// A write that ends with nothing else open empties the file: in the
// ordinary run of a counter the journal stays a few lines long.
TEST_F(JournalTest, EmptiedWhenTheLastOpenWriteIsDone) {
  Journal j(Journal::PathFor("/counter/a"));
  std::string problem;
  CardIntent a = Intent("MZ0001"), b = Intent("MZ0002");
  ASSERT_TRUE(j.Record(a, true, problem));
  ASSERT_TRUE(j.Record(b, true, problem));
  EXPECT_TRUE(j.OthersOpen(a.seq));
  b.state = WriteState::Done;
  ASSERT_TRUE(j.Record(b, false, problem));
  EXPECT_FALSE(j.OthersOpen(a.seq));
  ASSERT_TRUE(j.Empty());
  EXPECT_EQ(fs::file_size(j.path()), 0u);
  EXPECT_TRUE(Open(j).empty());
  CardIntent c = Intent("MZ0003");
  ASSERT_TRUE(j.Record(c, true, problem));
  EXPECT_EQ(Open(j).size(), 1u);
}

// A journal this account may read but not write (a read-only file system;
// root is not stopped by permissions): its open writes are read, a new one
// is refused, saying which file and why.
TEST_F(JournalTest, ReadButNotWrittenWhereReadOnly) {
  std::string problem;
  CardIntent a = Intent("MZ0001");
  ASSERT_TRUE(Journal(Journal::PathFor("/counter/a")).Record(a, true, problem)) << problem;
  const std::string state = dir + "/state";
  const pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(state.c_str(), state.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount(nullptr, state.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(3);  // no mount namespace here
    Journal j(Journal::PathFor("/counter/a"));
    std::vector<CardIntent> open;
    std::string said;
    if (!j.ReadOpen(open, said) || open.size() != 1 || open[0].jzh != "MZ0001") _exit(1);
    CardIntent b = Intent("MZ0002");
    if (j.Record(b, true, said) || said.find("Read-only file system") == std::string::npos ||
        said.find(j.path()) == std::string::npos ||
        said.find(medsettle::Utf8ToCp936("卡未被改动")) == std::string::npos)
      _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no mount namespace of its own";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: its open write not read; 2: the record not refused as it should be";
}

TEST_F(JournalTest, RefusedWhereItCannotBeKept) {
  // A file where the directory would be (refused even as root).
  fs::create_directories(dir + "/state");
  std::ofstream(dir + "/state/medsettle") << "x";
  Journal j(Journal::PathFor("/counter/a"));
  std::string problem;
  CardIntent x = Intent("MZ0001");
  EXPECT_FALSE(j.Record(x, true, problem));
  EXPECT_NE(problem.find("Not a directory"), std::string::npos) << problem;
  EXPECT_NE(problem.find(medsettle::Utf8ToCp936("卡未被改动")), std::string::npos);

  // Neither XDG_STATE_HOME nor HOME: no place for it.
  const char *home = std::getenv("HOME");
  const std::string savedHome = home ? home : "";
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  Journal nowhere(Journal::PathFor("/counter/a"));
  EXPECT_EQ(nowhere.path(), "");
  EXPECT_FALSE(nowhere.Record(x, true, problem));
  EXPECT_NE(problem.find("HOME"), std::string::npos);
  if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
