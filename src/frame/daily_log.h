// The daily log of the data sent to the card reader: hosp_YYYYMD.log in the
// current directory (beside hospital.ini), one line per call, never rotated.
//
// The log is the counter's evidence of what reached a card, so it never
// fails silently: every failure is shown and stored ("日志文件... 无法写入")
// naming the file and the system's reason. Whether the caller then goes on
// is the caller's decision: a card write refuses before the card is touched
// when its line cannot be written; a line after the card call cannot undo
// the call, so its failure is reported and the result stands.
#pragma once

#include <ctime>
#include <string>

namespace medsettle {

// "hosp_" + year + month + day ("%d%d%d": no zero padding) + ".log".
std::string DailyLogName(const std::tm &local);
// Today's log file as an absolute path (the current directory's).
std::string DailyLogPath();
// Appends "YYYY-MM-DD HH:MM:SS   TEXT" (text cut after 500 bytes). True when
// the whole line reached the file; otherwise the failure is reported.
// `synced`: on the disk before it returns (the file's data and, when this
// line created it, the directory entry), so that a power cut right after
// cannot lose it.
bool WriteDailyLog(const std::string &text, bool synced = false);
// Whether today's log can be appended to, without writing a line (an
// existing file is opened for appending, a missing one is looked for in a
// writable directory); reports as WriteDailyLog does.
bool CheckDailyLogWritable();

}  // namespace medsettle
