// medsettle: the command-line tool over the settlement library.
#include <clocale>
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

struct Command {
  const char *name;
  int (*run)(int, char **);
  const char *summary;
};

const Command kCommands[] = {
    {"db", cli::CmdDb, "create the insurance schema on a data source"},
    {"shell", cli::CmdShell, "call the library's exports interactively"},
    {"demo", cli::CmdDemo, "set up a demo counter and run a visit"},
    {"seal", cli::CmdSeal, "DES, MAC and row authentication codes"},
    {"card", cli::CmdCard, "make, show and change emulated cards"},
    {"pending", cli::CmdPending, "card-exchange rows left pending, against the card"},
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
               "  ODBCINI             odbc.ini holding the data sources (unixODBC)\n"
               "  MEDSETTLE_CARD      the emulated card file (default ./card.dat)\n"
               "  MEDSETTLE_DATA_DIR  the DDL and demo data (default PREFIX/share/medsettle)\n"
               "\nexamples:\n"
               "  medsettle demo /tmp/counter                   a whole counter on SQLite\n"
               "  medsettle db init --dsn insurance --uid his   the schema on a data source\n"
               "  cd /tmp/counter && ODBCINI=./odbc.ini medsettle shell\n"
               "\nRun 'medsettle COMMAND --help' for the options of one command.\n");
}

}  // namespace

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
      !std::strcmp(argv[1], "help")) {
    Usage(stdout);
    return 0;
  }
  for (const Command &c : kCommands)
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  std::fprintf(stderr, "medsettle: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
