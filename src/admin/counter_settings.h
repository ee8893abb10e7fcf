// hospital.ini as the command reads it for the counter's day-end work: the
// library's own reading of [database1], so that the command logs in and
// checks codes as connect_server would.
#pragma once

#include <string>

#include "frame/hospital_ini.h"

namespace medsettle::admin {

struct CounterSettings : HospitalSettings {
  std::string ini;  // the file read; empty when there was none
};

// The file's settings, its absent keys with connect_server's defaults.
// Without the file the data source and the login are empty (nothing to
// open) and the rest keeps the defaults.
CounterSettings ReadCounterSettings(const std::string &path);

// Whether the file holds a deskey that accounts other than its owner's can
// read (it signs every row the counter writes).
bool KeyReadableByOthers(const std::string &path);

}  // namespace medsettle::admin
