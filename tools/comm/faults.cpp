/*
 * Counts calls per function name and matches each count against rules parsed from an environment
 * variable. NextFault rereads the variable on every call, and a changed text replaces the rules
 * and drops the counts together, so an ordinal is counted from the latest change. The rules, the
 * counts and the last text are shared between threads and touched only under the mutex.
 */
#include "faults.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace comm {

namespace {

struct Rule {
  std::string function;
  Fault fault;
  long call = 0;  // 0: every call, else only the call with this ordinal
};

std::vector<Rule> Parse(const std::string &text) {
  std::vector<Rule> rules;
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    std::string item = text.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    // Without a further comma this steps past the end of the text, which stops the loop after the
    // last item.
    from = comma == std::string::npos ? text.size() + 1 : comma + 1;
    if (item.find_first_not_of(" \t") == std::string::npos) continue;
    size_t b = item.find_first_not_of(" \t"), e = item.find_last_not_of(" \t");
    item = item.substr(b, e - b + 1);

    Rule rule;
    size_t eq = item.find('=');
    bool ok = eq != std::string::npos && eq > 0;
    std::string action;
    if (ok) {
      rule.function = item.substr(0, eq);
      action = item.substr(eq + 1);
      size_t at = action.find('@');
      if (at != std::string::npos) {
        char *end = nullptr;
        errno = 0;
        rule.call = std::strtol(action.c_str() + at + 1, &end, 10);
        // Checked before the resize below, because end points into action's buffer. "Mod=5@2"
        // gives call 2, while "Mod=5@" and "Mod=5@0" are refused.
        ok = at + 1 < action.size() && *end == '\0' && errno == 0 && rule.call >= 1;
        action.resize(at);
      }
    }
    if (ok) {
      if (action == "abort") {
        rule.fault.kind = Fault::kAbort;
      } else if (action == "abort-after-write") {
        rule.fault.kind = Fault::kKillAfterWrite;
      } else {
        char *end = nullptr;
        errno = 0;
        long v = std::strtol(action.c_str(), &end, 10);
        ok = !action.empty() && *end == '\0' && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
        rule.fault.kind = Fault::kResult;
        rule.fault.result = static_cast<int32_t>(v);
      }
    }
    if (!ok) {
      // A typo must not pass for "no fault" silently.
      std::fprintf(stderr, "libcomm: MEDSETTLE_COMM_FAULTS: ignoring '%s'\n", item.c_str());
      continue;
    }
    rules.push_back(rule);
  }
  return rules;
}

std::mutex mu;
std::string seen;  // the setting the counters belong to
std::vector<Rule> rules;
std::map<std::string, long> calls;

}  // namespace

Fault NextFault(const char *function) {
  const char *env = std::getenv("MEDSETTLE_COMM_FAULTS");
  std::string text = env ? env : "";
  std::lock_guard<std::mutex> lock(mu);
  if (text != seen) {
    seen = text;
    rules = Parse(text);
    calls.clear();
  }
  long n = ++calls[function];
  // The first matching rule in text order wins: with "Mod=abort@2,Mod=-5" call 1 gets the result
  // -5 and call 2 the abort.
  for (const Rule &r : rules)
    if (r.function == function && (r.call == 0 || r.call == n)) return r.fault;
  return Fault{};
}

}  // namespace comm
