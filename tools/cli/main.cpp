// medsettle: the command-line tool over the settlement library.
#include <clocale>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

#include "commands.h"
#include "help_topics.h"
#include "medsettle.h"
#include "options.h"
#include "private_files.h"

namespace {

// run gets just the words after the command's name, so its index 0 is the first argument and not
// the program. What it returns becomes the exit status of the process.
struct Command {
  const char *name;
  int (*run)(int, char **);
  const char *summary;
};

// Usage, Find and Unknown all walk this table, so one new row gives a command its listing, its
// dispatch and its suggestion. Rows are listed in this order.
const Command kCommands[] = {
    {"db", cli::CmdDb, "create the insurance schema on a data source"},
    {"shell", cli::CmdShell, "call the library's exports interactively"},
    {"demo", cli::CmdDemo, "set up a demo counter and run a visit"},
    {"seal", cli::CmdSeal, "DES, MAC and row authentication codes"},
    {"card", cli::CmdCard, "make, show and change emulated cards"},
    {"pending", cli::CmdPending, "card-exchange rows left pending, against the card"},
    {"audit", cli::CmdAudit, "verify the authentication code of every row"},
    {"report", cli::CmdReport, "the day's settlements, refunds and pending exchanges"},
};

void Usage(FILE *out) {
  std::fprintf(out,
               "usage: medsettle COMMAND [OPTION]...\n\n"
               "The tool over libmedsettle, the hospital-side medical-insurance settlement\n"
               "library: set up an insurance database, call the exports by hand, run a demo\n"
               "counter, sign parameter rows, make emulated IC cards.\n\n"
               "commands:\n");
  for (const Command &c : kCommands) std::fprintf(out, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(out,
               "\nenvironment:\n"
               "  ODBCINI                odbc.ini holding the data sources (unixODBC)\n"
               "  MEDSETTLE_DB_PASSWORD  the database password (else the cached one, else\n"
               "                         asked on the terminal: 'medsettle help passwords')\n"
               "  MEDSETTLE_CARD         the emulated card file (default ./card.dat)\n"
               "  MEDSETTLE_DATA_DIR     the DDL and demo data (default PREFIX/share/medsettle)\n"
               "  MEDSETTLE_HISTORY      the shell's history (default ~/.medsettle_history)\n"
               "\nexamples:\n"
               "  medsettle demo /tmp/counter                   a whole counter on SQLite\n"
               "  medsettle db init --dsn insurance --uid his   the schema on a data source\n"
               "  cd /tmp/counter && ODBCINI=./odbc.ini medsettle shell\n"
               "\nexit status:\n"
               "  0  done (shell: no line failed; pending: nothing needs the operator)\n"
               "  1  the command failed: a data source or a login refused, a file could\n"
               "     not be read or written (shell: a line failed; pending: a row or a\n"
               "     card needs the operator; audit: a code fails; report: exchanges\n"
               "     are left pending)\n"
               "  2  a usage error: unknown command or option, missing argument\n"
               "  3  pending, audit, report: the database (or the reader) could not be\n"
               "     read\n"
               "  4  audit: no row's code was checked (nothing is verified)\n"
               "  'medsettle help exit-status' tells them command by command\n"
               "\nRun 'medsettle help COMMAND' (or 'medsettle COMMAND --help') for the\n"
               "options of one command, 'medsettle help passwords' or 'medsettle help\n"
               "exit-status' for those topics, 'medsettle --version' for the library's\n"
               "version.\n");
}

// Matches the whole name: "pend" does not run pending, it only gets it suggested by Unknown. The
// pointer leads into the static table and stays valid for the whole run.
const Command *Find(const std::string &name) {
  for (const Command &c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

// One line, as git does, with the nearest command when there is one.
int Unknown(const std::string &name) {
  std::vector<std::string> names;
  for (const Command &c : kCommands) names.push_back(c.name);
  std::string near = cli::Suggest(name, names);
  // The joined suggestion is a temporary string; it lives until the end of this full expression,
  // so its c_str() is still good while fprintf reads it.
  std::fprintf(stderr, "medsettle: '%s' is not a command%s; see 'medsettle --help'\n", name.c_str(),
               near.empty() ? "" : (" (did you mean '" + near + "'?)").c_str());
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  // The key, the database, the card and the daily log are nobody else's.
  cli::KeepCreatedFilesPrivate();
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const std::string first = argv[1];
  if (first == "--version" || first == "-V" || first == "version") {
    std::printf("medsettle %s\n", medsettle_version());
    return 0;
  }
  if (first == "--help" || first == "-h" || (first == "help" && argc == 2)) {
    Usage(stdout);
    return 0;
  }
  if (first == "help") {
    if (const char *topic = cli::HelpTopic(argv[2])) {
      std::fputs(topic, stdout);
      return 0;
    }
    const Command *c = Find(argv[2]);
    if (!c) return Unknown(argv[2]);
    char help[] = "--help";
    char *args[] = {help, nullptr};
    return c->run(1, args);
  }
  if (const Command *c = Find(first)) return c->run(argc - 2, argv + 2);
  return Unknown(first);
}
