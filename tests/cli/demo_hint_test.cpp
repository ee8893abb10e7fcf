// The demo's closing hint is a command line to copy: run as printed, from a
// shell whose PATH has the command or not, it opens the demo counter's shell.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "desk.h"

namespace {

// `sh -c CMD` with stdin from `input`; its status and output.
int Shell(const std::string &cmd, const std::string &input, std::string *out) {
  const std::string line = "printf '%s' '" + input + "' | (" + cmd + ") 2>&1";
  FILE *p = popen(line.c_str(), "r");
  if (!p) return -1;
  out->clear();
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out->append(buf, n);
  const int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(DemoHint, RunsAsPrinted) {
  const std::string bin = MEDSETTLE_BINARY_DIR "/bin";
  const struct Case {
    const char *what, *path, *command;  // the PATH the demo runs under, the hint's command
  } cases[] = {
      {"the command not on PATH (./run demo)", "/usr/bin:/bin", MEDSETTLE_BINARY_DIR "/bin/medsettle shell"},
      {"the command on PATH", "", "medsettle shell"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    testenv::Desk desk(testenv::Backend::SQLite, false);
    const std::string path = *c.path ? c.path : bin + ":/usr/bin:/bin";
    std::string out;
    ASSERT_EQ(Shell("PATH=" + path + " " + bin + "/medsettle demo " + desk.dir() + "/counter </dev/null", "", &out), 0)
        << out;
    const std::string intro = "Continue by hand: ";
    const size_t at = out.find(intro);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string hint = out.substr(at + intro.size(), out.find('\n', at) - at - intro.size());
    EXPECT_EQ(hint.substr(hint.size() - std::string(c.command).size()), c.command) << hint;
    // From another directory, with the demo's PATH: the counter connects and
    // reads the demo card.
    ASSERT_EQ(Shell("cd / && PATH=" + path + " && " + hint, "connect_server\nic_read\n", &out), 0) << hint << "\n"
                                                                                                 << out;
    EXPECT_NE(out.find("connect_server => 1"), std::string::npos) << out;
    EXPECT_NE(out.find("ic_read => 1"), std::string::npos) << out;
  }
}

}  // namespace
