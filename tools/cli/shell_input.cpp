/*
 * Feeds the shell its lines from one of three sources, fixed when the object is built: a given
 * list, the line editor, or plain standard input. The constructor for standard input sets up
 * completion and loads the history only when both ends are terminals, and the destructor writes
 * that history back. Next draws from the chosen source and counts the lines it hands out.
 * Completion takes its names from the export table, so new exports are offered without a change
 * here.
 */
#include "shell_input.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <editline/readline.h>

#include "shell_table.h"

namespace cli {
namespace {

constexpr int kHistoryLines = 1000;

// Tab completes the first word of a line to an export or a shell word.
char *NextName(const char *text, int state) {
  // Static because the library calls again for each further match, with state 0 only on the first
  // call, until null comes back.
  static size_t index;
  static const char *const kWords[] = {"help", "last", "quit"};
  const std::vector<ShellExport> &exports = ShellExports();
  if (state == 0) index = 0;
  const size_t length = std::strlen(text);
  // The index runs through the exports and then kWords, so the 3 must equal the size of kWords.
  while (index < exports.size() + 3) {
    const char *name = index < exports.size() ? exports[index].name : kWords[index - exports.size()];
    ++index;
    // The library frees each match, hence a heap copy.
    if (std::strncmp(name, text, length) == 0) return strdup(name);
  }
  return nullptr;
}

// start is the offset of the word in the line, so a first word after a leading blank gets no
// matches either.
char **Complete(const char *text, int start, int) {
  rl_attempted_completion_over = 1;  // no file names
  return start == 0 ? rl_completion_matches(text, NextName) : nullptr;
}

}  // namespace

std::string HistoryPath() {
  if (const char *h = std::getenv("MEDSETTLE_HISTORY")) return h;
  const char *home = std::getenv("HOME");
  // An empty HOME counts as unset and the password entry decides.
  if (!home || !*home) {
    const struct passwd *pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  return home && *home ? std::string(home) + "/.medsettle_history" : std::string();
}

ShellInput::ShellInput(std::vector<std::string> lines) : lines_(std::move(lines)), fromLines_(true) {}

ShellInput::ShellInput() {
  interactive_ = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (!interactive_) return;
  rl_readline_name = "medsettle";
  rl_attempted_completion_function = Complete;
  using_history();
  // The limit is set before the file is read, so it holds for the loaded lines too.
  stifle_history(kHistoryLines);
  historyPath_ = HistoryPath();
  if (!historyPath_.empty()) read_history(historyPath_.c_str());
}

ShellInput::~ShellInput() {
  if (!interactive_ || historyPath_.empty()) return;
  // The lines name people and visits: only the user may read them.
  mode_t old = umask(077);
  int failed = write_history(historyPath_.c_str());
  umask(old);
  // umask shapes only a newly created file; chmod narrows one that already existed with a wider
  // mode.
  if (failed || chmod(historyPath_.c_str(), 0600) != 0)
    std::fprintf(stderr, "medsettle shell: the history was not kept in %s: %s\n", historyPath_.c_str(),
                 std::strerror(failed ? failed : errno));
}

bool ShellInput::Next(std::string &line) {
  if (fromLines_) {
    if (next_ >= lines_.size()) return false;
    line = lines_[next_++];
  } else if (interactive_) {
    char *got = readline("medsettle> ");
    if (!got) {
      // End of file leaves the cursor behind the prompt, so the line is ended here.
      std::fputc('\n', stdout);
      return false;
    }
    line = got;
    std::free(got);
    // Blank lines are still returned and counted, just not remembered.
    if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
  } else if (!std::getline(std::cin, line)) {
    return false;
  }
  ++number_;
  return true;
}

}  // namespace cli
