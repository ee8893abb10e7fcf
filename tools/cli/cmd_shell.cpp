// medsettle shell: call the exports by hand, in one process, as a counter
// program would. Lines are "EXPORT ARG..."; arguments with spaces are quoted.
#include <cstdio>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "medsettle.h"
#include "shell_table.h"
#include "terminal.h"

namespace cli {
namespace {

const char kUsage[] =
    "usage: medsettle shell [-c LINE]...\n"
    "\n"
    "Calls the exports of libmedsettle in this one process, from lines of the form\n"
    "EXPORT ARG... read from standard input, or from each -c LINE in turn. It runs in\n"
    "the current directory, where the library reads hospital.ini and writes its\n"
    "daily log; disconnect_server runs at the end. Quote an argument with spaces;\n"
    "'help' lists the exports, 'last' shows the last message, 'quit' ends.\n"
    "\n"
    "options:\n"
    "  -c LINE   run LINE instead of reading standard input (repeatable)\n"
    "\n"
    "examples:\n"
    "  cd demo && ODBCINI=./odbc.ini MEDSETTLE_CARD=./card.dat medsettle shell\n"
    "  medsettle shell -c connect_server -c 'commit_hos 1'\n"
    "  medsettle shell < visit.txt\n";

void PrintMessage(const char *text, const char *, void *) {
  std::printf("  [message] %s\n", ToTerminal(text).c_str());
}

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
  if (inWord) out.push_back(cur);
  return out;
}

void Help() {
  std::printf("exports:\n");
  for (const ShellExport &e : ShellExports()) std::printf("  %-18s %s\n", e.name, e.args);
  std::printf("  %-18s %s\n", "last", "the last stored operator message");
  std::printf("  %-18s %s\n", "quit", "leave (rolls back what is pending)");
}

// Runs one line; false at quit.
bool RunLine(const std::string &line) {
  std::vector<std::string> w = Words(line);
  if (w.empty() || w[0][0] == '#') return true;
  if (w[0] == "quit" || w[0] == "exit") return false;
  if (w[0] == "help") {
    Help();
    return true;
  }
  if (w[0] == "last") {
    std::printf("  %s\n", ToTerminal(medsettle_last_message()).c_str());
    return true;
  }
  for (const ShellExport &e : ShellExports()) {
    if (w[0] != e.name) continue;
    std::vector<std::string> args;
    for (size_t i = 1; i < w.size(); ++i) args.push_back(FromTerminal(w[i]));
    if (args.size() != e.argc) {
      std::printf("  %s takes %zu argument(s): %s\n", e.name, e.argc, e.args);
      return true;
    }
    e.run(args);
    return true;
  }
  std::printf("  unknown export '%s' (type help)\n", w[0].c_str());
  return true;
}

}  // namespace

int CmdShell(int argc, char **argv) {
  std::vector<std::string> lines;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "-c") && i + 1 < argc) {
      lines.push_back(argv[++i]);
      continue;
    }
    std::fprintf(stderr, "medsettle shell: bad option '%s'\n%s", argv[i], kUsage);
    return 2;
  }
  medsettle_set_message_handler(PrintMessage, nullptr);
  if (!lines.empty()) {
    for (const std::string &l : lines)
      if (!RunLine(l)) break;
  } else {
    bool tty = isatty(0);
    std::string line;
    for (;;) {
      if (tty) std::printf("medsettle> "), std::fflush(stdout);
      if (!std::getline(std::cin, line)) break;
      if (!RunLine(line)) break;
    }
  }
  disconnect_server();
  return 0;
}

}  // namespace cli
