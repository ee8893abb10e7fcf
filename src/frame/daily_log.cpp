#include "daily_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "text.h"

namespace medsettle {

std::string DailyLogName(const std::tm &local) {
  return Format("%s%d%d%d%s", "hosp_", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, ".log");
}

void WriteDailyLog(const std::string &text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = Format("%s   %.500s\n", stamp, text.c_str());
  // One write on an O_APPEND descriptor keeps lines whole when two counters
  // share the directory.
  int fd = open(DailyLogName(local).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

}  // namespace medsettle
