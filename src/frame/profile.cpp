#include "profile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace medsettle {
namespace {

// With the sizes compared first, a name never matches a longer one that begins with it: "DLL" is
// not "DLLPWD".
bool SameName(const std::string &a, const std::string &b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The carriage return counts as blank because getline splits at the line feed only; without it,
// values from files with CRLF line ends would keep a "\r".
std::string Trim(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::string Unquote(const std::string &s) {
  // Two characters at least, or a lone quote would count as both its own opening and closing one.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// The whole file; nullopt when it cannot be opened. Not through a string
// stream: a stream takes an allocation failure for the end of the text, and
// a profile cut short reads as one without its later keys (or, rewritten,
// loses them).
std::optional<std::string> ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Calls line(text) for each line, without its '\n', as std::getline would.
template <typename F>
void ForEachLine(const std::string &content, F line) {
  for (size_t from = 0; from < content.size();) {
    size_t end = content.find('\n', from);
    if (end == std::string::npos) end = content.size();
    line(content.substr(from, end - from));
    from = end + 1;
  }
}

// "[name]" → name; anything else → nullopt.
std::optional<std::string> SectionHeader(const std::string &line) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  // The first "]" ends the name and the rest of the line is ignored: "[DLL] x" gives "DLL".
  size_t close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

}  // namespace

std::optional<Profile> Profile::Load(const std::string &path) {
  const std::optional<std::string> content = ReadWhole(path);
  if (!content) return std::nullopt;
  return Parse(*content);
}

Profile Profile::Parse(const std::string &content) {
  Profile p;
  Section *current = nullptr;
  ForEachLine(content, [&](const std::string &line) {
    if (auto name = SectionHeader(line)) {
      current = nullptr;
      for (Section &s : p.sections_)
        if (SameName(s.name, *name)) current = &s;
      if (!current) {
        p.sections_.push_back(Section{*name, {}});
        current = &p.sections_.back();
      }
      return;
    }
    std::string t = Trim(line);
    if (!current || t.empty() || t[0] == ';' || t[0] == '#') return;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return;
    std::string key = Trim(t.substr(0, eq));
    if (key.empty()) return;
    current->entries.emplace_back(key, Unquote(Trim(t.substr(eq + 1))));
  });
  return p;
}

// The pointer leads into this Profile and is good only as long as the Profile lives unchanged.
const std::string *Profile::Find(const std::string &section, const std::string &key) const {
  for (const Section &s : sections_) {
    if (!SameName(s.name, section)) continue;
    for (const auto &e : s.entries)
      if (SameName(e.first, key)) return &e.second;
    return nullptr;
  }
  return nullptr;
}

std::string Profile::GetString(const std::string &section, const std::string &key,
                               const std::string &fallback, size_t room) const {
  // A key that is present but empty gives the empty text here, where GetInt takes the fallback.
  // The fallback is cut to `room` as well.
  const std::string *v = Find(section, key);
  std::string value = v ? *v : fallback;
  if (value.size() > room) value.resize(room);
  return value;
}

int32_t Profile::GetInt(const std::string &section, const std::string &key,
                        int32_t fallback) const {
  const std::string *v = Find(section, key);
  if (!v || v->empty()) return fallback;
  return ProfileInt(*v);
}

// Reading stops at the first character that is no digit of the base: "12abc" gives 12, "-0x10"
// gives -16.
int32_t ProfileInt(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    value = value * base + d;
    // Clamping at each digit keeps the next multiplication within 64 bits. A number above
    // UINT32_MAX stays at that limit and so comes out as -1.
    if (value > static_cast<int64_t>(UINT32_MAX)) value = UINT32_MAX;
  }
  // Like the desktop rule: the value wraps as a 32-bit quantity.
  uint32_t bits = static_cast<uint32_t>(value);
  // Negated while unsigned, where wrapping is defined: "-2147483648" gives INT32_MIN without
  // signed overflow.
  if (negative) bits = 0u - bits;
  return static_cast<int32_t>(bits);
}

bool WriteProfileString(const std::string &path, const std::string &section,
                        const std::string &key, const std::string &value, unsigned mode) {
  const std::string content = ReadWhole(path).value_or("");
  // Rewrite line by line: replace the first key in the first matching
  // section, or add the key (and the section) when missing.
  std::string out;
  bool inSection = false, done = false, sawSection = false;
  ForEachLine(content, [&](const std::string &line) {
    if (auto name = SectionHeader(line)) {
      if (inSection && !done) {
        out += key + "=" + value + "\n";
        done = true;
      }
      inSection = !done && SameName(*name, section);
      sawSection = sawSection || inSection;
      out += line + "\n";
      return;
    }
    if (inSection && !done) {
      std::string t = Trim(line);
      size_t eq = t.find('=');
      if (eq != std::string::npos && SameName(Trim(t.substr(0, eq)), key)) {
        out += key + "=" + value + "\n";
        done = true;
        return;
      }
    }
    out += line + "\n";
  });
  if (!done) {
    if (!sawSection) out += "[" + section + "]\n";
    out += key + "=" + value + "\n";
  }

  std::string tmp = path + ".tmpXXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return false;
  bool ok = fchmod(fd, mode) == 0;
  size_t off = 0;
  while (ok && off < out.size()) {
    ssize_t n = write(fd, out.data() + off, out.size() - off);
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

}  // namespace medsettle
