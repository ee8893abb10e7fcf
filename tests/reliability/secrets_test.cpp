// The cached password stays the user's own, and no password, key or connect
// string with a password reaches a message, the daily log or lastMessage,
// whichever way an export fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "counter.h"
#include "frame/daily_log.h"
#include "frame/password_cache.h"
#include "medsettle.h"

using testenv::Backend;
using testenv::Counter;
namespace fs = std::filesystem;

namespace {

// Two fixtures share this file. The first calls the password cache functions directly on a real
// profile file, changes its mode, owner or link, and checks what can be read or written
// afterwards. The second drives the exports through a chain of failures and collects their texts
// in one vector: Capture adds each message and caption, Note the last message after a step, Log
// the log files at the end. Only then is the whole collection searched, so a new failure step
// needs its own Note but no checks of its own.
void Capture(const char *text, const char *caption, void *user) {
  auto *all = static_cast<std::vector<std::string> *>(user);
  all->push_back(text ? text : "");
  all->push_back(caption ? caption : "");
}

class PasswordCacheTest : public testing::Test {
 protected:
  void SetUp() override { desk = std::make_unique<testenv::Desk>(Backend::SQLite, false); }
  // WrittenAtomicallyAndPrivately relies on this being the same file as
  // config/medsettle/profile.ini under the desk.
  std::string Path() const { return medsettle::GeneralProfilePath(); }
  std::unique_ptr<testenv::Desk> desk;
};

TEST_F(PasswordCacheTest, OnlyAFilePrivateToTheUserIsRead) {
  ASSERT_TRUE(medsettle::WriteCachedPassword("pw-1"));
  // Each group and other bit is tried alone, so even execute by itself (0610, 0601) must give an
  // empty password. 0400 shows that the owner's write bit is not required.
  struct Case {
    mode_t mode;
    const char *read;
  } cases[] = {{0600, "pw-1"}, {0400, "pw-1"}, {0640, ""}, {0604, ""}, {0620, ""},
               {0602, ""},     {0610, ""},     {0601, ""}, {0660, ""}, {0644, ""}};
  for (const Case &c : cases) {
    // The mode is printed in decimal: a failure at 0640 is traced as 416.
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(Path().c_str(), c.mode), 0);
    EXPECT_EQ(medsettle::ReadCachedPassword(), c.read);
  }
}

TEST_F(PasswordCacheTest, AnotherUsersFileOrDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ASSERT_TRUE(medsettle::WriteCachedPassword("pw-1"));
  // Only the owner changes, and root could open the file anyway, so the empty result has to come
  // from an ownership check.
  ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(medsettle::ReadCachedPassword(), "");
  // A directory someone else owns is not written into.
  const std::string dir = fs::path(Path()).parent_path().string();
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(medsettle::WriteCachedPassword("pw-2"));
}

