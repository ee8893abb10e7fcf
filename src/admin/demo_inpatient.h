// Demo parameters of the inpatient settlement for person category "11".
#pragma once

#include <string>

#include "frame/odbc.h"

namespace medsettle::admin {

// Deductibles from the second and third admission (the first admission's row
// comes with the start-up rows), basic bands for short and long contribution
// periods, relief bands and a civil-servant ratio; every coded row signed
// under key. Throws when the key cannot sign.
void LoadDemoInpatientParameters(medsettle::Database &db, const std::string &key,
                                 const std::string &hospital, const std::string &year);

}  // namespace medsettle::admin
