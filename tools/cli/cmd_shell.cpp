// medsettle shell: call the exports by hand, in one process, as a counter
// program would. Lines are "EXPORT ARG..."; arguments with spaces are quoted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "counter_notes.h"
#include "private_files.h"
#include "admin/frame.h"
#include "medsettle.h"
#include "options.h"
#include "shell_help.h"
#include "shell_input.h"
#include "shell_table.h"
#include "terminal.h"

namespace cli {
namespace {

const char kUsage[] =
    "usage: medsettle shell [--bail] [-c LINE]...\n"
    "\n"
    "Calls the exports of libmedsettle in this one process, from lines of the form\n"
    "EXPORT ARG... read from standard input, or from each -c LINE in turn. It runs in\n"
    "the current directory, where the library reads hospital.ini and writes its\n"
    "daily log; disconnect_server runs at the end. Quote an argument with spaces;\n"
    "'help' lists the exports, 'help EXPORT' tells what EXPORT does and what each\n"
    "of its arguments is, 'last' shows the last message, 'quit' or 'exit' ends.\n"
    "\n"
    "On a terminal, lines can be edited (libedit: arrows, Ctrl-A/E, Ctrl-R, Tab\n"
    "completes an export's name) and are kept in ~/.medsettle_history (mode 0600;\n"
    "MEDSETTLE_HISTORY names another file, set empty for none). Ctrl-C cancels the\n"
    "line being typed; a second Ctrl-C with nothing typed since leaves, as 'exit'\n"
    "and Ctrl-D do (what is pending is rolled back). An export that runs is not\n"
    "stopped half-way by Ctrl-C; a second one leaves at once. From a pipe or a\n"
    "file, lines are read as they are.\n"
    "\n"
    "When connect_server needs a password that hospital.ini's login has not cached,\n"
    "it takes MEDSETTLE_DB_PASSWORD, else asks on the terminal without echo; with\n"
    "neither, it says so and connect_server returns -1.\n"
    "\n"
    "A line fails when its export returns anything but 1, or when the line names\n"
    "no export or gives the wrong number of arguments.\n"
    "\n"
    "options:\n"
    "  -c LINE   run LINE instead of reading standard input (repeatable)\n"
    "  --bail    stop at the first line that fails (as sqlite3 -bail, psql\n"
    "            ON_ERROR_STOP); what is pending is rolled back\n"
    "\n"
    "exit status: 0 every line ran and none failed; 1 a line failed (with --bail,\n"
    "the line it stopped at); 2 a usage error\n"
    "\n"
    "examples:\n"
    "  cd demo && ODBCINI=./odbc.ini MEDSETTLE_CARD=./card.dat medsettle shell\n"
    "  medsettle shell -c connect_server -c 'commit_hos 1'\n"
    "  medsettle shell --bail < visit.txt || echo 'the visit stopped'\n";

void PrintMessage(const char *text, const char *, void *) {
  LastBox() = text;
  std::printf("  [message] %s\n", ToTerminal(text).c_str());
}

// Splits a line at spaces and tabs in one pass. A quote of either kind joins what it encloses to
// the current word, and the other kind is plain text inside it: a "b c"d gives the two words a and
// b cd. There is no escape character, and a quote left open runs to the end of the line.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> out;
  std::string cur;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) quote = 0;
      else cur.push_back(c);
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Opening a quote already starts a word, so '' yields an empty argument instead of
      // vanishing.
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) out.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur.push_back(c);
      inWord = true;
    }
  }
  // The last word has no blank after it to push it out.
  if (inWord) out.push_back(cur);
  return out;
}

void Help() {
  std::printf("exports:\n");
  for (const ShellExport &e : ShellExports()) std::printf("  %-18s %s\n", e.name, e.args);
  std::printf("  %-18s %s\n", "help EXPORT", "what EXPORT does, and its arguments in words");
  std::printf("  %-18s %s\n", "last", "the last stored operator message");
  std::printf("  %-18s %s\n", "quit, exit", "leave (rolls back what is pending)");
}

