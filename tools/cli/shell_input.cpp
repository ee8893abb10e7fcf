#include "shell_input.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <editline/readline.h>

#include "shell_table.h"

namespace cli {
namespace {

constexpr int kHistoryLines = 1000;

// Ctrl-C as psql takes it: at the prompt it cancels the line being typed
// (readline returns at once: the handler is installed without SA_RESTART
// there); a second one with nothing typed since leaves the shell. While an
// export runs it cannot stop it half-way (SA_RESTART: the driver's calls go
// on): the export runs to its end, and a second Ctrl-C leaves at once, as
// it always did.
volatile sig_atomic_t g_interrupts = 0;
volatile sig_atomic_t g_atPrompt = 0;
bool g_typed = false;

// libedit's reader, noting that a key was typed. libedit takes what this
// returns as one wide character: a character of several bytes (UTF-8, GBK)
// is put together by the locale first.
int ReadKey(FILE *in) {
  std::mbstate_t state{};
  for (;;) {
    char byte;
    const ssize_t n = read(fileno(in), &byte, 1);
    if (n < 0 && errno == EINTR && g_interrupts == 0) continue;  // a window resized
    if (n != 1) return EOF;  // end of input, or Ctrl-C
    wchar_t wc;
    const size_t got = std::mbrtowc(&wc, &byte, 1, &state);
    if (got == static_cast<size_t>(-2)) continue;
    g_typed = true;
    return got == static_cast<size_t>(-1) ? static_cast<unsigned char>(byte) : static_cast<int>(wc);
  }
}

void OnInterrupt(int) {
  g_interrupts = g_interrupts + 1;
  if (g_atPrompt) return;
  if (g_interrupts >= 2) {
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    return;
  }
  static const char kNote[] = "\n  (Ctrl-C: the export runs to its end; Ctrl-C again leaves at once)\n";
  ssize_t n = write(STDERR_FILENO, kNote, sizeof kNote - 1);
  (void)n;
}

// At the prompt a Ctrl-C ends the read; elsewhere the call goes on.
void CatchInterrupt(bool atPrompt, struct sigaction *old = nullptr) {
  struct sigaction on = {};
  on.sa_handler = OnInterrupt;
  on.sa_flags = atPrompt ? 0 : SA_RESTART;
  sigemptyset(&on.sa_mask);
  g_atPrompt = atPrompt;
  sigaction(SIGINT, &on, old);
}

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
  rl_getc_function = ReadKey;
  using_history();
  stifle_history(kHistoryLines);
  historyPath_ = HistoryPath();
  if (!historyPath_.empty()) read_history(historyPath_.c_str());
  CatchInterrupt(false, &oldInterrupt_);
}

ShellInput::~ShellInput() {
  if (interactive_) sigaction(SIGINT, &oldInterrupt_, nullptr);
  if (!interactive_ || historyPath_.empty()) return;
  // The lines name people and visits: only the user may read them.
  mode_t old = umask(077);
  int failed = write_history(historyPath_.c_str());
  umask(old);
  if (failed || chmod(historyPath_.c_str(), 0600) != 0)
    std::fprintf(stderr, "medsettle shell: the history was not kept in %s: %s\n", historyPath_.c_str(),
                 std::strerror(failed ? failed : errno));
}

bool ShellInput::Next(std::string &line) {
  if (fromLines_) {
    if (next_ >= lines_.size()) return false;
    line = lines_[next_++];
  } else if (interactive_) {
    char *got = nullptr;
    for (bool cancelled = false;;) {
      g_interrupts = 0;
      g_typed = false;
      CatchInterrupt(true);
      got = readline("medsettle> ");
      CatchInterrupt(false);
      if (got || g_interrupts == 0) break;
      // Ctrl-C: the line typed is dropped; twice with nothing between leaves.
      if (cancelled && !g_typed) {
        std::fputc('\n', stdout);
        return false;
      }
      cancelled = true;
      std::printf("\n  (line cancelled; Ctrl-C again or 'exit' leaves the shell, rolling back what is "
                  "pending)\n");
    }
    g_interrupts = 0;
    if (!got) {
      std::fputc('\n', stdout);
      return false;
    }
    line = got;
    std::free(got);
    if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
  } else if (!std::getline(std::cin, line)) {
    return false;
  }
  ++number_;
  return true;
}

}  // namespace cli
