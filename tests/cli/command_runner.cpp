#include "command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char **environ;

namespace clitest {
namespace {

constexpr auto kLimit = std::chrono::seconds(30);

std::vector<std::string> Environment(const Env &env) {
  std::vector<std::string> out;
  for (char **e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.count(entry.substr(0, entry.find('=')))) out.push_back(entry);
  }
  for (const auto &[name, value] : env)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

// In the child: never returns.
[[noreturn]] void Exec(const std::vector<std::string> &args, const std::vector<std::string> &env) {
  std::vector<std::string> argv{MEDSETTLE_BINARY_DIR "/bin/medsettle"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> a, e;
  for (const std::string &s : argv) a.push_back(const_cast<char *>(s.c_str()));
  for (const std::string &s : env) e.push_back(const_cast<char *>(s.c_str()));
  a.push_back(nullptr);
  e.push_back(nullptr);
  execve(a[0], a.data(), e.data());
  _exit(127);
}

// libedit prints its prompt before it takes the terminal out of cooked
// mode, and what is typed in between goes through the line discipline (an
// end of input becomes a NUL byte). So type only once the program reads the
// terminal its own way (no canonical mode for libedit, no echo for a
// password), or after a bounded wait for a program that reads it cooked.
// Asked of the master, the termios are the terminal's.
void AwaitReader(int to) {
  for (int i = 0; i < 1000; ++i) {
    struct termios t;
    if (tcgetattr(to, &t) != 0 || (t.c_lflag & (ICANON | ECHO)) != (ICANON | ECHO)) return;
    usleep(1000);
  }
}

// Reads fd until it closes or the limit passes; at each step's text, types
// its answer into `to`.
void Collect(pid_t pid, int fd, int to, const std::vector<Step> &steps, Outcome &o) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  size_t step = 0, matchedUpTo = 0;
  for (;;) {
    while (step < steps.size()) {
      size_t at = o.output.find(steps[step].expect, matchedUpTo);
      if (at == std::string::npos) break;
      matchedUpTo = at + steps[step].expect.size();
      AwaitReader(to);
      ssize_t n = write(to, steps[step].send.data(), steps[step].send.size());
      (void)n;
      ++step;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      o.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;  // closed (a pty answers EIO when the child is gone)
    o.output.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!o.timedOut && WIFEXITED(status)) o.status = WEXITSTATUS(status);
}

}  // namespace

Outcome RunDetached(const std::vector<std::string> &args, const Env &env, const std::string &input) {
  Outcome o;
  const std::vector<std::string> environment = Environment(env);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return o;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    Exec(args, environment);
  }
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN);
  ssize_t n = write(in[1], input.data(), input.size());
  (void)n;
  close(in[1]);
  Collect(pid, out[0], -1, {}, o);
  close(out[0]);
  return o;
}

Outcome RunOnTerminal(const std::vector<std::string> &args, const Env &env, const std::vector<Step> &steps) {
  Outcome o;
  Env withTerm = env;
  withTerm.emplace("TERM", "xterm");
  const std::vector<std::string> environment = Environment(withTerm);
  struct winsize size = {24, 100, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return o;
  if (pid == 0) Exec(args, environment);
  Collect(pid, master, master, steps, o);
  close(master);
  return o;
}

}  // namespace clitest
