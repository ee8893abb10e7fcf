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

inline constexpr char kTestKey[] = "3141592653589793";
inline constexpr char kPgPassword[] = "medsettle-test";

class Desk {
 public:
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
  // A minimal parameter set that lets connect_server succeed.
  void InsertStartupRows(const std::string &jzny = "202601", const std::string &tczgxe = "50000");

 private:
  medsettle::Database &Admin();

  Backend backend_;
  std::string dir_, oldCwd_, dsn_, schema_;
  medsettle::Database admin_;
};

}  // namespace testenv
