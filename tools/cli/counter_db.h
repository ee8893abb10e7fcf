// The counter's insurance database for the day-end commands (audit, report):
// the data source, login and row-code key of hospital.ini, which options
// override, and a connection that streams a whole table.
#pragma once

#include <cstdint>
#include <string>

#include "admin/counter_settings.h"
#include "admin/frame.h"
#include "options.h"

namespace cli {

using medsettle::admin::CounterSettings;

// --ini FILE (default ./hospital.ini), section database1; --dsn and --uid
// win over the file's DSN and UID.
CounterSettings ReadCounterSettings(const Options &options);

// Opens the data source, its driver asked to hand out long results row by
// row (StreamingOptions of audit.h). Throws DbError.
void OpenForScan(medsettle::Database &db, const CounterSettings &settings, const Options &options);

// A CSV field (RFC 4180): quoted when it holds a comma, a quote or a line
// end. The text is passed as it is (CP936).
std::string CsvField(const std::string &text);

// The help lines of --dsn, --uid and --ini.
inline constexpr char kCounterOptionsHelp[] =
    "  --dsn DSN       data source (default: DSN of hospital.ini, section database1)\n"
    "  --uid USER      user name (default: UID of hospital.ini)\n"
    "  --ini FILE      the hospital.ini to read (default: ./hospital.ini)\n";

}  // namespace cli
