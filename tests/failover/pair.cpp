/*
 * Runs the pgpair script against a two-server pair and reads single values back from it. The
 * constructor takes the directory from the environment and the two ports from files in it, and
 * later commands hand that directory to the script. Queries go over a fresh connection naming both
 * servers or over the library's own. AddDataSource rewrites both ini files, so call it before
 * connect_server.
 */
#include "pair.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "dialect.h"
#include "frame/context.h"
#include "frame/recordset.h"

namespace failover {
namespace {

std::string Script() { return std::string(MEDSETTLE_SOURCE_DIR) + "/tests/support/pgpair"; }

int g_sources = 0;

}  // namespace

Pair::Pair() {
  const char *d = std::getenv("MEDSETTLE_TEST_PAIR_DIR");
  if (!d || !*d) throw std::runtime_error("the fail-over tests need MEDSETTLE_TEST_PAIR_DIR (./run test sets it)");
  dir_ = d;
  a_ = std::stoi(testenv::Slurp(dir_ + "/a/port"));
  b_ = std::stoi(testenv::Slurp(dir_ + "/b/port"));
}

// Error output is folded into the text read, so a nonzero exit throws with the script's own words.
std::string Pair::Run(const std::string &command) const {
  const std::string cmd = Script() + " " + command + " '" + dir_ + "' 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  if (pclose(p) != 0) throw std::runtime_error("pgpair " + command + ": " + out);
  return out;
}

int Pair::Primary() const { return std::stoi(Run("primary")); }
int Pair::Failover() { return std::stoi(Run("failover")); }
void Pair::Rejoin() { Run("rejoin"); }

std::string OnPrimary(const Pair &pair, const std::string &schema, const std::string &sql,
                      const medsettle::Params &params) {
  medsettle::Database db;
  // Both servers are named and read-write is demanded, so libpq passes over the standby whichever
  // port holds it.
  db.Open("Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so;Database=medsettle;UID=medsettle;PWD=" +
              std::string(testenv::kPgPassword) + ";ConnSettings={SET search_path TO " + schema +
              "};pqopt={host=127.0.0.1,127.0.0.1 port=" + std::to_string(pair.portA()) + "," +
              std::to_string(pair.portB()) + " target_session_attrs=read-write}",
          15);
  medsettle::CRecordsetEx rs(db);
  rs.OpenSql(sql, params);
  // A query without rows gives a marker, so it can't be taken for an empty value.
  return rs.IsEOF() ? std::string("<no row>") : medsettle::ColumnText(rs, 0);
}

std::string LibraryScalar(const std::string &sql) {
  testenv::TestsOwnStatements own;
  medsettle::CRecordsetEx rs(medsettle::Context().database);
  rs.OpenSql(sql);
  return medsettle::ColumnText(rs, 0);
}

std::string AddDataSource(testenv::Desk &desk, const std::string &lines) {
  // The process-wide count keeps names apart: the first ends in _hosts1, the next in _hosts2.
  const std::string dsn = desk.dsn() + "_hosts" + std::to_string(++g_sources);
  std::ostringstream ini;
  ini << desk.ReadFile("odbc.ini") << "\n[" << dsn << "]\n"
      << "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so\nDatabase=medsettle\n"
      << "ConnSettings=SET client_encoding TO 'GBK';SET search_path TO " << desk.schema() << "\n"
      << lines;
  desk.WriteFile("odbc.ini", ini.str());
  desk.WriteHospitalIni({{"DSN", dsn}});
  return dsn;
}

}  // namespace failover
