// The daily log: its file name, its line format, and that a line it cannot
// write is reported, never passed over in silence.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desk.h"
#include "exports/boundary.h"
#include "frame/context.h"
#include "frame/daily_log.h"
#include "frame/text.h"
#include "medsettle.h"

namespace fs = std::filesystem;

namespace {

// Whether the line was written (or can be), its message shown as an export
// shows it.
bool Written(medsettle::Outcome outcome) { return medsettle::Deliver(std::move(outcome)) == MEDSETTLE_OK; }

}  // namespace

TEST(DailyLogTest, NameHasNoZeroPadding) {
  struct Case {
    int year, month, day;
    const char *name;
  } cases[] = {{2002, 10, 2, "hosp_2002102.log"},
               {2003, 3, 5, "hosp_200335.log"},
               {2004, 1, 11, "hosp_2004111.log"},
               {2004, 11, 1, "hosp_2004111.log"}};  // they share a file
  for (const Case &c : cases) {
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month - 1;
    t.tm_mday = c.day;
    EXPECT_EQ(medsettle::DailyLogName(t), c.name);
  }
}

TEST(DailyLogTest, AppendsStampedLinesCutAt500Bytes) {
  fs::path dir = fs::temp_directory_path() / ("medsettle-log-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  // The first synced, creating the file (and syncing its directory).
  EXPECT_TRUE(Written(medsettle::WriteDailyLog(std::string(600, 'a'), true)));
  EXPECT_TRUE(Written(medsettle::WriteDailyLog("second")));
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ifstream in(dir / medsettle::DailyLogName(local));
  std::string first, second, third;
  ASSERT_TRUE(std::getline(in, first));
  ASSERT_TRUE(std::getline(in, second));
  EXPECT_FALSE(std::getline(in, third));
  // "YYYY-MM-DD HH:MM:SS" and three spaces before the text.
  ASSERT_EQ(first.size(), 19u + 3u + 500u);
  EXPECT_EQ(first[4], '-');
  EXPECT_EQ(first[13], ':');
  EXPECT_EQ(first.substr(19, 3), "   ");
  EXPECT_EQ(first.substr(22), std::string(500, 'a'));
  EXPECT_EQ(second.substr(22), "second");

  // A directory that is gone: the line is lost, nothing is created.
  std::vector<std::string> shown;
  medsettle_set_message_handler(testenv::CaptureMessage, &shown);
  fs::remove_all(dir);
  EXPECT_FALSE(Written(medsettle::WriteDailyLog("lost")));
  EXPECT_FALSE(Written(medsettle::WriteDailyLog("lost", true)));
  EXPECT_FALSE(Written(medsettle::CheckDailyLogWritable()));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(shown.size(), 3u);
  medsettle_set_message_handler(nullptr, nullptr);
  fs::current_path(old);
}

// Every way the line can be lost says so, stored, naming the file and the
// system's reason; the check at connection finds the same faults without
// writing a line.
TEST(DailyLogTest, FailuresAreReportedWithFileAndReason) {
  fs::path dir = fs::temp_directory_path() / ("medsettle-logfail-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path old = fs::current_path();
  fs::current_path(dir);
  std::vector<std::string> shown;
  medsettle_set_message_handler(testenv::CaptureMessage, &shown);
  const std::string path = medsettle::DailyLogPath();
  EXPECT_EQ(path, (dir / fs::path(path).filename()).string());

  EXPECT_TRUE(Written(medsettle::CheckDailyLogWritable()));
  EXPECT_FALSE(fs::exists(path));  // the check writes nothing
  EXPECT_TRUE(shown.empty());

  const struct {
    const char *what;
    const char *reason;
    void (*make)(const std::string &path);
  } cases[] = {
      {"the name taken by a directory", "Is a directory",
       [](const std::string &p) { fs::create_directory(p); }},
      {"a full disk", "No space left on device",
       [](const std::string &p) { fs::create_symlink("/dev/full", p); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path);
    c.make(path);
    const std::string expected = medsettle::Utf8ToCp936("日志文件") + path +
                                 medsettle::Utf8ToCp936("无法写入:") + c.reason +
                                 medsettle::Utf8ToCp936(";请检查该目录能否由本账户写入、磁盘是否已满");
    for (bool synced : {false, true}) {
      shown.clear();
      medsettle::Context().lastMessage.clear();
      EXPECT_FALSE(Written(medsettle::WriteDailyLog("record", synced)));
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], expected);
      EXPECT_EQ(medsettle::Context().lastMessage, expected);
    }
    if (std::string(c.reason) == "Is a directory") {
      shown.clear();
      EXPECT_FALSE(Written(medsettle::CheckDailyLogWritable()));
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0], expected);
    }
  }
  medsettle_set_message_handler(nullptr, nullptr);
  fs::current_path(old);
  fs::remove_all(dir);
}
