/*
 * Runs PgBouncer through a shell script, queries its admin console with psql, and creates
 * PostgreSQL roles that log in through it. Shell commands go through one helper that returns
 * output and exit status, and a failed start or console query becomes an exception. Role
 * statements use one superuser connection kept for the whole process. A pooled login creates its
 * role first, then adds a data source to the desk's files, and its later connections as that role
 * fill the pool or keep it busy.
 */
#include "pooler.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "frame/recordset.h"

namespace testenv {
namespace {

constexpr char kAdminPassword[] = "pgbouncer-admin-test";

// An empty variable is refused like an unset one, so callers can use the result without a check of
// their own.
std::string Env(const char *name, const char *what) {
  const char *v = std::getenv(name);
  if (!v || !*v) throw std::runtime_error(std::string(what) + " needs " + name + " (./run test sets it)");
  return v;
}

// The output is read to its end before pclose waits for the command. A command ended by a signal
// has no exit code and reports -1, so callers only compare with 0.
std::string Output(const std::string &cmd, int *status) {
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) throw std::runtime_error("cannot run " + cmd);
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

std::string Script() { return std::string(MEDSETTLE_SOURCE_DIR) + "/tests/support/pgbouncer"; }

// A single-quoted shell word cannot contain a quote, so each one closes the word, adds an escaped
// quote and reopens it: it's becomes 'it'\''s'.
std::string Quoted(const std::string &s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

medsettle::Database &Superuser() {
  // Opened on first use and then shared. If a variable is missing, Env throws before Open and the
  // next call tries again.
  static medsettle::Database db;
  if (!db.IsOpen())
    db.Open("Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so;Servername=" +
                Env("MEDSETTLE_TEST_PG_DIR", "a pooled login") + ";Port=" +
                Env("MEDSETTLE_TEST_PG_PORT", "a pooled login") + ";Database=medsettle;UID=postgres;PWD=",
            15);
  return db;
}

// Only ever counts up, so two logins on one desk get different role and data source names, ending
// in _p1 and _p2 for the roles.
int g_logins = 0;

}  // namespace

int PoolerPort() { return std::atoi(Env("MEDSETTLE_TEST_PGBOUNCER_PORT", "PgBouncer tests").c_str()); }

Pooler::Pooler(const std::vector<std::string> &settings) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "medsettle-pgbouncer.XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs the string's own buffer, which then holds
  // the real path.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  std::string cmd = "MEDSETTLE_PGBOUNCER_OWNER=" + std::to_string(getpid()) + " " + Script() + " start " +
                    Quoted(dir_) + " " + Quoted(Env("MEDSETTLE_TEST_PG_DIR", "a PgBouncer"));
  for (const std::string &s : settings) cmd += " " + Quoted(s);
  int status = 0;
  const std::string out = Output(cmd + " 2>&1", &status);
  if (status != 0) throw std::runtime_error("PgBouncer did not start: " + out);
  // The script's output has to begin with the port: atoi reads the leading digits and gives 0 when
  // there are none.
  port_ = std::atoi(out.c_str());
}

Pooler::~Pooler() {
  int status = 0;
  Output(Script() + " stop " + Quoted(dir_) + " 2>&1", &status);
  std::error_code ec;
  // The error_code overload reports a failed removal in ec, which is ignored, instead of throwing
  // out of the destructor.
  std::filesystem::remove_all(dir_, ec);
}

std::vector<std::map<std::string, std::string>> PoolerShow(int port, const std::string &command) {
  int status = 0;
  const std::string out = Output(std::string("PGPASSWORD=") + kAdminPassword +
                                     " psql -X -A -F '\t' -P footer=off -h 127.0.0.1 -p " + std::to_string(port) +
                                     " -U pgbouncer_admin -d pgbouncer -c " + Quoted(command) + " 2>&1",
                                 &status);
  if (status != 0) throw std::runtime_error("PgBouncer's console: " + command + ": " + out);
  std::istringstream lines(out);
  auto split = [](const std::string &line) {
    std::vector<std::string> cells;
    std::stringstream s(line);
    for (std::string cell; std::getline(s, cell, '\t');) cells.push_back(cell);
    // getline yields no cell after a final tab, so an empty last column is added by hand: "a\tb\t"
    // gives three cells, not two.
    if (!line.empty() && line.back() == '\t') cells.emplace_back();
    return cells;
  };
  std::string line;
  std::getline(lines, line);
  const std::vector<std::string> names = split(line);
  std::vector<std::map<std::string, std::string>> rows;
  while (std::getline(lines, line)) {
    const std::vector<std::string> cells = split(line);
    std::map<std::string, std::string> row;
    // A line with fewer cells than the header gives a row without the last columns, not a read
    // past the end.
    for (size_t i = 0; i < names.size() && i < cells.size(); ++i) row[names[i]] = cells[i];
    rows.push_back(std::move(row));
  }
  return rows;
}

void SuperuserExec(const std::string &sql) { medsettle::ExecuteStatement(Superuser(), sql, {}); }

std::string SuperuserScalar(const std::string &sql, const medsettle::Params &params) {
  medsettle::CRecordsetEx rs(Superuser());
  rs.OpenSql(sql, params);
  // The marker keeps a query without rows apart from one whose value is an empty text.
  return rs.IsEOF() ? std::string("<no row>") : medsettle::ColumnText(rs, 0);
}

PooledLogin::PooledLogin(Desk &desk, int port, const std::string &connSettings, bool roleSettings)
    : port_(port) {
  if (desk.backend() != Backend::PostgreSQL) throw std::runtime_error("a pooled login needs PostgreSQL");
  ++g_logins;
  role_ = desk.schema() + "_p" + std::to_string(g_logins);
  dsn_ = desk.dsn() + "_pool" + std::to_string(g_logins);
  // An identifier of the fixture's own making and a password of the tests'.
  SuperuserExec("create role " + role_ + " login password '" + kPgPassword + "' in role medsettle");
  if (roleSettings) {
    SuperuserExec("alter role " + role_ + " set search_path to " + desk.schema());
    SuperuserExec("alter role " + role_ + " set statement_timeout = '15s'");
  }
  std::ostringstream ini;
  // The file is written back whole with the new section at its end, so the data sources already in
  // it stay usable.
  ini << desk.ReadFile("odbc.ini") << "\n[" << dsn_ << "]\n"
      << "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so\n"
      << "Servername=127.0.0.1\nPort=" << port << "\nDatabase=medsettle\n";
  if (!connSettings.empty()) ini << "ConnSettings=" << connSettings << "\n";
  desk.WriteFile("odbc.ini", ini.str());
  desk.WriteHospitalIni({{"DSN", dsn_}, {"UID", role_}});
}

PooledLogin::~PooledLogin() {
  // An exception leaving a destructor would end the test process, so a failed drop only leaves the
  // role behind.
  try {
    SuperuserExec("drop role if exists " + role_);
  } catch (...) {
  }
}

std::string PooledLogin::ConnectString() const {
  // A prepared statement lives on one server connection, and under transaction pooling the next
  // transaction may get another, so the driver is told not to prepare on the server.
  return "DSN=" + dsn_ + ";UID=" + role_ + ";PWD=" + kPgPassword + ";UseServerSidePrepare=0";
}

namespace {

// The role's own login without the data source's session settings, which
// would otherwise stay on the server connections it opens.
std::string BareLogin(int port, const std::string &role) {
  return "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so;Servername=127.0.0.1;Port=" + std::to_string(port) +
         ";Database=medsettle;UID=" + role + ";PWD=" + kPgPassword + ";UseServerSidePrepare=0";
}

}  // namespace

std::vector<std::unique_ptr<medsettle::Database>> PooledLogin::Hold(int n) const {
  std::vector<std::unique_ptr<medsettle::Database>> held;
  for (int i = 0; i < n; ++i) {
    held.push_back(std::make_unique<medsettle::Database>());
    held.back()->Open(BareLogin(port_, role_), 15);
    held.back()->BeginManualCommit();
    // PgBouncer assigns a server connection when a transaction's first statement arrives, so the
    // select is what makes each login occupy one.
    medsettle::ExecuteStatement(*held.back(), "select 1", {});
  }
  return held;
}

void PooledLogin::Warm(int n) {
  // Hold has all n transactions open before the first commit. Committing one by one while opening
  // would let a freed server connection be used again, and fewer than n would exist.
  for (auto &db : Hold(n)) db->Commit();
}

std::map<std::string, std::string> PooledLogin::Pool() const {
  for (auto &row : PoolerShow(port_, "SHOW POOLS"))
    if (row["user"] == role_ && row["database"] == "medsettle") return row;
  return {};
}

}  // namespace testenv
