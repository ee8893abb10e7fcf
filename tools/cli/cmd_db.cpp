// medsettle db: create the insurance schema on a data source.
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "frame/connection.h"
#include "setup.h"

namespace cli {
namespace {

const char kUsage[] =
    "usage: medsettle db init --dsn DSN [--uid USER] [--pwd PASSWORD] [--demo KEY]\n"
    "\n"
    "Creates the tables and indexes of the insurance database on an ODBC data\n"
    "source; the DDL (SQLite, PostgreSQL or SQL Server) is chosen from the driver.\n"
    "\n"
    "options:\n"
    "  --dsn DSN       the data source, as odbc.ini names it\n"
    "  --uid USER      the database login\n"
    "  --pwd PASSWORD  its password (or MEDSETTLE_DB_PASSWORD)\n"
    "  --demo KEY      also load the demo parameter rows, signed under KEY (the\n"
    "                  16-digit deskey of hospital.ini)\n"
    "\n"
    "examples:\n"
    "  medsettle db init --dsn insurance --uid his\n"
    "  ODBCINI=./odbc.ini medsettle db init --dsn demo --demo 3141592653589793\n";

}  // namespace

int CmdDb(int argc, char **argv) {
  if (argc < 1 || !std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h")) {
    std::fputs(kUsage, argc < 1 ? stderr : stdout);
    return argc < 1 ? 2 : 0;
  }
  if (std::strcmp(argv[0], "init") != 0) {
    std::fprintf(stderr, "medsettle db: unknown subcommand '%s'\n%s", argv[0], kUsage);
    return 2;
  }
  std::string dsn, uid, pwd, demoKey;
  if (const char *p = std::getenv("MEDSETTLE_DB_PASSWORD")) pwd = p;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string &out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    bool ok = (a == "--dsn" && value(dsn)) || (a == "--uid" && value(uid)) ||
              (a == "--pwd" && value(pwd)) || (a == "--demo" && value(demoKey));
    if (!ok) {
      std::fprintf(stderr, "medsettle db: bad option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (dsn.empty()) {
    std::fprintf(stderr, "medsettle db: --dsn is required\n%s", kUsage);
    return 2;
  }
  try {
    medsettle::Database db;
    db.Open(medsettle::BuildConnectString(dsn, uid, pwd), medsettle::kTimeoutSeconds);
    std::string backend = BackendOf(db);
    ApplySchema(db, backend);
    if (!demoKey.empty()) LoadDemoData(db, demoKey);
    std::printf("created the insurance schema (%s) on %s%s\n", backend.c_str(), dsn.c_str(),
                demoKey.empty() ? "" : ", with the demo parameter rows");
  } catch (const std::exception &e) {
    std::fprintf(stderr, "medsettle db: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace cli
