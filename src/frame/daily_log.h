// The daily log of the data sent to the card reader: hosp_YYYYMD.log in the
// current directory (beside hospital.ini), one line per call, never rotated.
#pragma once

#include <ctime>
#include <string>

namespace medsettle {

// "hosp_" + year + month + day ("%d%d%d": no zero padding) + ".log".
std::string DailyLogName(const std::tm &local);
// Appends "YYYY-MM-DD HH:MM:SS   TEXT" (text cut after 500 bytes). Never
// fails its caller: a file that cannot be written is passed over.
void WriteDailyLog(const std::string &text);

}  // namespace medsettle