// Done also covers blank lines, comments and the built-in words; Failed is what sets exit status 1
// and triggers --bail; Quit ends the loop without counting as a failure.
enum class LineResult { Done, Failed, Quit };

LineResult RunLine(const std::string &line) {
  std::vector<std::string> w = Words(line);
  if (w.empty() || w[0][0] == '#') return LineResult::Done;
  if (w[0] == "quit" || w[0] == "exit") return LineResult::Quit;
  if (w[0] == "help") {
    if (w.size() == 1) {
      Help();
      return LineResult::Done;
    }
    if (PrintExportHelp(w[1].c_str())) return LineResult::Done;
    std::printf("  no export '%s' (type help)\n", w[1].c_str());
    return LineResult::Failed;
  }
  if (w[0] == "last") {
    std::printf("  %s\n", ToTerminal(medsettle_last_message()).c_str());
    return LineResult::Done;
  }
  for (const ShellExport &e : ShellExports()) {
    if (w[0] != e.name) continue;
    std::vector<std::string> args;
    for (size_t i = 1; i < w.size(); ++i) args.push_back(FromTerminal(w[i]));
    if (args.size() != e.argc) {
      std::printf("  %s takes %zu argument(s): %s\n", e.name, e.argc, e.args);
      return LineResult::Failed;
    }
    return e.run(args) == 1 ? LineResult::Done : LineResult::Failed;
  }
  std::printf("  unknown export '%s' (type help)\n", w[0].c_str());
  return LineResult::Failed;
}

// connect_server's stand-in for the driver's login dialog.
int AskPassword(const char *dsn, const char *uid, char *password, int size, void *) {
  std::string typed;
  // A variable that is set but empty counts as unset and leads on to the prompt.
  if (const char *p = std::getenv("MEDSETTLE_DB_PASSWORD"); p && *p) {
    typed = p;
  } else if (!PromptHidden("Password for " + ToTerminal(uid) + " on " + ToTerminal(dsn) + ": ", typed)) {
    // The library asks when the cached password is empty or was refused.
    std::fprintf(stderr,
                 "medsettle shell: %s wants a password for %s and %s, and there is no terminal to ask on: "
                 "set MEDSETTLE_DB_PASSWORD\n",
                 ToTerminal(dsn).c_str(), ToTerminal(uid).c_str(),
                 medsettle::ReadCachedPassword().empty() ? "none is cached" : "refused the cached one");
    return 0;
  }
  // The buffer must also hold the terminator: with size 20, 19 characters fit and 20 are turned
  // down rather than cut short. The 0 reports that no password was supplied.
  if (typed.empty() || typed.size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(password, typed.c_str(), typed.size() + 1);
  return 1;
}

}  // namespace

int CmdShell(int argc, char **argv) {
  Options o;
  if (!o.Parse(argc, argv, {{"-c", true}, {"--bail", false}}) || !o.Positional().empty()) {
    std::fprintf(stderr, "medsettle shell: %s; see 'medsettle shell --help'\n",
                 o.error().empty() ? ("unexpected argument '" + o.Positional()[0] + "'").c_str()
                                   : o.error().c_str());
    return 2;
  }
  if (o.help()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // connect_server reads the key from here.
  WarnIfKeyReadable("hospital.ini");
  // connect_server does not say it: a cached password that does not count.
  WarnUnusedProfile();
  medsettle_set_message_handler(PrintMessage, nullptr);
  medsettle_set_login_handler(AskPassword, nullptr);
  bool failed = false;
  {
    std::unique_ptr<ShellInput> input =
        o.Has("-c") ? std::make_unique<ShellInput>(o.All("-c")) : std::make_unique<ShellInput>();
    for (std::string line; input->Next(line);) {
      const LineResult r = RunLine(line);
      if (r == LineResult::Quit) break;
      if (r != LineResult::Failed) continue;
      failed = true;
      if (o.Has("--bail")) {
        std::fprintf(stderr, "medsettle shell: line %d failed; stopping (--bail)\n", input->lineNumber());
        break;
      }
    }
  }
  disconnect_server();
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace cli
