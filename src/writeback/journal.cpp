#include "journal.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "frame/text.h"

namespace medsettle {
namespace {

constexpr char kMagic[] = "medsettle-journal-1";

std::string StateDir() {
  const char *xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/medsettle";
  const char *home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/medsettle";
  return std::string();
}

std::string Reason(int err) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c ? strerror_l(err, c) : "error " + std::to_string(err);
}

std::string Unwritable(const std::string &path, int err) {
  return FormatRuntime(MEDSETTLE_CP936("写卡记录文件%s无法写入:%s;请检查该目录能否由本账户写入、"
                                       "磁盘是否已满。卡未被改动"),
                       path.c_str(), Reason(err).c_str());
}

uint32_t Crc32(const std::string &s) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : s) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Bytes outside printable ASCII, and the separators, as %XX.
std::string Escape(const std::string &v) {
  std::string out;
  for (unsigned char c : v) {
    if (c <= 0x20 || c >= 0x7F || c == '%' || c == '=') out += Format("%%%02X", c);
    else out += static_cast<char>(c);
  }
  return out;
}

bool Unescape(const std::string &v, std::string &out) {
  out.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '%') {
      out += v[i];
      continue;
    }
    if (i + 2 >= v.size()) return false;
    char *end = nullptr;
    const std::string hex = v.substr(i + 1, 2);
    const long c = std::strtol(hex.c_str(), &end, 16);
    if (hex.size() != 2 || *end) return false;
    out += static_cast<char>(c);
    i += 2;
  }
  return true;
}

void PutState(std::string &line, const char *prefix, const CardState &s) {
  line += Format(" %s.ye=%lld %s.yek=%d %s.zycs=%lld %s.fp=%lld %s.tc=%lld %s.gwy=%lld %s.ts=%lld", prefix,
                 static_cast<long long>(s.grzhje), prefix, s.grzhjeKnown ? 1 : 0, prefix,
                 static_cast<long long>(s.zycs), prefix, static_cast<long long>(s.totals.fpje), prefix,
                 static_cast<long long>(s.totals.tcljzfje), prefix, static_cast<long long>(s.totals.gwyljje), prefix,
                 static_cast<long long>(s.totals.tsbzljje));
}

bool SyncDirectoryOf(const std::string &path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

// The directory, private to this user (as the password's profile).
bool MakeDirectory(const std::string &path, std::string &problem) {
  const std::string dir = path.substr(0, path.rfind('/'));
  std::string parent = dir.substr(0, dir.rfind('/'));
  // Parents as the desktop would make them.
  for (size_t at = 1; (at = parent.find('/', at)) != std::string::npos; ++at)
    mkdir(parent.substr(0, at).c_str(), 0700);
  mkdir(parent.c_str(), 0700);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = Unwritable(path, errno);
    return false;
  }
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    problem = Unwritable(path, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    problem = Unwritable(path, S_ISDIR(st.st_mode) ? EPERM : ENOTDIR);
    return false;
  }
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    problem = Unwritable(path, errno);
    return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string &text, int &err) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Every intent by its number, as its last good line left it.
bool ReadAll(const std::string &path, std::map<uint64_t, CardIntent> &all, size_t &size, std::string &problem) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    problem = Unwritable(path, errno);
    return false;
  }
  std::string text;
  char buf[8192];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = Unwritable(path, errno);
      close(fd);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size = text.size();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // torn: never synced, never relied on
    CardIntent x;
    if (ParseJournalLine(text.substr(at, end - at), x)) all[x.seq] = x;
    at = end + 1;
  }
  return true;
}

}  // namespace

std::string Journal::PathFor(const std::string &counterDir) {
  const std::string dir = StateDir();
  return dir.empty() ? dir : dir + "/cardwrites-" + DeskId(counterDir) + ".journal";
}

std::string JournalLine(const CardIntent &x) {
  std::string line = Format("%s seq=%llu st=%c op=%s", kMagic, static_cast<unsigned long long>(x.seq),
                            static_cast<char>(x.state), x.call == CardCall::Mod ? "mod" : "purchase");
  for (const auto &[k, v] : {std::pair<const char *, const std::string *>{"desk", &x.desk},
                             {"jzbj", &x.jzbj}, {"jzh", &x.jzh}, {"bxh", &x.bxh}, {"kh", &x.kh},
                             {"text", &x.text}, {"amount", &x.amount}, {"when", &x.when},
                             {"status", &x.status}})
    line += std::string(" ") + k + "=" + Escape(*v);
  line += Format(" xid=%d rc=%d", x.xid, x.rc);
  PutState(line, "b", x.before);
  PutState(line, "a", x.after);
  return line + Format(" crc=%08X", Crc32(line));
}

