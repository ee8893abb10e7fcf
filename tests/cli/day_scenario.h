// One counter's day, 2026-12-22, on either backend, run through the
// library's exports: signed parameter rows (and one placeholder row), two
// outpatient visits settled and written to the card, the second refunded,
// one computed and left pending, one registered only, an inpatient stay
// settled, and a visit of the day before.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "counter.h"

namespace daytest {

inline constexpr char kDay[] = "2026-12-22";
inline constexpr char kBxh[] = "330100001";
inline constexpr char kKh[] = "1001";

class DayScenario {
 public:
  explicit DayScenario(testenv::Backend backend);
  ~DayScenario();

  testenv::Desk &desk() { return counter_->desk(); }
  // The counter, for a test that goes on with the exports (disconnected).
  testenv::Counter &counter() { return *counter_; }
  // `medsettle ARGS` in the counter's directory: its exit status, its
  // output (stdout and stderr) in *out.
  int Tool(const std::string &args, std::string *out);

 private:
  std::unique_ptr<testenv::Counter> counter_;
  std::vector<std::string> messages_;
};

}  // namespace daytest
