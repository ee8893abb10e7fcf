#include "cardfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <strings.h>

namespace comm {

namespace {

// Reads errno, so it has to run before any other call that may change it.
std::string Errno(const std::string &what, const std::string &path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool AllDigits(const std::string &s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A whole decimal number of the layout and state files (no sign, no spaces).
bool ParseCount(const std::string &s, long long *out) {
  // Fifteen digits always fit a long long, so strtoll cannot overflow.
  if (!AllDigits(s) || s.size() > 15) return false;
  *out = std::strtoll(s.c_str(), nullptr, 10);
  return true;
}

// Keeps empty parts, so the callers' column counts are exact: "a,,b" gives three parts and an
// empty text gives one empty part.
std::vector<std::string> Split(const std::string &s, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

std::string Trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Lines without their line end ("\r\n" tolerated for files edited elsewhere).
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  // A final line end does not produce an extra empty line.
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Neither ',' nor '=' can occur in a name, so a name cannot break the field= line FormatCard
// writes.
bool ValidFieldName(const std::string &name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!(c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}

}  // namespace

const Layout &DemoLayout() {
  // Contiguous from position 0; 210 of the 327 characters. The reserved
  // fields (by*) are cut by medsettle and not used; jysj holds the time of
  // the last purchase.
  static const Layout layout = [] {
    static const struct {
      const char *name;
      int length;
    } rows[] = {
        {"xm", 16},     {"bxh", 20},  {"xb", 1},     {"csny", 8},   {"mz", 2},
        {"cbxz", 2},    {"by06", 4},  {"jzny", 6},   {"by08", 2},   {"jgbm", 16},
        {"sfzh", 19},   {"by11", 2},  {"ryxz", 2},   {"by13", 2},   {"by14", 2},
        {"cbny", 4},    {"cbsj", 6},  {"tsbzlj", 8}, {"dwmc", 40},  {"gwylj", 8},
        {"zycs", 2},    {"tclj", 8},  {"fplj", 8},   {"jysj", 14},  {"grzhye", 8},
    };
    Layout l;
    // The running sum is the next start: xm gets 0, bxh 16, xb 36, csny 37.
    int at = 0;
    for (const auto &r : rows) {
      l.push_back({r.name, at, r.length});
      at += r.length;
    }
    return l;
  }();
  return layout;
}

bool ValidateLayout(const Layout &layout, std::string *error) {
  if (layout.size() > kMaxFields) {
    *error = "more than " + std::to_string(kMaxFields) + " fields";
    return false;
  }
  for (size_t i = 0; i < layout.size(); ++i) {
    const Field &f = layout[i];
    if (!ValidFieldName(f.name)) {
      *error = "field " + std::to_string(i) + ": bad name '" + f.name + "'";
      return false;
    }
    // The end may touch the limit: with 327 characters, start 320 and length 7 pass, length 8 does
    // not. Zero length is accepted, and overlaps or gaps between fields are not looked at.
    if (f.start < 0 || f.length < 0 || f.length > kMaxFieldLength ||
        f.start + f.length > static_cast<int>(kMaxCardData)) {
      *error = "field " + std::to_string(i) + " (" + f.name + "): start " +
               std::to_string(f.start) + " length " + std::to_string(f.length) +
               " outside the card";
      return false;
    }
    // FindField ignores case and returns the first match, so a second field of the same name could
    // never be found by name.
    for (size_t j = 0; j < i; ++j)
      if (!strcasecmp(layout[j].name.c_str(), f.name.c_str())) {
        *error = "field name '" + f.name + "' used twice";
        return false;
      }
  }
  return true;
}

bool ParseLayoutCsv(const std::string &text, Layout *layout, std::string *error) {
  struct Row {
    long long xh;
    Field field;
  };
  std::vector<Row> rows;
  int number = 0;
  for (const std::string &raw : Lines(text)) {
    ++number;
    std::string line = Trim(raw);
    if (line.empty()) continue;
    std::vector<std::string> cols = Split(line, ',');
    for (std::string &c : cols) c = Trim(c);
    // Only the very first line of the text can be a header. After a leading blank line a header
    // counts as a bad row, because number includes blank lines.
    if (rows.empty() && number == 1 && !cols.empty() && !AllDigits(cols[0])) continue;  // header
    long long xh, start, length;
    // The column count is tested first, which makes the indexes after it valid; the upper bounds
    // make the casts to int below lossless.
    if (cols.size() != 4 || !ParseCount(cols[0], &xh) || !ParseCount(cols[2], &start) ||
        !ParseCount(cols[3], &length) || start > static_cast<long long>(kMaxCardData) || length > kMaxFieldLength) {
      *error = "line " + std::to_string(number) + ": expected xh,zdmc,qswz,cd";
      return false;
    }
    rows.push_back({xh, {cols[1], static_cast<int>(start), static_cast<int>(length)}});
  }
  // Rows count in ascending xh, as medsettle orders them.
  for (size_t i = 1; i < rows.size(); ++i)
    for (size_t j = i; j > 0 && rows[j - 1].xh > rows[j].xh; --j) std::swap(rows[j - 1], rows[j]);
  Layout out;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The rows are sorted by now, so equal xh values are neighbours and one comparison per row
    // finds them.
    if (i > 0 && rows[i].xh == rows[i - 1].xh) {
      *error = "xh " + std::to_string(rows[i].xh) + " used twice";
      return false;
    }
    out.push_back(rows[i].field);
  }
  if (!ValidateLayout(out, error)) return false;
  *layout = std::move(out);
  return true;
}

int FindField(const Layout &layout, const std::string &name) {
  for (size_t i = 0; i < layout.size(); ++i)
    if (!strcasecmp(layout[i].name.c_str(), name.c_str())) return static_cast<int>(i);
  return -1;
}

// A field that runs past the end of the data comes back shortened: with 10 characters of data,
// start 8 and length 4 give 2 characters.
std::string Card::Cut(size_t index) const {
  if (index >= layout.size()) return "";
  const Field &f = layout[index];
  size_t start = f.start < 0 ? 0 : static_cast<size_t>(f.start);
  size_t length = f.length < 0 ? 0 : static_cast<size_t>(f.length);
  // substr throws when the start lies beyond the end, so short data is caught here.
  if (start >= data.size()) return "";
  return data.substr(start, length);
}

// Every refusal comes before the first change to data, so a false result leaves the card text
// untouched.
bool Card::Put(size_t index, const std::string &text) {
  if (index >= layout.size()) return false;
  const Field &f = layout[index];
  if (text.size() > static_cast<size_t>(f.length)) return false;
  size_t end = static_cast<size_t>(f.start + f.length);
  if (end > kMaxCardData) return false;
  // Padding to the full length wipes what is left of a longer old value.
  std::string padded = text + std::string(f.length - text.size(), ' ');
  // Makes sure the whole range exists before replace. With 5 characters of data and a field at 8
  // of length 4, the text grows to 12 and positions 5 to 7 become spaces.
  if (data.size() < end) data.resize(end, ' ');
  data.replace(f.start, f.length, padded);
  return true;
}

bool Card::PutNumber(size_t index, long long value) {
  if (index >= layout.size()) return false;
  char text[32];
  // The field length is a minimum width that includes the sign: in 8 characters 15 becomes
  // 00000015 and -15 becomes -0000015. A longer number is not cut, so 12345 for a field of 4 stays
  // at five characters and Put refuses it.
  std::snprintf(text, sizeof text, "%0*lld", layout[index].length, value);
  return Put(index, text) && std::strlen(text) == static_cast<size_t>(layout[index].length);
}

// Spaces are refused because the server file separates its columns by them. The unsigned type
// matters: as signed values, bytes from 0x80 up would compare below the space and be rejected.
bool ValidCardNumber(const std::string &number) {
  if (number.empty() || number.size() > kMaxCardNumber) return false;
  for (unsigned char c : number)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

// Unlike in a card number, spaces and an empty text are accepted. A line break would end the data=
// line early, and it falls under the control characters refused here.
bool ValidCardData(const std::string &data) {
  if (data.size() > kMaxCardData) return false;
  for (unsigned char c : data)
    if (c < ' ' || c == 0x7f) return false;
  return true;
}

std::string CardPath() {
  const char *p = std::getenv("MEDSETTLE_CARD");
  return p && *p ? p : "card.dat";
}

std::string ServerPath(const std::string &card_path) { return card_path + ".server"; }

// Fields are written in layout order and ParseCard appends them in file order, so a field keeps
// its index over a save and a load.
std::string FormatCard(const Card &card) {
  std::string out = "# medsettle emulated IC card; change it with `medsettle card set`\n";
  out += "kh=" + card.number + "\n";
  out += "data=" + card.data + "\n";
  for (const Field &f : card.layout)
    out += "field=" + f.name + "," + std::to_string(f.start) + "," + std::to_string(f.length) + "\n";
  return out;
}

bool ParseCard(const std::string &text, Card *card, std::string *error) {
  Card c;
  bool have_number = false, have_data = false;
  int number = 0;
  for (const std::string &line : Lines(text)) {
    ++number;
    std::string where = "line " + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    // Only the first '=' separates, so the card data may contain more of them.
    size_t eq = line.find('=');
    std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    // Testing have_number here sends a second kh line to the last branch, which reports it as
    // repeated; data works the same way.
    if (key == "kh" && !have_number) {
      if (!ValidCardNumber(value)) {
        *error = where + "card number must be 1 to 19 characters without spaces";
        return false;
      }
      c.number = value;
      have_number = true;
    } else if (key == "data" && !have_data) {
      // Verbatim: trailing spaces are part of the card.
      if (!ValidCardData(value)) {
        *error = where + "card data must be at most 327 characters without control characters";
        return false;
      }
      c.data = value;
      have_data = true;
    } else if (key == "field") {
      // The columns are not trimmed, so a space around a number makes ParseCount fail.
      std::vector<std::string> cols = Split(value, ',');
      long long start, length;
      if (cols.size() != 3 || !ParseCount(cols[1], &start) || !ParseCount(cols[2], &length) ||
          start > static_cast<long long>(kMaxCardData) || length > kMaxFieldLength) {
        *error = where + "expected field=NAME,START,LENGTH";
        return false;
      }
      c.layout.push_back({cols[0], static_cast<int>(start), static_cast<int>(length)});
    } else {
      *error = where + "unknown or repeated key '" + key + "'";
      return false;
    }
  }
  if (!have_number || !have_data) {
    *error = have_number ? "no data= line" : "no kh= line";
    return false;
  }
  // Bounds and duplicate names can be judged only with all fields read, so these messages carry a
  // field index or name, not a line number.
  if (!ValidateLayout(c.layout, error)) return false;
  *card = std::move(c);
  return true;
}

int ReadWholeFile(const std::string &path, std::string *content, std::string *error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is left to the caller, and *error stays unset: LoadCard turns it into
    // kNoCard, LoadServer into an empty state.
    if (errno == ENOENT) return 1;
    *error = Errno("cannot open", path);
    return -1;
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal can interrupt the read before any data arrives; the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = Errno("cannot read", path);
      ::close(fd);
      return -1;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // The limit is 1048576 bytes, and a file of exactly that size passes. It is checked after each
    // block, so at most 4096 bytes beyond it are held.
    if (out.size() > (1u << 20)) {
      *error = path + ": too large";
      ::close(fd);
      return -1;
    }
  }
  ::close(fd);
  *content = std::move(out);
  return 0;
}

int LoadCard(const std::string &path, Card *card, std::string *error) {
  std::string text;
  int r = ReadWholeFile(path, &text, error);
  if (r == 1) {
    *error = "no card at " + path;
    return kNoCard;
  }
  if (r < 0) return kIoError;
  if (!ParseCard(text, card, error)) {
    *error = path + ": " + *error;
    return kBadCard;
  }
  return kOk;
}

int SaveCard(const std::string &path, const Card &card, std::string *error) {
  return WriteFileAtomic(path, FormatCard(card), error) ? kOk : kIoError;
}

bool WriteFileAtomic(const std::string &path, const std::string &content, std::string *error) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string tmp = (dir == "/" ? "" : dir) + "/." + base + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = Errno("cannot create a temporary file for", path);
    return false;
  }
  auto fail = [&](const char *what) {
    *error = Errno(what, name.data());
    ::close(fd);
    ::unlink(name.data());
    return false;
  };
  // Keep the mode of the file being replaced; a new one keeps mkstemp's
  // 0600 (less what the umask takes): a card is the patient's.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && ::fchmod(fd, st.st_mode & 07777) != 0)
    return fail("cannot set the mode of");
  const char *p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write");
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot sync");
  if (::close(fd) != 0) {
    *error = Errno("cannot close", name.data());
    ::unlink(name.data());
    return false;
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    *error = Errno("cannot rename over", path);
    ::unlink(name.data());
    return false;
  }
  // The rename itself is durable only once the directory is synced.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// Accepts the zero-padded form PutNumber writes: "-0000015" gives -15. A field of spaces only
// gives 0, but a lone "-" or a space after the digits is refused.
bool ParseFen(const std::string &text, long long *fen) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  std::string digits = text.substr(i);
  if (digits.empty()) {
    if (negative) return false;
    *fen = 0;
    return true;
  }
  if (!AllDigits(digits) || digits.size() > 15) return false;
  long long v = std::strtoll(digits.c_str(), nullptr, 10);
  *fen = negative ? -v : v;
  return true;
}

// The pointer goes into the vector and is valid only until an account is added.
Account *ServerState::Find(const std::string &number) {
  for (Account &a : accounts)
    if (a.number == number) return &a;
  return nullptr;
}

// A new account starts with zero balance and carry and is not lost. Adding one may move the
// others, so references from earlier calls must not be kept across it.
Account &ServerState::Get(const std::string &number) {
  if (Account *a = Find(number)) return *a;
  accounts.push_back(Account{number, 0, 0, false});
  return accounts.back();
}

int LoadServer(const std::string &path, ServerState *state, std::string *error) {
  std::string text;
  int r = ReadWholeFile(path, &text, error);
  ServerState s;
  // A missing file also clears whatever *state held before.
  if (r == 1) {
    *state = s;
    return kOk;
  }
  if (r < 0) return kIoError;
  int number = 0;
  for (const std::string &line : Lines(text)) {
    ++number;
    std::string where = path + ": line " + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "account") {
      std::string kh, balance, carry, flag, extra;
      in >> kh >> balance >> carry >> flag;
      Account a;
      a.number = kh;
      // ParseFen takes an empty text as 0, so the separate empty tests are what catch a missing
      // column. Reading one more word must fail, which rejects lines with extra columns.
      if (!ValidCardNumber(kh) || !ParseFen(balance, &a.balance) || balance.empty() ||
          !ParseFen(carry, &a.carry) || carry.empty() || (flag != "ok" && flag != "lost") ||
          (in >> extra)) {
        *error = where + "expected: account CARDNO BALANCE_FEN CARRY_FEN ok|lost";
        return kBadCard;
      }
      a.lost = flag == "lost";
      // Find returns the first match, so a second entry for the same number would never be
      // reached.
      if (s.Find(kh)) {
        *error = where + "account " + kh + " listed twice";
        return kBadCard;
      }
      s.accounts.push_back(a);
    } else if (kind == "refund") {
      Refund f;
      std::string amount;
      in >> f.number >> amount >> f.time;
      // The request is the rest of the line and may contain spaces itself, so it is not read word
      // by word. Just the one separating space is removed; further leading spaces belong to the
      // request.
      std::getline(in, f.request);
      if (!f.request.empty() && f.request[0] == ' ') f.request.erase(0, 1);
      if (f.number.empty() || !ParseFen(amount, &f.amount) || amount.empty() || f.time.empty()) {
        *error = where + "expected: refund CARDNO AMOUNT_FEN TIME REQUEST";
        return kBadCard;
      }
      s.refunds.push_back(f);
    } else {
      *error = where + "unknown line kind '" + kind + "'";
      return kBadCard;
    }
  }
  *state = std::move(s);
  return kOk;
}

// Writes the columns in the order LoadServer reads them, amounts as plain fen: -150 is written as
// "-150". An empty request leaves a space at the line's end, which loading strips again.
int SaveServer(const std::string &path, const ServerState &state, std::string *error) {
  std::string out = "# medsettle card-data server; change it with `medsettle card server`\n";
  for (const Account &a : state.accounts)
    out += "account " + a.number + " " + std::to_string(a.balance) + " " +
           std::to_string(a.carry) + " " + (a.lost ? "lost" : "ok") + "\n";
  for (const Refund &f : state.refunds)
    out += "refund " + f.number + " " + std::to_string(f.amount) + " " + f.time + " " +
           f.request + "\n";
  return WriteFileAtomic(path, out, error) ? kOk : kIoError;
}

}  // namespace comm
