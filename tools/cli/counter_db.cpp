#include "counter_db.h"

#include "admin/frame.h"
#include "admin/audit.h"
#include "private_files.h"

namespace cli {

// The command's work on the library (src/admin).
using namespace medsettle::admin;

CounterSettings ReadCounterSettings(const Options &options) {
  CounterSettings s = medsettle::admin::ReadCounterSettings(options.Get("--ini", "hospital.ini"));
  if (!s.ini.empty()) WarnIfKeyReadable(s.ini);
  s.dsn = options.Get("--dsn", s.dsn);
  s.uid = options.Get("--uid", s.uid);
  return s;
}

void OpenForScan(medsettle::Database &db, const CounterSettings &settings, const Options &options) {
  std::string password;
  OpenDatabase(db, settings.dsn, settings.uid, options, &password);
  // StreamingOptions needs an open connection to inspect, hence a second Open, which reuses the
  // password the first one obtained.
  const std::string streaming = StreamingOptions(db);
  if (streaming.empty()) return;
  db.Open(medsettle::BuildConnectString(settings.dsn, settings.uid, password) + streaming,
          medsettle::kTimeoutSeconds);
}

std::string CsvField(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  // Inner quotes are doubled: a"b becomes "a""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace cli
