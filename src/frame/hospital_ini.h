// hospital.ini's [database1]: each key with its room and its default, read
// once for connect_server and for the command's day-end work alike.
#pragma once

#include <cstdint>
#include <string>

#include "connection_string.h"
#include "profile.h"

namespace medsettle {

inline constexpr char kHospitalSection[] = "database1";

struct HospitalSettings {
  int32_t dac = 1;
  int32_t load = 1;
  // Without a deskey no row code can be checked or made: every check and
  // every code then fails, as with a key that is not 16 digits.
  std::string deskey;
  int32_t com = 1;  // the reader port; a negative one counts as 1
  std::string dsn = "0";
  // An absent DSN key opens the data source "0" only where there is one; an
  // empty one is refused (the driver manager would take it for a file).
  bool dsnKeyAbsent = true;
  std::string uid = "0";
  std::string serverip = "0";
  // linktimeout: seconds after which a silent link to the database counts
  // as down; 0 or less keeps the default.
  int32_t linkSeconds = LinkLimits{}.linkSeconds;
  // sqlitecache: a SQLite connection's page cache in KiB; 0 or less keeps
  // SQLite's own.
  int32_t sqliteCacheKiB = 256;
};

// A missing key takes its default.
HospitalSettings ReadHospitalSettings(const Profile &profile);

}  // namespace medsettle
