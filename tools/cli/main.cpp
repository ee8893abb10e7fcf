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
};

void Usage(FILE *out) {
  std::fprintf(out,
               "usage: medsettle COMMAND [ARGS]\n\n"
               "Hospital-side medical-insurance settlement: the tool over libmedsettle.\n\n"
               "commands:\n");
  for (const Command &c : kCommands) std::fprintf(out, "  %-7s %s\n", c.name, c.summary);
  std::fprintf(out, "\nRun 'medsettle COMMAND --help' for the options of one command.\n");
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
