// The daily log: its file name, its line format, and that it never fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frame/daily_log.h"

namespace fs = std::filesystem;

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
  medsettle::WriteDailyLog(std::string(600, 'a'));
  medsettle::WriteDailyLog("second");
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

  // A directory that is gone: the line is passed over, nothing fails.
  fs::remove_all(dir);
  medsettle::WriteDailyLog("lost");
  EXPECT_FALSE(fs::exists(dir));
  fs::current_path(old);
}
