// Where the shell's lines come from: the -c lines, a terminal (libedit: line
// editing, history kept in the user's home) or plain lines from a pipe or a
// file, where no line editing is wanted.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace cli {

class ShellInput {
 public:
  // Reads the given lines only.
  explicit ShellInput(std::vector<std::string> lines);
  // Reads standard input; with a terminal on both ends, through libedit,
  // where Ctrl-C cancels the line being typed and a second one leaves.
  ShellInput();
  ~ShellInput();  // writes the history back
  ShellInput(const ShellInput &) = delete;
  ShellInput &operator=(const ShellInput &) = delete;

  // The next line; false at the end (or end of file).
  bool Next(std::string &line);
  bool interactive() const { return interactive_; }
  // The number of the line Next returned last, from 1.
  int lineNumber() const { return number_; }

 private:
  std::vector<std::string> lines_;
  bool fromLines_ = false, interactive_ = false;
  size_t next_ = 0;
  int number_ = 0;
  std::string historyPath_;
  struct sigaction oldInterrupt_ = {};
};

// $MEDSETTLE_HISTORY, else ~/.medsettle_history; empty (no history) when
// MEDSETTLE_HISTORY is set empty or there is no home.
std::string HistoryPath();

}  // namespace cli
