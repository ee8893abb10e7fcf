// The forms of SQL that one engine needs of its own, chosen here by the
// engine and nowhere else. Every other statement text of the library lies in
// what Transact-SQL, PostgreSQL and SQLite share (the tests refuse the rest).
#pragma once

#include <string>
#include <string_view>

#include "odbc.h"

namespace medsettle {

// SQLite: bounds the connection's page cache to `kib` KiB. Nothing to run
// elsewhere (empty).
std::string PageCacheStatement(const Database &db, int kib);
// SQLite: the files of the connection (column 1 the name, 2 the path).
// Empty elsewhere.
std::string DatabaseFilesQuery(const Database &db);

// PostgreSQL: the statement that makes the transaction's reads one snapshot
// (the day report's). Empty elsewhere: a SQLite transaction reads one
// snapshot already.
std::string SnapshotStatement(const Database &db);

// The value `expr` (SQL) as written into table.column: SQL Server and
// PostgreSQL round a decimal to the column's scale when they store it,
// SQLite keeps whatever the double holds, so there the expression is rounded
// to the declared scale. Elsewhere it stands as given.
std::string StoredExpression(Database &db, const std::string &expr, const char *table, const char *column);
// The same for a bound number: on SQLite rounded to table.column's declared
// scale as a decimal server rounds it (half away from zero, on the value's
// 15 significant digits); elsewhere bound as it is.
Param StoredNumber(Database &db, double value, const char *table, const char *column);
// `value` rounded to `scale` decimals half away from zero, as a decimal
// column takes the 15 significant digits a driver sends of a double.
double RoundAsDecimalColumn(double value, int scale);

// Whether `sql` is one of this file's engine forms (the tests' dialect
// check lets them pass on their own engine).
bool IsEngineForm(std::string_view sql);

}  // namespace medsettle
