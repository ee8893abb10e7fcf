// The text of a statement with its bound values in their places, for the
// operator: the second message box after a failed insert, the "not found"
// messages of the parameter look-ups.
#pragma once

#include <string>

#include "frame/odbc.h"

namespace medsettle {

// Each parameter marker outside a quoted literal becomes its value written
// as an SQL literal would be: texts quoted with inner quotes doubled,
// numbers printed. For display only: never run the result.
std::string StatementForDisplay(const std::string &sql, const Params &values);

}  // namespace medsettle
