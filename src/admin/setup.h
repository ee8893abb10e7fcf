// Database set-up shared by `db` and `demo`: schema files, demo parameter
// rows signed under a key, the demo desk's configuration files.
#pragma once

#include <string>

#include "frame/odbc.h"

namespace medsettle::admin {

// db/ of the source tree or of the installation (MEDSETTLE_DATA_DIR wins).
std::string DataDir();
// "sqlite", "postgresql" or "sqlserver" from the driver's DBMS name.
std::string BackendOf(medsettle::Database &db);
// Runs db/<backend>.sql.
// What medsettle db init creates: the insurer's schema and the catalogue
// names (never the intent table, which only db upgrade adds).
std::string InitSchema(const std::string &backend);
void ApplySchema(medsettle::Database &db, const std::string &backend);
// The demo's parameter rows, their codes made under `key`.
void LoadDemoData(medsettle::Database &db, const std::string &key);
// Reads a whole file; throws std::runtime_error naming it.
std::string ReadFileOrThrow(const std::string &path);

}  // namespace medsettle::admin
