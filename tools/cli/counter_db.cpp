#include "counter_db.h"

#include "frame/connection.h"
#include "frame/connection_string.h"
#include "frame/profile.h"
#include "audit.h"
#include "private_files.h"

namespace cli {

CounterSettings ReadCounterSettings(const Options &options) {
  CounterSettings s;
  const std::string path = options.Get("--ini", "hospital.ini");
  if (auto profile = medsettle::Profile::Load(path)) {
    s.ini = path;
    WarnIfKeyReadable(path);
    // The same rooms as connect_server reads them with.
    s.dsn = profile->GetString("database1", "DSN", "", 99);
    s.uid = profile->GetString("database1", "UID", "", 19);
    s.deskey = profile->GetString("database1", "deskey", "", 99);
    s.dac = profile->GetInt("database1", "dac", 1);
    s.com = profile->GetInt("database1", "com", 1);
  }
  s.dsn = options.Get("--dsn", s.dsn);
  s.uid = options.Get("--uid", s.uid);
  return s;
}

void OpenForScan(medsettle::Database &db, const CounterSettings &settings, const Options &options) {
  std::string password;
  OpenDatabase(db, settings.dsn, settings.uid, options, &password);
  const std::string streaming = StreamingOptions(db);
  if (streaming.empty()) return;
  db.Open(medsettle::BuildConnectString(settings.dsn, settings.uid, password) + streaming,
          medsettle::kTimeoutSeconds);
}

std::string CsvField(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

}  // namespace cli
