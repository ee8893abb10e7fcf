#include "hospital_ini.h"

namespace medsettle {

HospitalSettings ReadHospitalSettings(const Profile &profile) {
  const HospitalSettings defaults;
  auto text = [&](const char *key, const std::string &fallback, size_t room) {
    return profile.GetString(kHospitalSection, key, fallback, room);
  };
  auto number = [&](const char *key, int32_t fallback) { return profile.GetInt(kHospitalSection, key, fallback); };
  HospitalSettings s;
  s.dac = number("dac", defaults.dac);
  s.load = number("load", defaults.load);
  s.deskey = text("deskey", defaults.deskey, 99);
  s.com = number("com", defaults.com);
  if (s.com < 0) s.com = defaults.com;
  s.dsn = text("DSN", defaults.dsn, 99);
  s.dsnKeyAbsent = profile.Find(kHospitalSection, "DSN") == nullptr;
  s.uid = text("UID", defaults.uid, 19);
  s.serverip = text("serverip", defaults.serverip, 19);
  s.linkSeconds = number("linktimeout", defaults.linkSeconds);
  if (s.linkSeconds <= 0) s.linkSeconds = defaults.linkSeconds;
  // SQLite keeps up to 2 MiB of the file's pages per connection by default
  // and fills that as the counter's database grows, so the library's memory
  // would creep for thousands of visits. A visit touches far fewer pages
  // than the default here, and the pages it misses are in the kernel's cache.
  s.sqliteCacheKiB = number("sqlitecache", defaults.sqliteCacheKiB);
  return s;
}

}  // namespace medsettle
