#include "setup.h"

#include <strings.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "frame/recordset.h"
#include "frame/rowcode.h"
#include "frame/sql_script.h"
#include "frame/text.h"
#include "demo_catalogue.h"
#include "demo_inpatient.h"
#include "settle/inpatient_params.h"

using medsettle::Param;

namespace medsettle::admin {

// An installed command (prefix/bin/medsettle) uses prefix/share/medsettle, so an
// unpacked or moved installation finds its own data (the build tree links
// share/medsettle to the source tree's db/); else the configured prefix's.
std::string DataDir() {
  if (const char *d = std::getenv("MEDSETTLE_DATA_DIR"); d && *d) return d;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path installed = exe.parent_path().parent_path() / "share" / "medsettle";
    if (std::filesystem::is_regular_file(installed / "sqlite.sql", ec)) return installed.string();
  }
  return MEDSETTLE_DATA_DIR;
}

std::string ReadFileOrThrow(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string BackendOf(medsettle::Database &db) {
  const std::string &name = db.dbmsName();
  if (strncasecmp(name.c_str(), "SQLite", 6) == 0) return "sqlite";
  if (strncasecmp(name.c_str(), "PostgreSQL", 10) == 0) return "postgresql";
  return "sqlserver";
}

std::string InitSchema(const std::string &backend) {
  const std::string ddl = ReadFileOrThrow(DataDir() + "/" + backend + ".sql");
  return medsettle::SqlScriptPart(ddl, "") + medsettle::SqlScriptPart(ddl, medsettle::kCatalogueNames);
}

void ApplySchema(medsettle::Database &db, const std::string &backend) {
  medsettle::RunSqlScript(db, InitSchema(backend));
}

namespace {

std::string Code(const std::string &key, const std::string &input) {
  std::string code;
  if (medsettle::MakeRowCode(key, input, code) != 0)
    throw std::runtime_error("cannot sign demo rows: the key must be 16 decimal digits");
  return code;
}

// The card layout the emulator writes cards in.
void LoadCardLayout(medsettle::Database &db) {
  std::istringstream csv(ReadFileOrThrow(DataDir() + "/demo/tbl_ick.csv"));
  std::string line;
  std::getline(csv, line);  // header
  while (std::getline(csv, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream row(line);
    for (std::string cell; std::getline(row, cell, ',');) f.push_back(cell);
    if (f.size() < 4) continue;
    medsettle::ExecuteStatement(db, "insert into tbl_ick values (?, ?, ?, ?)",
                                {Param::Int(std::atoi(f[0].c_str())), Param::Text(f[1]),
                                 Param::Text(f[2]), Param::Text(f[3])});
  }
}

}  // namespace

void LoadDemoData(medsettle::Database &db, const std::string &key) {
  const std::string hospital = "H0001";
  const std::string jzny = "202612";
  medsettle::ExecuteStatement(db, "insert into tbl_xt values (?)", {Param::Text(hospital)});
  medsettle::ExecuteStatement(db, "insert into tbl_ndcs values (?, ?, ?)",
                              {Param::Text(jzny), Param::Text("1"), Param::Text(Code(key, medsettle::AnnualRowInput(jzny, "1")))});
  // The deductible standards carry the pooled-fund ceiling read at connection.
  medsettle::ExecuteStatement(
      db, "insert into tbl_qfbzcs values (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {Param::Text(jzny.substr(0, 4)), Param::Text(hospital), Param::Text("11"), Param::Int(1),
       Param::Text("800"), Param::Text("0"), Param::Text("0"),
       Param::Text(Code(key, medsettle::DeductibleRowInput(jzny.substr(0, 4), "11", hospital, 1, 800, 0))),
       Param::Text("60000")});
  LoadCardLayout(db);
  LoadDemoCatalogue(db, key);
  LoadDemoInpatientParameters(db, key, hospital, jzny.substr(0, 4));
}

}  // namespace medsettle::admin
