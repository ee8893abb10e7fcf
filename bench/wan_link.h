// A desk whose library connection goes through a delay proxy: a second data
// source on the proxy's port beside the desk's own (which the desk's own
// statements keep using, directly), and hospital.ini naming it.
#pragma once

#include <map>
#include <string>

#include "desk.h"

namespace wan {

// The data source's name; `options` are extra odbc.ini lines of it
// ("Key=value"). unixODBC keeps looked-up data sources for a while, so each
// call makes a new name.
std::string RouteThrough(testenv::Desk &desk, int proxyPort,
                         const std::map<std::string, std::string> &ini = {},
                         const std::string &options = "");

}  // namespace wan