bool ParseJournalLine(const std::string &line, CardIntent &x) {
  const size_t c = line.rfind(" crc=");
  if (c == std::string::npos || line.rfind(std::string(kMagic) + " ", 0) != 0) return false;
  if (line.substr(c + 5) != Format("%08X", Crc32(line.substr(0, c)))) return false;
  std::map<std::string, std::string> f;
  size_t at = sizeof kMagic;
  while (at < c) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos || end > c) end = c;
    const std::string item = line.substr(at, end - at);
    const size_t eq = item.find('=');
    std::string value;
    if (eq == std::string::npos || !Unescape(item.substr(eq + 1), value)) return false;
    f[item.substr(0, eq)] = value;
    at = end + 1;
  }
  auto n = [&](const char *k) { return static_cast<long long>(std::strtoll(f[k].c_str(), nullptr, 10)); };
  auto state = [&](const char *p, CardState &s) {
    const std::string q(p);
    s.grzhje = n((q + ".ye").c_str());
    s.grzhjeKnown = n((q + ".yek").c_str()) != 0;
    s.zycs = n((q + ".zycs").c_str());
    s.totals = {n((q + ".fp").c_str()), n((q + ".tc").c_str()), n((q + ".gwy").c_str()), n((q + ".ts").c_str())};
  };
  const std::string st = f["st"];
  if (st.size() != 1 || std::string("ACWYF").find(st[0]) == std::string::npos) return false;
  x.seq = static_cast<uint64_t>(n("seq"));
  x.state = static_cast<WriteState>(st[0]);
  x.call = f["op"] == "mod" ? CardCall::Mod : CardCall::Purchase;
  x.desk = f["desk"];
  x.jzbj = f["jzbj"];
  x.jzh = f["jzh"];
  x.bxh = f["bxh"];
  x.kh = f["kh"];
  x.text = f["text"];
  x.amount = f["amount"];
  x.when = f["when"];
  x.status = f["status"];
  x.xid = static_cast<int32_t>(n("xid"));
  x.rc = static_cast<int32_t>(n("rc"));
  state("b", x.before);
  state("a", x.after);
  return x.seq > 0;
}

bool Journal::ReadOpen(std::vector<CardIntent> &open, std::string &problem) const {
  open.clear();
  if (path_.empty()) return true;
  std::map<uint64_t, CardIntent> all;
  size_t size = 0;
  if (!ReadAll(path_, all, size, problem)) return false;
  for (const auto &[seq, x] : all)
    if (IsOpen(x.state)) open.push_back(x);
  return true;
}

bool Journal::Compact(const std::vector<CardIntent> &open, std::string &problem) {
  const std::string tmp = path_ + ".new";
  const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    problem = Unwritable(path_, errno);
    return false;
  }
  std::string text;
  for (const CardIntent &x : open) text += JournalLine(x) + "\n";
  int err = 0;
  bool ok = WriteAll(out, text, err) && (fdatasync(out) == 0 || ((err = errno), false));
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && rename(tmp.c_str(), path_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    problem = Unwritable(path_, err);
    return false;
  }
  if (!SyncDirectoryOf(path_)) {
    problem = Unwritable(path_, errno);
    return false;
  }
  return true;
}

bool Journal::OthersOpen(uint64_t seq) const {
  std::map<uint64_t, CardIntent> all;
  size_t size = 0;
  std::string problem;
  if (!ReadAll(path_, all, size, problem)) return true;
  for (const auto &[s, y] : all)
    if (s != seq && IsOpen(y.state)) return true;
  return false;
}

bool Journal::Empty() const noexcept {
  if (path_.empty()) return false;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ftruncate(fd, 0) == 0;
  return close(fd) == 0 && ok;
}

bool Journal::AppendLine(const std::string &line) const noexcept {
  if (path_.empty()) return false;
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  int err = 0;
  const bool ok = WriteAll(fd, line, err);
  return close(fd) == 0 && ok;
}

bool Journal::Record(CardIntent &x, bool synced, std::string &problem) {
  if (path_.empty()) {
    problem = MEDSETTLE_CP936("写卡记录文件的位置未知:请为本账户设置HOME(或XDG_STATE_HOME)。卡未被改动");
    return false;
  }
  if (x.seq == 0) {
    std::map<uint64_t, CardIntent> all;
    size_t size = 0;
    if (!ReadAll(path_, all, size, problem)) return false;
    std::vector<CardIntent> open;
    uint64_t last = 0;
    for (const auto &[seq, y] : all) {
      last = seq;
      if (IsOpen(y.state)) open.push_back(y);
    }
    if (open.size() >= kJournalMaxOpen) {
      problem = FormatRuntime(MEDSETTLE_CP936("写卡记录文件%s中有%d次写卡未完成:请先运行medsettle pending"
                                              "逐一处理。卡未被改动"),
                              path_.c_str(), static_cast<int>(open.size()));
      return false;
    }
    if (size > kJournalCompactAt && !Compact(open, problem)) return false;
    x.seq = last + 1;
  }
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  const bool created = fd < 0 && errno == ENOENT;
  if (created) {
    // The first record: the directory made private to the account.
    if (!MakeDirectory(path_, problem)) return false;
    fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    problem = Unwritable(path_, errno);
    return false;
  }
  int err = 0;
  bool ok = WriteAll(fd, JournalLine(x) + "\n", err);
  if (ok && synced && fdatasync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && synced && created && !SyncDirectoryOf(path_)) {
    ok = false;
    err = errno;
  }
  if (!ok) problem = Unwritable(path_, err);
  return ok;
}

}  // namespace medsettle
