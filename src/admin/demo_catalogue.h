// The demo's drug and treatment catalogues, every row signed under a key.
#pragma once

#include <string>

#include "frame/odbc.h"

namespace medsettle::admin {

// Inserts the demo catalogue (docs/catalogue.md) into tbl_ypml, tbl_yplb,
// tbl_zlxmmx and tbl_zllb, each row's code made under `key` over the input
// the ratio lookups rebuild. Throws std::runtime_error when no code can be
// made under `key`, medsettle::DbError when the database refuses a row.
void LoadDemoCatalogue(medsettle::Database &db, const std::string &key);

}  // namespace medsettle::admin
