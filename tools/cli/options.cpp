#include "options.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/connection.h"
#include "frame/password_cache.h"

namespace cli {

bool Options::Parse(int argc, char **argv, std::initializer_list<OptionSpec> specs) {
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--") {
      for (++i; i < argc; ++i) positional_.push_back(argv[i]);
      break;
    }
    if (a == "-h" || a == "--help") {
      help_ = true;
      continue;
    }
    if (a.size() < 2 || a[0] != '-') {
      positional_.push_back(a);
      continue;
    }
    std::string name = a, value;
    bool inline_value = false;
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      inline_value = true;
    }
    const OptionSpec *spec = nullptr;
    for (const OptionSpec &s : specs)
      if (name == s.name) spec = &s;
    if (!spec) {
      std::vector<std::string> names;
      for (const OptionSpec &s : specs) names.push_back(s.name);
      std::string near = Suggest(name, names);
      error_ = "unknown option '" + name + "'" + (near.empty() ? "" : " (did you mean '" + near + "'?)");
      return false;
    }
    if (spec->takesValue && !inline_value) {
      if (i + 1 >= argc) {
        error_ = name + " needs a value";
        return false;
      }
      value = argv[++i];
    } else if (!spec->takesValue && inline_value) {
      error_ = name + " takes no value";
      return false;
    }
    values_[name].push_back(value);
  }
  return true;
}

std::string Options::Get(const std::string &name, const std::string &fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : it->second.back();
}

std::vector<std::string> Options::All(const std::string &name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>() : it->second;
}

namespace {

size_t EditDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Suggest(const std::string &word, const std::vector<std::string> &candidates) {
  std::string best;
  size_t bestDistance = 3;
  for (const std::string &c : candidates) {
    // A prefix long enough to be meant ("pend" for "pending") counts as near.
    size_t d = (word.size() >= 3 && c.rfind(word, 0) == 0) ? 1 : EditDistance(word, c);
    if (d < bestDistance && d < word.size()) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

bool PromptHidden(const std::string &prompt, std::string &answer) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios saved;
  bool restore = tcgetattr(fd, &saved) == 0;
  if (restore) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~(ECHO | ECHONL);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ssize_t ignored = write(fd, prompt.data(), prompt.size());
  answer.clear();
  bool got = false;
  for (char c;;) {
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) break;
    got = true;
    if (c == '\n' || c == '\r') break;
    answer.push_back(c);
  }
  if (restore) tcsetattr(fd, TCSAFLUSH, &saved);
  ignored = write(fd, "\n", 1);
  (void)ignored;
  close(fd);
  return got;
}

std::string InitialPassword(const Options &options) {
  if (options.Has("--pwd")) return options.Get("--pwd");
  if (const char *p = std::getenv("MEDSETTLE_DB_PASSWORD"); p && *p) return p;
  return medsettle::ReadCachedPassword();
}

void OpenDatabase(medsettle::Database &db, const std::string &dsn, const std::string &uid,
                  const Options &options) {
  const std::string password = InitialPassword(options);
  try {
    db.Open(medsettle::BuildConnectString(dsn, uid, password), medsettle::kTimeoutSeconds);
  } catch (const medsettle::DbError &e) {
    std::string typed;
    if (!medsettle::IsLoginRefusal(e) ||
        !PromptHidden("Password for " + uid + " on " + dsn + ": ", typed))
      throw;
    db.Open(medsettle::BuildConnectString(dsn, uid, typed), medsettle::kTimeoutSeconds);
  }
}

}  // namespace cli