TEST_F(PasswordCacheTest, WrittenAtomicallyAndPrivately) {
  const std::string dir = fs::path(Path()).parent_path().string();
  fs::create_directories(dir);
  // Directory and file start out looser than allowed, so the 0700 and 0600 expected below prove
  // that the write tightens them. The explicit chmod makes the start independent of the umask.
  chmod(dir.c_str(), 0755);
  // Another section and a key after DLLPWD surround the old value, so the exact comparison below
  // shows that only this value changes and the order is kept.
  desk->WriteFile("config/medsettle/profile.ini", "[other]\nkey=kept\n[DLL]\nDLLPWD=old\nx=y\n");
  chmod(Path().c_str(), 0644);
  struct stat before {};
  ASSERT_EQ(stat(Path().c_str(), &before), 0);

  ASSERT_TRUE(medsettle::WriteCachedPassword("new-pw"));
  struct stat after {};
  ASSERT_EQ(stat(Path().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file renamed into place
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  struct stat d {};
  ASSERT_EQ(stat(dir.c_str(), &d), 0);
  EXPECT_EQ(d.st_mode & 0777, 0700u);
  EXPECT_EQ(desk->ReadFile("config/medsettle/profile.ini"), "[other]\nkey=kept\n[DLL]\nDLLPWD=new-pw\nx=y\n");
  for (const auto &entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename(), "profile.ini") << "left behind";

  // A text that would break the file is refused and changes nothing.
  EXPECT_FALSE(medsettle::WriteCachedPassword("a\nDLLPWD=b"));
  EXPECT_EQ(medsettle::ReadCachedPassword(), "new-pw");
}

TEST_F(PasswordCacheTest, ALinkIsReplacedNotFollowed) {
  ASSERT_TRUE(medsettle::WriteCachedPassword("pw-1"));
  desk->WriteFile("elsewhere.ini", "[DLL]\nDLLPWD=theirs\n");
  // create_symlink fails on an existing path, so the real file has to go first.
  fs::remove(Path());
  fs::create_symlink(desk->dir() + "/elsewhere.ini", Path());
  ASSERT_TRUE(medsettle::WriteCachedPassword("pw-2"));
  EXPECT_FALSE(fs::is_symlink(Path()));
  EXPECT_EQ(desk->ReadFile("elsewhere.ini"), "[DLL]\nDLLPWD=theirs\n");
  EXPECT_EQ(medsettle::ReadCachedPassword(), "pw-2");
}

// The secrets of this test, each recognisable wherever it turns up.
constexpr char kCachedWrong[] = "Cached-Secret-7Q";
constexpr char kTypedWrong[] = "Typed-Secret-9Z";
constexpr char kOtherKey[] = "2718281828459045";

struct Login {
  const char *answer;
};
// snprintf cuts the answer to size - 1 characters and terminates it, so a longer answer cannot
// overrun the caller's buffer.
int AnswerLogin(const char *, const char *, char *password, int size, void *user) {
  snprintf(password, static_cast<size_t>(size), "%s", static_cast<Login *>(user)->answer);
  return 1;
}

class SecretsTest : public testing::Test {
 protected:
  void SetUp() override {
    counter = std::make_unique<Counter>(Backend::PostgreSQL);
    medsettle_set_message_handler(Capture, &seen);
    counter->NewCard("1001", "330100001", {{"balance", "100.00"}});
  }
  // This also runs after a failed ASSERT has left the test early, when a fault may still be set
  // and a connection open. The handler holds the address of seen, which is destroyed before
  // counter, so it is removed here while both still exist.
  void TearDown() override {
    disconnect_server();
    medsettle_set_message_handler(nullptr, nullptr);
    medsettle_set_login_handler(nullptr, nullptr);
    unsetenv("MEDSETTLE_COMM_FAULTS");
    counter.reset();
  }
  void Note() { seen.push_back(medsettle_last_message()); }
  std::string Log() {
    std::string all;
    // The iterator does not descend and the prefix must stand at position 0, so the profile under
    // config, which rightly holds the password, is not searched.
    for (const auto &entry : fs::directory_iterator(counter->desk().dir()))
      if (entry.path().filename().string().rfind("hosp_", 0) == 0) all += counter->desk().ReadFile(entry.path().filename());
    return all;
  }
  int Read() {
    char out[10][65] = {};
    return ic_read(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9]);
  }

  std::unique_ptr<Counter> counter;
  std::vector<std::string> seen;
};

TEST_F(SecretsTest, NoFailureShowsAPasswordOrKey) {
  testenv::Desk &desk = counter->desk();
  // A refused cached password, then a refused typed one.
  desk.CachePassword(kCachedWrong);
  EXPECT_EQ(connect_server(), -200);
  Note();
  Login typed{kTypedWrong};
  medsettle_set_login_handler(AnswerLogin, &typed);
  EXPECT_NE(connect_server(), 1);
  Note();
  medsettle_set_login_handler(nullptr, nullptr);
  // An unknown data source with a password at hand.
  EXPECT_NE(counter->Connect({{"DSN", "no_such_dsn_here"}}), 1);
  Note();

  // Connected with a key that verifies nothing: every code fails.
  desk.CacheRightPassword();
  // The right password is cached first, so this connection succeeds and the failure moves on to
  // the card read, which returns -300.
  ASSERT_EQ(counter->Connect({{"deskey", kOtherKey}}), 1);
  EXPECT_EQ(Read(), -300);
  Note();
  ASSERT_EQ(counter->Connect(), 1);
  ASSERT_EQ(Read(), 1);
  ASSERT_EQ(in_jzxx("10", "MZ1", "2026-12-22 09:00:00", "ORG1", "330100001", "ks", "", "", "op"), 1);
  // Refused statements: a second registration, an item of no visit.
  EXPECT_EQ(in_jzxx("10", "MZ1", "2026-12-22 09:00:00", "ORG1", "330100001", "ks", "", "", "op"), -200);
  Note();
  EXPECT_EQ(in_jzmx("10", 1, "NOVISIT", "2026-12-22", "D1", "x", "", "", "1", "0", "1", "0", "d", "o", 1), -400);
  Note();
  commit_hos(0);
  // A new visit number keeps the payment steps independent of the failed MZ1 calls.
  ASSERT_EQ(in_jzxx("10", "MZ2", "2026-12-22 09:00:00", "ORG1", "330100001", "ks", "", "", "op"), 1);
  ASSERT_EQ(in_jzmx("10", 1, "MZ2", "2026-12-22 09:10:00", "D1", "x", "", "", "30", "0", "1", "0", "d", "o", 1), 1);
  char o[8][32];
  ASSERT_EQ(mz_compute(testenv::kHospital, "MZ2", "330100001", "100", o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]),
            1);
  // Card failures: the reader refuses the payment, then finds no card.
  setenv("MEDSETTLE_COMM_FAULTS", "Purchase=-5", 1);
  EXPECT_EQ(ic_write("H1", "H2", "MZ2", "330100001", o[1], "0", "2026-12-22 09:30:15", "10"), -5);
  Note();
  // Setting the variable again replaces the Purchase fault, so just one fault is active at a time.
  setenv("MEDSETTLE_COMM_FAULTS", "GetNew=-1", 1);
  EXPECT_EQ(Read(), -1);
  Note();
  unsetenv("MEDSETTLE_COMM_FAULTS");
  // The same arguments that returned -5 now succeed, which shows the injected fault was the cause.
  EXPECT_EQ(ic_write("H1", "H2", "MZ2", "330100001", o[1], "0", "2026-12-22 09:30:15", "10"), 1);
  Note();
  EXPECT_EQ(mz_ty(testenv::kHospital, "", "999", "MZ2", "30", o[1]), -1);
  Note();
  disconnect_server();

  // Without texts the searches below would pass having checked nothing.
  ASSERT_FALSE(seen.empty());
  const std::string log = Log();
  EXPECT_FALSE(log.empty());  // the card write was logged
  std::vector<std::string> texts = seen;
  texts.push_back(log);
  for (const std::string &text : texts) {
    for (const char *secret : {kCachedWrong, kTypedWrong, testenv::kPgPassword, testenv::kTestKey, kOtherKey})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in: " << text;
    // The key name alone is enough to fail, so a masked value such as PWD=*** counts too.
    EXPECT_EQ(text.find("PWD="), std::string::npos) << text;
    EXPECT_EQ(text.find("pwd="), std::string::npos) << text;
  }
}

}  // namespace
