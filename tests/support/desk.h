// A counter desk for integration tests: a temporary directory that is the
// current directory (hospital.ini, the daily log, the card), an odbc.ini with
// a data source of its own on SQLite or on the test PostgreSQL server (a
// schema of its own there), and a private general profile for the password.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/odbc.h"

namespace testenv {

enum class Backend { SQLite, PostgreSQL };
const char *BackendName(Backend b);
// SQLite and the PostgreSQL server that ./run test starts.
std::vector<Backend> Backends();
// The whole file; empty when it cannot be read.
std::string Slurp(const std::string &path);
// The row code of input under kTestKey; throws when none can be made.
std::string Signed(const std::string &input);
// A message handler keeping every text in the std::vector<std::string> at
// user; every message box of the library is captioned "medsettle".
void CaptureMessage(const char *text, const char *caption, void *user);
// For TEST_P names.
std::string BackendParamName(const testing::TestParamInfo<Backend> &info);

// The schema a database test runs on: the insurer's alone, or with the
// optional central record of card writes (medsettle db upgrade). The
// exports must give the same results on both.
enum class Schema { Insurer, WithCentralRecord };
struct BackendSchema {
  Backend backend;
  Schema schema;
};
std::vector<BackendSchema> BackendsAndSchemas();
std::string BackendSchemaName(const testing::TestParamInfo<BackendSchema> &info);
// The central record added to the desk's database where `schema` has it.
class Desk;
void ApplySchema(Desk &desk, Schema schema);

inline constexpr char kTestKey[] = "3141592653589793";
inline constexpr char kPgPassword[] = "medsettle-test";

class Desk {
 public:
  // withSchema: the insurer's schema alone (db/*.sql without its extensions).
  explicit Desk(Backend backend, bool withSchema = true);
  ~Desk();
  Desk(const Desk &) = delete;
  Desk &operator=(const Desk &) = delete;

  Backend backend() const { return backend_; }
  const std::string &dir() const { return dir_; }
  const std::string &dsn() const { return dsn_; }
  // The desk's own schema on PostgreSQL.
  const std::string &schema() const { return schema_; }
  std::string uid() const;

  // hospital.ini with DSN/UID of this desk plus the given keys (section
  // database1); a key given as "" is left out.
  void WriteHospitalIni(const std::map<std::string, std::string> &keys = {});
  void WriteFile(const std::string &name, const std::string &content) const;
  std::string ReadFile(const std::string &name) const;
  // The password the library finds cached (the server's for PostgreSQL).
  void CachePassword(const std::string &password);
  void CacheRightPassword();

  // Statements and queries on a connection of the test's own (autocommit).
  void Exec(const std::string &sql, const medsettle::Params &params = {});
  std::vector<std::vector<std::string>> Query(const std::string &sql,
                                              const medsettle::Params &params = {});
  std::string Scalar(const std::string &sql, const medsettle::Params &params = {});
  // An extension section of db/*.sql (frame/sql_script.h), as medsettle db
  // init or upgrade adds it.
  void AddExtension(const std::string &name);
  // The card writes the journal of this desk's counter holds open, as the
  // text of their count (as Scalar gives a count).
  std::string OpenCardWrites() const;
  // A minimal parameter set that lets connect_server succeed.
  void InsertStartupRows(const std::string &jzny = "202601", const std::string &tczgxe = "50000");

 private:
  medsettle::Database &Admin();
  std::string Ddl() const;

  Backend backend_;
  std::string dir_, oldCwd_, dsn_, schema_;
  medsettle::Database admin_;
};

}  // namespace testenv
