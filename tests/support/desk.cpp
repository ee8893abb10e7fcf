/*
 * Gives each desk its own directory, data source and, on PostgreSQL, schema, and points the
 * process at them through the current directory, ODBCINI and the XDG variables. Those are
 * process-wide, so the desk made last is the one in force. The constructor writes odbc.ini and
 * sets the environment before its first statement opens the admin connection. Exec, Query and the
 * schema scripts share that connection, which Admin opens on demand. The destructor undoes the
 * work in order: schema, connection, current directory, files.
 */
#include <gtest/gtest.h>

#include "desk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/connection.h"
#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/sql_script.h"
#include "writeback/journal.h"

namespace fs = std::filesystem;

namespace testenv {
namespace {

// Tells the desks of one process apart; the process id in the names tells processes apart.
int g_serial = 0;

// Empty when the variable is unset, which the Desk constructor turns into an error for PostgreSQL.
std::string PgPort() {
  const char *p = std::getenv("MEDSETTLE_TEST_PG_PORT");
  return p ? p : "";
}

}  // namespace

std::string Slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Signed(const std::string &input) {
  std::string code;
  if (medsettle::MakeRowCode(kTestKey, input, code) != 0) throw std::runtime_error("cannot sign " + input);
  return code;
}

// user must point to a std::vector<std::string>. A null text is kept as "<null>", so the call
// still shows up in the list.
void CaptureMessage(const char *text, const char *caption, void *user) {
  EXPECT_STREQ(caption, "medsettle");
  static_cast<std::vector<std::string> *>(user)->push_back(text ? text : "<null>");
}

const char *BackendName(Backend b) { return b == Backend::SQLite ? "SQLite" : "PostgreSQL"; }

// Both always: ctest lists the tests before any server runs, and a missing
// server must fail a PostgreSQL test, not hide it.
std::vector<Backend> Backends() { return {Backend::SQLite, Backend::PostgreSQL}; }

// GoogleTest wants letters, digits and underscores in these names, which both backend names
// satisfy.
std::string BackendParamName(const testing::TestParamInfo<Backend> &info) {
  return BackendName(info.param);
}

// Each backend with each schema, four pairs in all, the two SQLite ones first.
std::vector<BackendSchema> BackendsAndSchemas() {
  std::vector<BackendSchema> all;
  for (Backend b : Backends())
    for (Schema s : {Schema::Insurer, Schema::WithCentralRecord}) all.push_back({b, s});
  return all;
}

std::string BackendSchemaName(const testing::TestParamInfo<BackendSchema> &info) {
  return std::string(BackendName(info.param.backend)) +
         (info.param.schema == Schema::Insurer ? "_InsurersSchema" : "_WithCentralRecord");
}

// Insurer needs nothing here, because the Desk constructor has already run the base part of the
// script.
void ApplySchema(Desk &desk, Schema schema) {
  if (schema == Schema::WithCentralRecord) desk.AddExtension(medsettle::kIntentTable);
}

Desk::Desk(Backend backend, bool withSchema) : backend_(backend) {
  // Checked before the directory is made, so this failure leaves nothing behind.
  if (backend == Backend::PostgreSQL && PgPort().empty())
    throw std::runtime_error("PostgreSQL tests need MEDSETTLE_TEST_PG_PORT (./run test sets it)");
  ++g_serial;
  std::string tmpl = (fs::temp_directory_path() / "medsettle-desk.XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, hence the writable string.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  char cwd[4096];
  // Kept for the destructor, which must leave the directory before removing it.
  oldCwd_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  // unixODBC keeps data-source lookups for a while: a new name per desk.
  dsn_ = "desk_" + std::to_string(getpid()) + "_" + std::to_string(g_serial);
  // The same process id and serial as the data source: desk_4711_2 goes with s_4711_2.
  schema_ = "s_" + std::to_string(getpid()) + "_" + std::to_string(g_serial);

  std::ostringstream ini;
  ini << "[" << dsn_ << "]\n";
  if (backend == Backend::SQLite) {
    ini << "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
        << "Database=" << dir_ << "/insurance.db\n"
        << "Timeout=15000\n";
  } else {
    // The search path is set for each connection made through this source, so unqualified table
    // names, the library's as well as the test's, resolve to this desk's schema.
    ini << "Driver=/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so\n"
        << "Servername=127.0.0.1\nPort=" << PgPort() << "\nDatabase=medsettle\n"
        << "ConnSettings=SET client_encoding TO 'GBK';SET search_path TO " << schema_ << "\n";
  }
  WriteFile("odbc.ini", ini.str());
  // Has to be set before the first connection, as the driver manager finds the data source through
  // it.
  setenv("ODBCINI", (dir_ + "/odbc.ini").c_str(), 1);
  // CachePassword writes below this directory.
  setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
  // The counters' card-write journals.
  setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  if (chdir(dir_.c_str()) != 0) throw std::runtime_error("chdir failed");

  // The admin connection opened here already names the schema in its search path. PostgreSQL
  // accepts a path to a schema that does not exist yet, so the connection can create it.
  if (backend == Backend::PostgreSQL) Exec("create schema " + schema_);
  if (withSchema) medsettle::RunSqlScript(Admin(), medsettle::SqlScriptPart(Ddl(), ""));
}

std::string Desk::Ddl() const {
  return Slurp(std::string(MEDSETTLE_SOURCE_DIR) + "/db/" +
               (backend_ == Backend::SQLite ? "sqlite.sql" : "postgresql.sql"));
}

// The journal is looked up by the current directory, so the count belongs to this desk only while
// the process is still in its directory.
std::string Desk::OpenCardWrites() const {
  std::vector<medsettle::CardIntent> open;
  std::string problem;
  if (!medsettle::Journal(medsettle::Journal::PathFor(medsettle::CurrentDirectory())).ReadOpen(open, problem))
    throw std::runtime_error("the journal cannot be read");
  return std::to_string(open.size());
}

void Desk::AddExtension(const std::string &name) {
  const std::string part = medsettle::SqlScriptPart(Ddl(), name);
  // An unknown name yields a blank part, which would otherwise run as an empty script and look
  // like success.
  if (part.find_first_not_of(" \n") == std::string::npos) throw std::runtime_error("no extension " + name);
  medsettle::RunSqlScript(Admin(), part);
}

Desk::~Desk() {
  // An exception leaving a destructor would end the process, so a failed drop is swallowed and the
  // rest of the cleanup goes on.
  try {
    // A connection that never opened has made no schema to drop.
    if (backend_ == Backend::PostgreSQL && admin_.IsOpen()) Exec("drop schema " + schema_ + " cascade");
  } catch (...) {
  }
  admin_.Close();
  if (chdir(oldCwd_.c_str()) != 0) {
  }
  // With an error code the removal reports failure there instead of throwing.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string Desk::uid() const { return backend_ == Backend::SQLite ? "sa" : "medsettle"; }

// Opens the connection at first use and again once the link is found dead. Callers should fetch it
// anew for each statement.
medsettle::Database &Desk::Admin() {
  // A server restarted under a test ends this connection too.
  if (!admin_.IsOpen() || admin_.LinkDead())
    admin_.Open("DSN=" + dsn_ + ";UID=" + uid() + ";PWD=" + kPgPassword, 15);
  return admin_;
}

void Desk::WriteHospitalIni(const std::map<std::string, std::string> &keys) {
  std::map<std::string, std::string> all{{"DSN", dsn_}, {"UID", uid()}, {"deskey", kTestKey},
                                         {"dac", "1"},  {"load", "0"},  {"com", "1"}};
  // Given keys replace the defaults, and an empty value drops one: {"dac", ""} writes a file
  // without a dac line.
  for (const auto &[k, v] : keys) all[k] = v;
  std::ostringstream out;
  out << "[database1]\n";
  for (const auto &[k, v] : all)
    if (!v.empty()) out << k << "=" << v << "\n";
  WriteFile("hospital.ini", out.str());
  // Private, as the guide has it made: the key is the site's.
  chmod((dir_ + "/hospital.ini").c_str(), 0600);
}

void Desk::WriteFile(const std::string &name, const std::string &content) const {
  std::ofstream out(dir_ + "/" + name, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string Desk::ReadFile(const std::string &name) const { return Slurp(dir_ + "/" + name); }

void Desk::CachePassword(const std::string &password) {
  // WriteFile creates no directories, so they must exist before the profile is written.
  fs::create_directories(dir_ + "/config/medsettle");
  chmod((dir_ + "/config").c_str(), 0700);
  chmod((dir_ + "/config/medsettle").c_str(), 0700);
  std::string path = dir_ + "/config/medsettle/profile.ini";
  WriteFile("config/medsettle/profile.ini", "[DLL]\nDLLPWD=" + password + "\n");
  chmod(path.c_str(), 0600);
}

void Desk::CacheRightPassword() { CachePassword(kPgPassword); }

void Desk::Exec(const std::string &sql, const medsettle::Params &params) {
  medsettle::ExecuteStatement(Admin(), sql, params);
}

std::vector<std::vector<std::string>> Desk::Query(const std::string &sql,
                                                  const medsettle::Params &params) {
  // Starts with a fresh recordset and row list on each run, so rows read before a broken link are
  // not returned twice.
  auto read = [&] {
    medsettle::CRecordsetEx rs(Admin());
    rs.OpenSql(sql, params);
    std::vector<std::vector<std::string>> rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::vector<std::string> row;
      for (int i = 0; i < rs.columnCount(); ++i) row.push_back(medsettle::ColumnText(rs, i));
      rows.push_back(std::move(row));
    }
    return rows;
  };
  try {
    // One retry only: Admin reopens a dead link on the second run, and a second LinkDown reaches
    // the caller. Exec has no such retry.
    return read();
  } catch (const medsettle::LinkDown &) {
    return read();  // the server was restarted since the last query: ask again
  }
}

std::string Desk::Scalar(const std::string &sql, const medsettle::Params &params) {
  auto rows = Query(sql, params);
  // The marker keeps a missing row apart from a value that is an empty string.
  return rows.empty() || rows[0].empty() ? std::string("<no row>") : rows[0][0];
}

// The year row takes the first four characters of jzny, so 202612 gives nd 2026. Both rows get a
// fixed dac, not a computed one; a test that needs a real code must update it afterwards, as
// Counter does for tbl_ndcs.
void Desk::InsertStartupRows(const std::string &jzny, const std::string &tczgxe) {
  Exec("insert into tbl_qfbzcs (nd, yydm, ryxz, zycs, qfje, zjbl, jdbl, dac, tczgxe) "
       "values (?, 'H001', '11', 1, 500, 0, 0, '00000000', ?)",
       {medsettle::Param::Text(jzny.substr(0, 4)), medsettle::Param::Text(tczgxe)});
  Exec("insert into tbl_ndcs values (?, '1', '00000000')", {medsettle::Param::Text(jzny)});
}

}  // namespace testenv
