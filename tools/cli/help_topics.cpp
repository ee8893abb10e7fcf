#include "help_topics.h"

#include <cstring>

namespace cli {
namespace {

// The order told here is split over two functions: InitialPassword takes the option, the
// environment or the cache, and OpenDatabase adds the prompt. main writes the text with fputs,
// which adds no newline, so the last literal has to end with its own.
const char kPasswords[] =
    "The database password (db, pending, audit, report and the shell's\n"
    "connect_server)\n"
    "\n"
    "A command that connects takes the first of these:\n"
    "  --pwd PASSWORD           for scripts only: every user of the machine sees it\n"
    "                           in ps and /proc (db, pending, audit, report)\n"
    "  MEDSETTLE_DB_PASSWORD    the environment variable\n"
    "  the cached password      DLLPWD in $XDG_CONFIG_HOME/medsettle/profile.ini\n"
    "                           (else ~/.config/...), the file the library reads;\n"
    "                           it must be mode 0600 and the user's own\n"
    "  the prompt               when the data source wants a password that none of\n"
    "                           these gave (or refuses the cached one), it is asked\n"
    "                           on the terminal (/dev/tty) without echo, once\n"
    "\n"
    "A password given by --pwd or MEDSETTLE_DB_PASSWORD that the server refuses\n"
    "is not asked again: the command fails (status 1) saying which one it was.\n"
    "Without a terminal (cron, a service, a pipe without a controlling terminal)\n"
    "and without a password, it fails saying to set MEDSETTLE_DB_PASSWORD.\n"
    "'medsettle shell' asks the same way when connect_server needs a password\n"
    "(else connect_server returns -1). SQLite data sources need none.\n"
    "\n"
    "examples:\n"
    "  medsettle db init --dsn insurance --uid his          asks on the terminal\n"
    "  read -rs MEDSETTLE_DB_PASSWORD && export MEDSETTLE_DB_PASSWORD\n"
    "  MEDSETTLE_DB_PASSWORD=... medsettle pending --no-card  from a script\n";

const char kExitStatus[] =
    "Exit statuses of medsettle\n"
    "\n"
    "  every command   2  a usage error: unknown command, option or subcommand,\n"
    "                     a missing or unexpected argument\n"
    "  --version, --help, help TOPIC\n"
    "                  0  shown\n"
    "  db init         0  the schema was created, or was already there (and the\n"
    "                     demo rows added when asked)\n"
    "                  1  the data source or the login refused, a statement\n"
    "                     failed, the schema is incomplete, or the demo rows\n"
    "                     were refused (a key that cannot sign, rows present)\n"
    "  shell           0  every line ran and none failed\n"
    "                  1  a line failed: its export returned anything but 1, or\n"
    "                     it named no export or had the wrong arguments (with\n"
    "                     --bail the shell stops at that line)\n"
    "  demo            0  every step gave the status expected\n"
    "                  1  the set-up or a step failed\n"
    "  seal            0  done (check: the code verifies)\n"
    "                  1  the input was refused (check: mismatch)\n"
    "  card            0  done\n"
    "                  1  the card or server file could not be read or written,\n"
    "                     or a value was refused (nothing is saved)\n"
    "  pending         0  nothing needs the operator\n"
    "                  1  a row or the card needs the operator (see its verdicts)\n"
    "                  3  the database or the reader could not be read\n"
    "  audit           0  every code verifies\n"
    "                  1  some rows fail (listed)\n"
    "                  3  the database could not be read\n"
    "                  4  no row's code was checked (empty tables, or only\n"
    "                     placeholder codes): nothing is verified\n"
    "  report day      0  the report was made, nothing is left open\n"
    "                  1  the report was made; card exchanges are left pending\n"
    "                     or card writes open (listed)\n"
    "                  3  the database could not be read\n"
    "\n"
    "Each command's --help gives its own; a command not listed here names\n"
    "its statuses there.\n";

}  // namespace

// Names are compared exactly and with case, and name must not be null because strcmp reads it. The
// result points to static text, so the caller never frees it.
const char *HelpTopic(const char *name) {
  if (!std::strcmp(name, "passwords") || !std::strcmp(name, "password")) return kPasswords;
  if (!std::strcmp(name, "exit-status") || !std::strcmp(name, "exit")) return kExitStatus;
  // No match is not yet an error: main goes on to look for a command of that name.
  return nullptr;
}

}  // namespace cli
