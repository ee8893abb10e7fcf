#include "daily_log.h"

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "datetime.h"
#include "text.h"

namespace medsettle {
namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string InCurrentDirectory(const std::string &name) {
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof buf)) return name;
  return std::string(buf) + "/" + name;
}

Outcome Report(const std::string &name, int err) {
  return Outcome::Stored(Status::kRefused,
                         FormatRuntime(MEDSETTLE_CP936("日志文件%s无法写入:%s;"
                                                       "请检查该目录能否由本账户写入、磁盘是否已满"),
                                       InCurrentDirectory(name).c_str(), SystemReason(err).c_str()));
}

}  // namespace

std::string DailyLogName(const std::tm &local) {
  return Format("%s%d%d%d%s", "hosp_", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, ".log");
}

std::string DailyLogPath() { return InCurrentDirectory(DailyLogName(LocalNow())); }

Outcome WriteDailyLog(const std::string &text, bool synced) {
  const std::tm local = LocalNow();
  const std::string line = Format("%s   %.500s\n", DateTimeText(local).c_str(), text.c_str());
  const std::string name = DailyLogName(local);
  // One write on an O_APPEND descriptor keeps lines whole when two counters
  // share the directory.
  int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) fd = open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Report(name, errno);
  ssize_t n = write(fd, line.data(), line.size());
  int err = n < 0 ? errno : ENOSPC;  // a short write is a full disk or quota
  if (n == static_cast<ssize_t>(line.size()) && synced && fdatasync(fd) != 0) {
    n = -1;
    err = errno;
  }
  if (close(fd) != 0 && n == static_cast<ssize_t>(line.size())) return Report(name, errno);
  if (n != static_cast<ssize_t>(line.size())) return Report(name, err);
  if (synced && created) {
    // A new file's name is only durable once its directory is.
    int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return Report(name, errno);
    const bool ok = fsync(dir) == 0;
    err = errno;
    close(dir);
    if (!ok) return Report(name, err);
  }
  return Status::kOk;
}

bool DailyLogHas(const std::string &mark, const std::string &when) {
  std::tm day = LocalNow();
  std::vector<std::string> names{DailyLogName(day)};
  if (when.size() >= 10) {
    std::tm then{};
    then.tm_year = std::atoi(when.substr(0, 4).c_str()) - 1900;
    then.tm_mon = std::atoi(when.substr(5, 2).c_str()) - 1;
    then.tm_mday = std::atoi(when.substr(8, 2).c_str());
    if (DailyLogName(then) != names[0]) names.push_back(DailyLogName(then));
  }
  for (const std::string &name : names) {
    std::ifstream in(name, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      // The text begins after the time stamp and its three spaces.
      if (line.size() > 22 && line.find(mark, 22) != std::string::npos) return true;
    }
  }
  return false;
}

Outcome CheckDailyLogWritable() {
  const std::string name = DailyLogName(LocalNow());
  int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return Status::kOk;
  }
  if (errno != ENOENT) return Report(name, errno);
  // Not there yet: the first line creates it, so the directory must take a
  // new file. An unnamed one tries that for real (read-only mounts, a
  // directory removed under us) and leaves nothing behind.
  fd = open(".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    return Status::kOk;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR) return Report(name, errno);
  if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) return Report(name, errno);
  return Status::kOk;
}

}  // namespace medsettle
