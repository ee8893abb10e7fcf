// medsettle demo: a counter desk on the embedded SQLite default with the
// emulated card, set up from nothing and walked through.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands.h"
#include "frame/connection.h"
#include "frame/recordset.h"
#include "medsettle.h"
#include "setup.h"
#include "terminal.h"

namespace fs = std::filesystem;

namespace cli {
namespace {

const char kUsage[] =
    "usage: medsettle demo [DIR]\n"
    "\n"
    "Creates DIR (default ./demo) with hospital.ini, odbc.ini and a SQLite\n"
    "insurance database holding the schema and signed demo parameter rows,\n"
    "then runs the counter's work through libmedsettle. Run it again to start\n"
    "over; afterwards 'cd DIR && ODBCINI=./odbc.ini medsettle shell' continues\n"
    "by hand.\n";

// The demo's DES key for row codes; a site's key lives in its hospital.ini.
constexpr char kDemoKey[] = "2718281828459045";
constexpr char kDsn[] = "medsettle_demo";

std::string SqliteDriver() {
  for (const char *p : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                        "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                        "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so"})
    if (access(p, R_OK) == 0) return p;
  return "SQLite3";  // the name odbcinst registers
}

void Write(const fs::path &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void ShowMessage(const char *text, const char *, void *) {
  std::printf("  ! %s\n", ToTerminal(text).c_str());
}

void Line(const char *label, const std::string &value) {
  std::printf("  %-22s %s\n", label, value.c_str());
}

}  // namespace

int CmdDemo(int argc, char **argv) {
  if (argc > 0 && (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    fs::path dir = fs::absolute(argc > 0 ? argv[0] : "demo");
    fs::create_directories(dir);
    fs::remove(dir / "insurance.db");
    Write(dir / "odbc.ini", std::string("[") + kDsn + "]\nDriver=" + SqliteDriver() +
                                "\nDatabase=" + (dir / "insurance.db").string() + "\nTimeout=15000\n");
    Write(dir / "hospital.ini", std::string("[database1]\nDSN=") + kDsn +
                                    "\nUID=counter1\ndeskey=" + kDemoKey +
                                    "\ndac=1\nload=0\ncom=1\nserverip=127.0.0.1\n");
    // Keep the demo's cached password out of the operator's own profile.
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("MEDSETTLE_CARD", (dir / "card.dat").c_str(), 0);
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir.string());

    std::printf("medsettle demo in %s\n\n", dir.c_str());
    std::printf("Setting up the insurance database (SQLite through ODBC)\n");
    {
      medsettle::Database db;
      db.Open(medsettle::BuildConnectString(kDsn, "counter1", ""), medsettle::kTimeoutSeconds);
      ApplySchema(db, "sqlite");
      LoadDemoData(db, kDemoKey);
    }
    Line("schema", "db/sqlite.sql");
    Line("parameter rows", std::string("signed under the demo key ") + kDemoKey);

    medsettle_set_message_handler(ShowMessage, nullptr);
    std::printf("\nConnecting (connect_server)\n");
    int rc = connect_server();
    Line("result", std::to_string(rc));
    if (rc != 1) return 1;
    {
      medsettle::Database db;
      db.Open(medsettle::BuildConnectString(kDsn, "counter1", ""), medsettle::kTimeoutSeconds);
      medsettle::CRecordsetEx rs(db);
      rs.OpenSql("select jzny from tbl_ndcs");
      Line("working year", medsettle::ColumnText(rs, 0).substr(0, 4));
      rs.OpenSql("select tczgxe from tbl_qfbzcs");
      Line("pooled-fund ceiling", medsettle::ColumnText(rs, 0) + " yuan");
    }
    Line("data source", kDsn);
    commit_hos(1);
    disconnect_server();
    std::printf("\nDone. Continue by hand: cd %s && ODBCINI=./odbc.ini medsettle shell\n", dir.c_str());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "medsettle demo: %s\n", ToTerminal(e.what()).c_str());
    return 1;
  }
  return 0;
}

}  // namespace cli
