/*
 * Turns a command's words into option values and positional words, finds the database password and
 * opens the connection with it. Parse fills a map from option name to its list of values, and the
 * password lookup reads that map, so Parse has to run before OpenDatabase is given the Options.
 * OpenDatabase tries the first password found and, when the login is refused, may ask once on the
 * terminal and try again. The hidden prompt shares the saved terminal settings with its signal
 * handler through file-level variables, so only one prompt may run at a time.
 */
#include "options.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "admin/frame.h"
#include "terminal.h"

namespace cli {

// Reading starts at index 0, so the caller passes the words after the program's name. Results are
// added to what the object already holds, and values read before a failing word stay in it.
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
    // The size test keeps a[0] off an empty word and makes a lone "-" positional. A word such as
    // "-5" is looked up as an option unless it follows "--" or is taken as an option's value.
    if (a.size() < 2 || a[0] != '-') {
      positional_.push_back(a);
      continue;
    }
    std::string name = a, value;
    bool inline_value = false;
    // Only names with two dashes are split, at the first '=': "--dsn=a=b" gives the name "--dsn"
    // and the value "a=b", while "-c=x" is looked up whole.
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
    // The next word is taken as it stands, even when it starts with a dash. "--dsn=" counts as an
    // inline value that is empty, not as a missing one.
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
    // A flag stores an empty string, so Has finds it and no list in the map is ever empty; Get's
    // back() relies on that.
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

// Counts the insertions, deletions and substitutions that turn a into b, keeping one row of the
// usual table. Two swapped letters cost 2: "dns" to "dsn" is two substitutions.
size_t EditDistance(const std::string &a, const std::string &b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal keeps the previous row's value at j - 1, which the inner loop has overwritten by
    // the time it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      // Here row[j] is still the previous row's value and row[j - 1] already this row's, so the
      // three terms are a deletion, an insertion, and a match or substitution.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string Suggest(const std::string &word, const std::vector<std::string> &candidates) {
  std::string best;
  // Starting at 3 with a strict comparison admits distances up to 2, and among equally near
  // candidates the first one stays.
  size_t bestDistance = 3;
  for (const std::string &c : candidates) {
    // A prefix long enough to be meant ("pend" for "pending") counts as near.
    size_t d = (word.size() >= 3 && c.rfind(word, 0) == 0) ? 1 : EditDistance(word, c);
    // The length bound stops short words from matching almost anything: "--dns" finds "--dsn" (2
    // is below 5), but a word of one letter would need distance 0.
    if (d < bestDistance && d < word.size()) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

namespace {

// Where an interrupted prompt puts the terminal back: echo must not stay off.
int promptFd = -1;
// Filled before the handler is installed; the handler reads it only while promptFd is not
// negative.
struct termios promptSaved;

// Puts the default action back and raises the signal again, so the process still ends by that
// signal and its parent sees so. The signal is blocked while the handler runs, so the raised one
// takes effect on return.
void RestoreAndRaise(int sig) {
  if (promptFd >= 0) tcsetattr(promptFd, TCSANOW, &promptSaved);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

bool PromptHidden(const std::string &prompt, std::string &answer) {
  // Opening the terminal itself lets the prompt work while standard input and output are
  // redirected.
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool restore = tcgetattr(fd, &promptSaved) == 0;
  struct sigaction oldInt, oldTerm, oldQuit, onSignal = {};
  if (restore) {
    onSignal.sa_handler = RestoreAndRaise;
    sigemptyset(&onSignal.sa_mask);
    // The order matters: descriptor first, then the handlers, then echo off. A signal that comes
    // once echo is off thus finds all it needs to turn it on again.
    promptFd = fd;
    sigaction(SIGINT, &onSignal, &oldInt);
    sigaction(SIGTERM, &onSignal, &oldTerm);
    sigaction(SIGQUIT, &onSignal, &oldQuit);
    struct termios quiet = promptSaved;
    // ECHONL goes too, since it would echo the newline even with ECHO off. TCSAFLUSH below drops
    // what was typed before the prompt.
    quiet.c_lflag &= ~(ECHO | ECHONL);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ssize_t ignored = write(fd, prompt.data(), prompt.size());
  answer.clear();
  bool got = false;
  for (char c;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Enter alone returns true with an empty answer, which OpenDatabase tells apart from having no
    // terminal. Characters read before an end of input count as an answer as well.
    got = true;
    if (c == '\n' || c == '\r') break;
    answer.push_back(c);
  }
  if (restore) {
    // Echo comes back while the handlers are still in place; promptFd is cleared before the old
    // handlers return and the descriptor is closed.
    tcsetattr(fd, TCSAFLUSH, &promptSaved);
    promptFd = -1;
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
  }
  // The user's Enter was not echoed, so the cursor is still on the prompt's line.
  ignored = write(fd, "\n", 1);
  (void)ignored;
  close(fd);
  return got;
}

std::string InitialPassword(const Options &options, PasswordSource *source) {
  PasswordSource ignored;
  if (!source) source = &ignored;
  // Being given is enough: "--pwd=" yields an empty password with source Option, and neither the
  // environment nor the cache is looked at.
  if (options.Has("--pwd")) {
    *source = PasswordSource::Option;
    return options.Get("--pwd");
  }
  // Unlike --pwd, a variable that is set but empty counts as not given.
  if (const char *p = std::getenv("MEDSETTLE_DB_PASSWORD"); p && *p) {
    *source = PasswordSource::Environment;
    return p;
  }
  std::string cached = medsettle::ReadCachedPassword();
  *source = cached.empty() ? PasswordSource::None : PasswordSource::Cache;
  return cached;
}

namespace {

// What to tell the operator when the login stays refused.
std::string LoginProblem(PasswordSource source, bool typed, const std::string &dsn,
                         const std::string &uid, const medsettle::DbError &e) {
  const std::string who = (uid.empty() ? "the default login" : uid) + " on " + dsn;
  std::string what;
  // typed is tested first because source still names the origin of the first password, even when
  // it was the typed one that was refused.
  if (typed)
    what = "the password typed for " + who + " was refused";
  else if (source == PasswordSource::Option)
    what = "the password given by --pwd for " + who + " was refused";
  else if (source == PasswordSource::Environment)
    what = "the password in MEDSETTLE_DB_PASSWORD for " + who +
           " was refused: correct it, or unset it to be asked on a terminal";
  else if (source == PasswordSource::Cache)
    what = "the cached password (" + medsettle::GeneralProfilePath() + ") for " + who +
           " was refused and there is no terminal to ask on: set MEDSETTLE_DB_PASSWORD";
  else
    what = dsn + " wants a password for " + (uid.empty() ? "the default login" : uid) +
           " and none was given, and there is no terminal to ask on: set MEDSETTLE_DB_PASSWORD";
  return what + " (" + ToTerminal(e.message()) + ")";
}

// What to check when the data source cannot be opened at all, as
// connect_server says it at the counter.
std::string ConnectProblem(const std::string &dsn, const std::string &uid, const medsettle::DbError &e) {
  const medsettle::ConnectDiagnosis d = medsettle::DiagnoseConnectFailure(e, dsn);
  // Empty when the diagnosis names no package; the driver cases below then give advice on the
  // configuration instead.
  const std::string install =
      d.package.empty() ? "" : ": install the Debian package " + d.package + " (apt-get install " + d.package + ")";
  std::string what;
  switch (d.fault) {
    case medsettle::ConnectFault::DriverNotLoaded:
      what = "its ODBC driver cannot be loaded" + (install.empty() ? ": check Driver in odbc.ini and odbcinst.ini" : install);
      break;
    case medsettle::ConnectFault::DriverNotRegistered:
      what = "its driver '" + d.driver + "' is not registered in odbcinst.ini" +
             (install.empty() ? ": register it, or give Driver the path of the driver's library" : install);
      break;
    case medsettle::ConnectFault::NoDriverKey: what = "its section of odbc.ini has no Driver"; break;
    case medsettle::ConnectFault::DataSourceNotFound:
      what = "odbc.ini has no data source of that name (ODBCINI, ~/.odbc.ini or /etc/odbc.ini; "
             "'odbcinst -q -s' lists them)";
      break;
    case medsettle::ConnectFault::LoginRefused: what = "the login was refused"; break;
    case medsettle::ConnectFault::SqliteFile:
      what = "the SQLite file cannot be opened: check that the directory of Database in odbc.ini exists "
             "and that this account can write it";
      break;
    case medsettle::ConnectFault::Capacity:
      what = "the server or PgBouncer has no connection left: try again later, or ask for a larger limit or pool";
      break;
    case medsettle::ConnectFault::PoolerOptions:
      what = "PgBouncer refuses the start-up options: set ignore_startup_parameters = options in pgbouncer.ini "
             "and the statement_timeout on the role";
      break;
    case medsettle::ConnectFault::Other:
      what = "check that the database server is running and the data source's settings in odbc.ini";
      break;
  }
  return "cannot connect to " + dsn + " as " + (uid.empty() ? "the default login" : uid) + ": " + what + " (" +
         ToTerminal(e.message()) + ")";
}

}  // namespace

// A cached password that does not count is said once, as ssh says it.
void WarnUnusedProfile() {
  const std::string path = medsettle::GeneralProfilePath();
  switch (medsettle::GeneralProfileAccess()) {
    case medsettle::ProfileAccess::TooOpen:
      std::fprintf(stderr,
                   "medsettle: %s is readable by group or others, so its cached password is not used; "
                   "run chmod 600 %s\n",
                   path.c_str(), path.c_str());
      break;
    case medsettle::ProfileAccess::NotOwned:
      std::fprintf(stderr,
                   "medsettle: %s belongs to another user, so its cached password is not used; remove it, "
                   "or have root give it to you (chown)\n",
                   path.c_str());
      break;
    default: break;
  }
}

void OpenDatabase(medsettle::Database &db, const std::string &dsn, const std::string &uid,
                  const Options &options, std::string *used) {
  PasswordSource source;
  const std::string password = InitialPassword(options, &source);
  // With --pwd or the environment variable in use the cache does not matter, so its state is
  // reported only when no password was found.
  if (source == PasswordSource::None) WarnUnusedProfile();
  // The counter's driver options, so that the command reaches the server
  // the counters reach (the read-write one of a pair) and gives up on a
  // silent link alike; no statement bound: an audit or a report over years
  // of rows may take longer than a counter's statement, and Ctrl-C ends it.
  const medsettle::DataSourceHosts hosts = medsettle::ReadDataSourceHosts(dsn);
  // Checked before the first attempt, so an overlong port list ends here with no connection tried.
  if (hosts.port.size() > medsettle::kDriverPortRoom)
    throw std::runtime_error("data source " + dsn + ": its Port (" + hosts.port + ") is longer than the " +
                             std::to_string(medsettle::kDriverPortRoom) +
                             " characters psqlODBC keeps, so a later server would get a wrong port; remove "
                             "Servername and Port and write pqopt=host=h1,h2 port=p1,p2 instead");
  medsettle::LinkLimits limits;
  limits.statementSeconds = 0;
  // Both attempts build their string here, so they differ in the password alone.
  auto connectString = [&](const std::string &pwd) {
    return medsettle::WithDriverOptions(medsettle::BuildConnectString(dsn, uid, pwd), limits, hosts);
  };
  try {
    db.Open(connectString(password), medsettle::kTimeoutSeconds);
    if (used) *used = password;
    return;
  } catch (const medsettle::DbError &e) {
    // Another password would not cure any other failure, so it is explained at once without a
    // prompt.
    if (!medsettle::IsKind(e, medsettle::DbFaultKind::kLoginRefused)) throw std::runtime_error(ConnectProblem(dsn, uid, e));
    // A password the caller chose is not second-guessed by a prompt.
    const bool ask = source != PasswordSource::Option && source != PasswordSource::Environment;
    const std::string who = uid.empty() ? std::string("the default login") : uid;
    std::string typed;
    // When ask is false the terminal is not touched. A prompt that could not be read ends in the
    // same message, about the first password.
    if (!ask || !PromptHidden("Password for " + who + " on " + dsn + ": ", typed))
      throw std::runtime_error(LoginProblem(source, false, dsn, uid, e));
    if (typed.empty()) throw std::runtime_error("no password typed for " + who + " on " + dsn);
    try {
      db.Open(connectString(typed), medsettle::kTimeoutSeconds);
    } catch (const medsettle::DbError &again) {
      // The bare throw passes on the second attempt's DbError unchanged, so a caller may see that
      // type as well as std::runtime_error. A second refusal is not followed by another prompt.
      if (!medsettle::IsKind(again, medsettle::DbFaultKind::kLoginRefused)) throw;
      throw std::runtime_error(LoginProblem(source, true, dsn, uid, again));
    }
    if (used) *used = typed;
  }
}

}  // namespace cli
