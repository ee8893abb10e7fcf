/*
 * Sets up a desk on which connect_server can run, and drives the medsettle tool as a child
 * process. The constructor fixes the environment, then fills the parameter tables and writes the
 * ini and password. The card file in the desk's directory is the shared state: the tool's runs
 * write it, and Card loads it from there. The trace lies beside it, and ReaderCalls reduces it to
 * names.
 */
#include "counter.h"

#include <cctype>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "medsettle.h"

namespace testenv {
namespace {

// Makes one shell word of s. A quote inside closes the string, adds an escaped quote and reopens
// it, so a'b becomes 'a'\''b'.
std::string Quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  return out + "'";
}

}  // namespace

// With status given, a nonzero exit is the caller's to judge; without it, the exit throws with the
// tool's output. args reaches the shell unchanged, so values with spaces or quotes must go through
// Quote first.
std::string RunTool(const std::string &args, int *status) {
  std::string cmd = std::string(MEDSETTLE_BINARY_DIR) + "/bin/medsettle " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  // A tool ended by a signal has no exit code; -1 makes it count as a failure.
  int exit = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  if (status)
    *status = exit;
  else if (exit != 0)
    throw std::runtime_error("medsettle " + args + " failed: " + out);
  return out;
}

Counter::Counter(Backend backend) : desk_(backend) {
  setenv("MEDSETTLE_CARD", cardPath().c_str(), 1);
  setenv("MEDSETTLE_COMM_TRACE", (desk_.dir() + "/trace.log").c_str(), 1);
  // The environment outlasts a desk, so a value set earlier in this process would still apply.
  unsetenv("MEDSETTLE_COMM_FAULTS");
  // Must come before the update, which replaces the placeholder dac in this row. The signed input
  // is period plus "1", here 2026121.
  desk_.InsertStartupRows(kPeriod);
  // The annual row carries a real code (jzny + csz).
  desk_.Exec("update tbl_ndcs set dac = ?", {medsettle::Param::Text(Signed(std::string(kPeriod) + "1"))});
  desk_.Exec("insert into tbl_xt values (?)", {medsettle::Param::Text(kHospital)});
  std::ifstream csv(std::string(MEDSETTLE_SOURCE_DIR) + "/db/demo/tbl_ick.csv");
  std::string line;
  // Drops the heading line.
  std::getline(csv, line);
  while (std::getline(csv, line)) {
    std::stringstream row(line);
    std::string xh, name, start, length;
    std::getline(row, xh, ',');
    std::getline(row, name, ',');
    std::getline(row, start, ',');
    std::getline(row, length, ',');
    // Blank lines give an empty first field and no row.
    if (xh.empty()) continue;
    desk_.Exec("insert into tbl_ick values (?, ?, ?, ?)",
               {medsettle::Param::Int(std::atoi(xh.c_str())), medsettle::Param::Text(name),
                medsettle::Param::Text(start), medsettle::Param::Text(length)});
  }
  desk_.WriteHospitalIni();
  desk_.CacheRightPassword();
}

void Counter::NewCard(const std::string &kh, const std::string &bxh,
                      const std::map<std::string, std::string> &fields) {
  std::map<std::string, std::string> all{{"period", kPeriod}, {"category", "11"}};
  // The caller's fields replace the defaults of the same name.
  for (const auto &[k, v] : fields) all[k] = v;
  std::string args = "card new --force --file " + Quote(cardPath()) + " --kh " + Quote(kh) +
                     " --bxh " + Quote(bxh);
  for (const auto &[k, v] : all) args += " " + Quote(k + "=" + v);
  RunTool(args);
}

// Loads the file on each call, so a card changed since the last call is seen as it now stands.
comm::Card Counter::Card() const {
  comm::Card card;
  std::string error;
  if (comm::LoadCard(cardPath(), &card, &error) != comm::kOk)
    throw std::runtime_error("cannot load the card: " + error);
  return card;
}

long long Counter::CardNumber(int field) const {
  long long v = 0;
  comm::ParseFen(Card().Cut(field), &v);
  return v;
}

void Counter::ServerBalance(const std::string &kh, const std::string &yuan) {
  RunTool("card server --file " + Quote(cardPath()) + " balance " + Quote(kh) + " " + Quote(yuan));
}

std::string Counter::Trace() const { return desk_.ReadFile("trace.log"); }
// A call's name is what stands before the first parenthesis on a line that begins with a letter.
// Other lines are passed over.
std::vector<std::string> Counter::ReaderCalls() const {
  std::vector<std::string> calls;
  const std::string trace = Trace();
  for (size_t at = 0; at < trace.size();) {
    size_t end = trace.find('\n', at);
    // The last line may lack its newline.
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(at, end - at);
    const size_t paren = line.find('(');
    if (paren != std::string::npos && paren > 0 && std::isalpha(static_cast<unsigned char>(line[0])))
      calls.push_back(line.substr(0, paren));
    at = end + 1;
  }
  return calls;
}

void Counter::ClearTrace() const { desk_.WriteFile("trace.log", ""); }

// Rewrites the whole hospital.ini, so keys given to an earlier Connect do not carry over.
int Counter::Connect(const std::map<std::string, std::string> &ini) {
  desk_.WriteHospitalIni(ini);
  return connect_server();
}

}  // namespace testenv
