// The daily log of the data sent to the card reader: hosp_YYYYMD.log in the
// current directory (beside hospital.ini), one line per call, never rotated.
// It holds the card-record text of each Purchase and the mod() line of each
// Mod, and nothing else.
//
// A line that cannot be written never refuses or changes a result: the
// failure is shown and stored ("日志文件... 无法写入") naming the file and
// the system's reason, and the caller goes on. What a card write needs on
// the disk before the card is touched is in its own journal
// (writeback/journal.h), never here.
#pragma once

#include <ctime>
#include <string>

#include "outcome.h"

namespace medsettle {

// "hosp_" + year + month + day ("%d%d%d": no zero padding) + ".log".
std::string DailyLogName(const std::tm &local);
// Today's log file as an absolute path (the current directory's).
std::string DailyLogPath();
// Appends "YYYY-MM-DD HH:MM:SS   TEXT" (text cut after 500 bytes). 1 when
// the whole line reached the file; otherwise -1 with the failure's message
// (stored), which the caller adds to its own outcome and goes on.
// `synced`: on the disk before it returns (the file's data and, when this
// line created it, the directory entry), so that a power cut right after
// cannot lose it.
Outcome WriteDailyLog(const std::string &text, bool synced = false);
// Whether the log of the day of `when` (yyyy-mm-dd hh:mm:ss) or today's
// has a line whose text contains `mark` (a card write resolved after a crash
// that may have come between the card call and its line).
bool DailyLogHas(const std::string &mark, const std::string &when);
// Whether today's log can be appended to, without writing a line (an
// existing file is opened for appending, a missing one is looked for in a
// writable directory); reports as WriteDailyLog does.
Outcome CheckDailyLogWritable();

}  // namespace medsettle
