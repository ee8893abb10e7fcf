// The text of a parameter look-up with its bound values written in, for the
// "not found" messages that show the operator what was asked.
#pragma once

#include <string>

#include "frame/odbc.h"

namespace medsettle {

// Each '?' outside a quoted literal becomes its value: texts in single quotes
// (quotes doubled), integers in decimal, doubles with "%.15g". Only ever
// shown, never run.
std::string SqlWithValues(const std::string &sql, const Params &values);

}  // namespace medsettle
