/*
 * Keeps a counter's card-write intents in an append-only text file, one checksummed line per step.
 * Record numbers a new intent, writes its line and, when asked, waits until it is on the disk;
 * later steps append lines with the same number. Readers parse the whole file into a map by
 * number, where a later line replaces an earlier one, and keep what is still open. The methods
 * share one descriptor, opened on first use and replaced when write access is needed or Compact
 * swaps the file. Empty and AppendLine go straight to that descriptor without building strings.
 */
#include "journal.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

#include "frame/text.h"

namespace medsettle {
namespace {

constexpr char kMagic[] = "medsettle-journal-1";

// A relative XDG_STATE_HOME is passed over in favour of HOME. With neither usable the result is
// empty; OfCounter then leaves the path empty, which ReadOpen takes as no intents and Record
// refuses.
std::string StateDir() {
  const char *xdg = std::getenv("XDG_STATE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/medsettle";
  const char *home = std::getenv("HOME");
  if (home && *home) return std::string(home) + "/.local/state/medsettle";
  return std::string();
}

std::string Unwritable(const std::string &path, int err) {
  return FormatRuntime(MEDSETTLE_CP936("写卡记录文件%s无法写入:%s;请检查该目录能否由本账户写入、"
                                       "磁盘是否已满。卡未被改动"),
                       path.c_str(), SystemReason(err).c_str());
}

// CRC-32 (IEEE, reflected): table k holds the step of a byte followed by k
// zero bytes, so that eight bytes take eight look-ups and no chain.
constexpr std::array<std::array<uint32_t, 256>, 8> kCrcTables = [] {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    t[0][n] = c;
  }
  // Each table pushes the one before it through one more zero byte.
  for (int k = 1; k < 8; ++k)
    for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
  return t;
}();

uint32_t Crc32(std::string_view s) {
  const auto &t = kCrcTables;
  uint32_t crc = 0xFFFFFFFFu;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
  size_t n = s.size();
  for (; n >= 8; p += 8, n -= 8) {
    // The bytes are joined by shifts, not by a cast, so the sum is the same on any byte order and
    // needs no alignment. The running crc only touches the first four of the eight bytes.
    const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    // p[0] has seven bytes after it in the block and so uses table 7; p[7] has none and uses table
    // 0.
    crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  // The remainder goes byte by byte: 13 bytes take one round above and five here.
  for (; n > 0; ++p, --n) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFFu];
  return ~crc;
}

constexpr char kHex[] = "0123456789ABCDEF";

void PutHex8(std::string &out, uint32_t v) {
  char h[8];
  // Filled from the right, so leading zeros stay: 0x1A gives 0000001A. ParseLine compares these
  // digits as text, which makes the fixed width and upper case part of the format.
  for (int i = 7; i >= 0; --i, v >>= 4) h[i] = kHex[v & 15u];
  out.append(h, 8);
}

template <typename N>
void PutNumber(std::string &out, N v) {
  // The longest 64-bit value takes 20 characters, sign included, so to_chars has room and its
  // error code needs no check.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

// Bytes outside printable ASCII, and the separators, as %XX.
void PutEscaped(std::string &out, const std::string &v) {
  size_t plain = 0;  // start of the run not yet appended
  for (size_t i = 0; i < v.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(v[i]);
    // Escaping blanks and line ends lets a space separate fields and a newline separate records
    // whatever a value holds. For example "a b%" becomes "a%20b%25", and CP936 bytes become plain
    // ASCII.
    if (c <= 0x20 || c >= 0x7F || c == '%' || c == '=') {
      out.append(v, plain, i - plain);
      const char e[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(e, 3);
      plain = i + 1;
    }
  }
  out.append(v, plain, v.size() - plain);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // One above the largest digit, which Unescape tests for with > 15.
  return 16;
}

bool Unescape(std::string_view v, std::string &out) {
  // Cleared first, so a field named twice keeps its last value instead of both joined.
  out.clear();
  for (size_t i = 0; i < v.size();) {
    const size_t escape = v.find('%', i);
    if (escape == std::string_view::npos) {
      out.append(v.substr(i));
      break;
    }
    out.append(v.substr(i, escape - i));
    // Two hex digits follow.
    if (escape + 2 >= v.size()) return false;
    const int hi = HexValue(v[escape + 1]), lo = HexValue(v[escape + 2]);
    if (hi > 15 || lo > 15) return false;
    out += static_cast<char>(hi * 16 + lo);
    i = escape + 3;
  }
  return true;
}

void PutState(std::string &line, const char *prefix, const CardState &s) {
  // Fields are found by name when read back, so their order here is free, but the names must match
  // those in LineFields::Named.
  const std::pair<const char *, long long> fields[] = {
      {"ye", s.grzhje},           {"yek", s.grzhjeKnown ? 1 : 0}, {"zycs", s.zycs},
      {"fp", s.totals.fpje},      {"tc", s.totals.tcljzfje},      {"gwy", s.totals.gwyljje},
      {"ts", s.totals.tsbzljje}};
  for (const auto &[name, value] : fields) {
    line += ' ';
    line += prefix;
    line += '.';
    line += name;
    line += '=';
    PutNumber(line, value);
  }
}

// Syncing a file does not secure its name. After a create or a rename the directory itself has to
// be synced, or a crash could lose the entry.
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
  // Failures here and in the loop above are ignored because most parents already exist; a real
  // obstacle shows when the last directory is made.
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
  // A directory owned by another account is refused even if it is writable, since its owner could
  // replace the journal.
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    problem = Unwritable(path, S_ISDIR(st.st_mode) ? EPERM : ENOTDIR);
    return false;
  }
  // An existing directory of mode 0755 has group and other bits 0055 and is narrowed to 0700.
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
    // An interrupted write is repeated, and a short one goes on from the bytes already taken.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so it is reported as a full disk, which also
      // keeps the loop from spinning.
      err = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The fields a line names, in one place each; a field the line does not
// name is empty (0), one it names twice has its last value.
struct LineFields {
  std::string seq, st, op, desk, jzbj, jzh, bxh, kh, text, amount, when, status, xid, rc;
  std::string state[2][7];  // b. and a.: ye, yek, zycs, fp, tc, gwy, ts
  std::string ignored;
  std::string &Named(std::string_view key) {
    static constexpr std::string_view kState[7] = {"ye", "yek", "zycs", "fp", "tc", "gwy", "ts"};
    // The prefix picks the row and the name the column: "b.ye" lands in state[0][0], "a.ts" in
    // state[1][6]. Unknown names go to ignored, so an additional field does not make a line
    // unreadable.
    if (key.size() > 2 && key[1] == '.' && (key[0] == 'b' || key[0] == 'a')) {
      for (int i = 0; i < 7; ++i)
        if (key.substr(2) == kState[i]) return state[key[0] == 'a'][i];
      return ignored;
    }
    const std::pair<std::string_view, std::string *> named[] = {
        {"seq", &seq},   {"st", &st},     {"op", &op},           {"desk", &desk}, {"jzbj", &jzbj},
        {"jzh", &jzh},   {"bxh", &bxh},   {"kh", &kh},           {"text", &text}, {"amount", &amount},
        {"when", &when}, {"xid", &xid},   {"status", &status},   {"rc", &rc}};
    for (const auto &[name, field] : named)
      if (key == name) return *field;
    return ignored;
  }
};

// The line's numbers as written: digits with an optional '-'; anything
// else reads as far as it goes, nothing at all as 0.
long long Number(const std::string &s) {
  long long v = 0;
  const char *begin = s.data(), *end = s.data() + s.size();
  // A value out of range fails here and strtoll then clamps it to the nearest limit.
  if (std::from_chars(begin, end, v).ec == std::errc{}) return v;
  return std::strtoll(s.c_str(), nullptr, 10);
}

// Accepts a line only if its magic, check sum, escapes, state letter and number all hold. The
// intent is built in y, so x is untouched when the answer is false.
bool ParseLine(std::string_view line, CardIntent &x) {
  // A space inside a value is written as %20, so this text can only be the real trailer.
  const size_t c = line.rfind(" crc=");
  const std::string_view magic(kMagic, sizeof kMagic - 1);
  if (c == std::string_view::npos || line.size() < sizeof kMagic || line.substr(0, magic.size()) != magic ||
      line[magic.size()] != ' ')
    return false;
  std::string crc;
  PutHex8(crc, Crc32(line.substr(0, c)));
  // The rest of the line must be exactly the eight digits; anything after them fails too.
  if (line.substr(c + 5) != crc) return false;
  LineFields f;
  // sizeof counts the terminating zero, which here stands for the space after the magic: 19
  // characters, so the first field starts at 20.
  size_t at = sizeof kMagic;
  while (at < c) {
    size_t end = line.find(' ', at);
    if (end == std::string_view::npos || end > c) end = c;
    const std::string_view item = line.substr(at, end - at);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos || !Unescape(item.substr(eq + 1), f.Named(item.substr(0, eq)))) return false;
    at = end + 1;
  }
  // Checked before the cast, so no letter outside the enum becomes a WriteState.
  if (f.st.size() != 1 || std::string_view("ACWYF").find(f.st[0]) == std::string_view::npos) return false;
  CardIntent y;
  y.seq = static_cast<uint64_t>(Number(f.seq));
  // 0 marks an intent not yet numbered, so no stored record may carry it.
  if (y.seq == 0) return false;
  y.state = static_cast<WriteState>(f.st[0]);
  y.call = f.op == "mod" ? CardCall::Mod : CardCall::Purchase;
  y.desk = std::move(f.desk);
  y.jzbj = std::move(f.jzbj);
  y.jzh = std::move(f.jzh);
  y.bxh = std::move(f.bxh);
  y.kh = std::move(f.kh);
  y.text = std::move(f.text);
  y.amount = std::move(f.amount);
  y.when = std::move(f.when);
  y.status = std::move(f.status);
  y.xid = static_cast<int32_t>(Number(f.xid));
  y.rc = static_cast<int32_t>(Number(f.rc));
  for (int k = 0; k < 2; ++k) {
    const std::string *n = f.state[k];
    CardState &s = k == 0 ? y.before : y.after;
    s.grzhje = Number(n[0]);
    s.grzhjeKnown = Number(n[1]) != 0;
    s.zycs = Number(n[2]);
    s.totals = {Number(n[3]), Number(n[4]), Number(n[5]), Number(n[6])};
  }
  x = std::move(y);
  return true;
}

// Every intent by its number, as its last good line left it.
void ParseAll(const std::string &text, std::map<uint64_t, CardIntent> &all) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) break;  // torn: never synced, never relied on
    CardIntent x;
    // With good lines A and C for number 3 and a damaged third, the map keeps C.
    if (ParseLine(std::string_view(text).substr(at, end - at), x)) all[x.seq] = std::move(x);
    at = end + 1;
  }
}

}  // namespace

