// Runs the medsettle command as an operator would: detached from any
// terminal (a new session, so no /dev/tty to prompt on), or on a pseudo-
// terminal of its own, answering what it prints. Every run is bounded.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clitest {

// Variables to set; a value of std::nullopt removes the variable.
using Env = std::map<std::string, std::optional<std::string>>;

struct Outcome {
  int status = -1;  // the exit status; -1 when killed or not started
  bool timedOut = false;
  std::string output;  // stdout and stderr together
};

// `medsettle ARGS...` with input on standard input (a pipe).
Outcome RunDetached(const std::vector<std::string> &args, const Env &env, const std::string &input = "");

// When `expect` shows in the output (after what earlier steps matched),
// `send` is typed.
struct Step {
  std::string expect, send;
};

// `medsettle ARGS...` on a new pseudo-terminal (TERM=xterm unless env says).
Outcome RunOnTerminal(const std::vector<std::string> &args, const Env &env, const std::vector<Step> &steps);

}  // namespace clitest
