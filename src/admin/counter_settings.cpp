/*
 * Loads the counter's settings from a profile, and tests a file's mode before looking for a key in
 * it.
 */
#include "counter_settings.h"

#include <sys/stat.h>

namespace medsettle::admin {

CounterSettings ReadCounterSettings(const std::string &path) {
  CounterSettings s;
  if (auto profile = Profile::Load(path)) {
    static_cast<HospitalSettings &>(s) = ReadHospitalSettings(*profile);
    s.ini = path;
  } else {
    s.dsn.clear();
    s.uid.clear();
  }
  return s;
}

bool KeyReadableByOthers(const std::string &path) {
  struct stat st;
  // Read permission for group or others is enough; a file that stat cannot examine gives false.
  if (stat(path.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IROTH)) == 0) return false;
  auto profile = Profile::Load(path);
  return profile && !ReadHospitalSettings(*profile).deskey.empty();
}

}  // namespace medsettle::admin