std::string Journal::PathFor(const std::string &counterDir) { return OfCounter(counterDir).path_; }

Journal Journal::OfCounter(const std::string &counterDir) {
  std::string desk = DeskId(counterDir);
  const std::string dir = StateDir();
  std::string path = dir.empty() ? dir : dir + "/cardwrites-" + desk + ".journal";
  return Journal(std::move(path), std::move(desk));
}

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

// A descriptor opened for reading only is replaced once writing is asked for, and it stays in use
// if that fails. There is no O_CREAT: a missing file surfaces as ENOENT, which ReadAll takes as an
// empty journal and Record as the cue to create one.
bool Journal::Opened(bool write) const noexcept {
  if (fd_ >= 0 && (writable_ || !write)) return true;
  if (path_.empty()) {
    errno = ENOENT;
    return false;
  }
  int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CLOEXEC);
  const bool writable = fd >= 0;
  // A file this account may read but not write is still read (pending, the
  // day's report); a write to it is refused below as before.
  if (fd < 0 && !write && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  writable_ = writable;
  return true;
}

bool Journal::ReadAll(std::map<uint64_t, CardIntent> &all, size_t &size, std::string &problem) const {
  if (!Opened(false)) {
    // size is left as the caller set it, hence the callers' start value of 0.
    if (errno == ENOENT) return true;
    problem = Unwritable(path_, errno);
    return false;
  }
  std::string text;
  char buf[8192];
  // pread at the length gathered so far starts from the top on each call, whatever was written or
  // read through the shared descriptor before.
  for (ssize_t n; (n = pread(fd_, buf, sizeof buf, static_cast<off_t>(text.size()))) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      problem = Unwritable(path_, errno);
      return false;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  size = text.size();
  ParseAll(text, all);
  return true;
}

std::string JournalLine(const CardIntent &x) {
  std::string line;
  line.reserve(512);
  line += kMagic;
  line += " seq=";
  PutNumber(line, static_cast<unsigned long long>(x.seq));
  line += " st=";
  line += static_cast<char>(x.state);
  line += x.call == CardCall::Mod ? " op=mod" : " op=purchase";
  for (const auto &[k, v] : {std::pair<const char *, const std::string *>{"desk", &x.desk},
                             {"jzbj", &x.jzbj}, {"jzh", &x.jzh}, {"bxh", &x.bxh}, {"kh", &x.kh},
                             {"text", &x.text}, {"amount", &x.amount}, {"when", &x.when},
                             {"status", &x.status}}) {
    line += ' ';
    line += k;
    line += '=';
    PutEscaped(line, *v);
  }
  line += " xid=";
  PutNumber(line, x.xid);
  line += " rc=";
  PutNumber(line, x.rc);
  PutState(line, "b", x.before);
  PutState(line, "a", x.after);
  // The sum covers the line from the magic to the last field, without the trailer's leading space;
  // ParseLine cuts at the same point. The newline is left to the caller.
  const uint32_t crc = Crc32(line);
  line += " crc=";
  PutHex8(line, crc);
  return line;
}

bool ParseJournalLine(const std::string &line, CardIntent &x) { return ParseLine(line, x); }

bool Journal::ReadOpen(std::vector<CardIntent> &open, std::string &problem) const {
  open.clear();
  if (path_.empty()) return true;
  std::map<uint64_t, CardIntent> all;
  size_t size = 0;
  if (!ReadAll(all, size, problem)) return false;
  // The map is ordered by number, which gives oldest first.
  for (const auto &[seq, x] : all)
    if (IsOpen(x.state)) open.push_back(x);
  return true;
}

// Writes the open intents to a side file, syncs it and renames it over the journal. A crash at any
// step leaves either the old file or the complete new one under the journal's name.
bool Journal::Compact(const std::vector<CardIntent> &open, std::string &problem) {
  const std::string tmp = path_ + ".new";
  // O_APPEND matters because this descriptor becomes the journal's own and later records must go
  // to the end. O_TRUNC clears what an interrupted run may have left.
  const int out = ::open(tmp.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    problem = Unwritable(path_, errno);
    return false;
  }
  std::string text;
  for (const CardIntent &x : open) text += JournalLine(x) + "\n";
  int err = 0;
  // The comma expression saves errno before another call can change it.
  bool ok = WriteAll(out, text, err) && (fdatasync(out) == 0 || ((err = errno), false));
  if (ok && rename(tmp.c_str(), path_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    close(out);
    unlink(tmp.c_str());
    problem = Unwritable(path_, err);
    return false;
  }
  // The new file is the journal now: the old one's descriptor goes.
  if (fd_ >= 0) close(fd_);
  fd_ = out;
  writable_ = true;
  // The swap has already happened, so fd_ rightly stays on the new file even if this fails; Record
  // then gives up the new intent.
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
  if (!ReadAll(all, size, problem)) return true;
  for (const auto &[s, y] : all)
    if (s != seq && IsOpen(y.state)) return true;
  return false;
}

// After the cut an appended record lands at offset 0, and numbering starts again at 1 because
// ReadAll finds nothing.
bool Journal::Empty() const noexcept { return Opened(true) && ftruncate(fd_, 0) == 0; }

bool Journal::AppendLine(const std::string &line) const noexcept {
  int err = 0;
  return Opened(true) && WriteAll(fd_, line, err);
}

bool Journal::Record(CardIntent &x, bool synced, std::string &problem) {
  if (path_.empty()) {
    problem = MEDSETTLE_CP936("写卡记录文件的位置未知:请为本账户设置HOME(或XDG_STATE_HOME)。卡未被改动");
    return false;
  }
  // Only a new intent reads the file and meets the limits below. A later step keeps its number and
  // is appended directly, so a full journal does not stop an open write from being closed.
  if (x.seq == 0) {
    std::map<uint64_t, CardIntent> all;
    size_t size = 0;
    if (!ReadAll(all, size, problem)) return false;
    std::vector<CardIntent> open;
    uint64_t last = 0;
    for (const auto &[seq, y] : all) {
      // Keys ascend, so this ends as the highest number, closed intents included.
      last = seq;
      if (IsOpen(y.state)) open.push_back(y);
    }
    // With 31 open the new one becomes the thirty-second; with 32 it is refused.
    if (open.size() >= kJournalMaxOpen) {
      problem = FormatRuntime(MEDSETTLE_CP936("写卡记录文件%s中有%d次写卡未完成:请先运行medsettle pending"
                                              "逐一处理。卡未被改动"),
                              path_.c_str(), static_cast<int>(open.size()));
      return false;
    }
    // Done before the number is given, so a failed rewrite leaves seq at 0. last was taken from
    // the full file, so numbers go on rising even when Compact drops the closed intents.
    if (size > kJournalCompactAt && !Compact(open, problem)) return false;
    x.seq = last + 1;
  }
  // errno is read straight after Opened, before another call can overwrite it. Only a missing file
  // leads to creation; a refused one falls through to the error below.
  const bool created = !Opened(true) && errno == ENOENT;
  if (created) {
    // The first record: the directory made private to the account.
    if (!MakeDirectory(path_, problem)) return false;
    const int fd = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      if (fd_ >= 0) close(fd_);
      fd_ = fd;
      writable_ = true;
    }
  }
  if (fd_ < 0 || !writable_) {
    problem = Unwritable(path_, errno);
    return false;
  }
  int err = 0;
  // Line and newline go out together, because ParseAll ignores a last line without its newline.
  bool ok = WriteAll(fd_, JournalLine(x) + "\n", err);
  if (ok && synced && fdatasync(fd_) != 0) {
    ok = false;
    err = errno;
  }
  // Needed only for a file made in this call: fdatasync covers its contents, not its name in the
  // directory.
  if (ok && synced && created && !SyncDirectoryOf(path_)) {
    ok = false;
    err = errno;
  }
  if (!ok) problem = Unwritable(path_, err);
  return ok;
}

}  // namespace medsettle
