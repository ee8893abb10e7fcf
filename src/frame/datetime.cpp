/*
 * Converts between fixed-layout date text and numbers, and stamps the current local time. Parsing
 * works by position: length first, then digits and separators, then ranges, each step relying on
 * the one before.
 */
#include "datetime.h"

#include "text.h"

namespace medsettle {
namespace {

// Takes bare digits only, so a sign or blank fails; `out` is written only on success.
bool Digits(const std::string &s, size_t at, size_t n, int &out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// `month` must already be 1 to 12, since it indexes the table. 1900 has 28 days in February, 2000
// has 29.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<DateTime> ParseDateTime(const std::string &s) {
  DateTime t{0, 0, 0, 0, 0, 0};
  // Fixing the length first keeps every index below inside the string.
  if (s.size() != 10 && s.size() != 19) return std::nullopt;
  if (!Digits(s, 0, 4, t.year) || s[4] != '-' || !Digits(s, 5, 2, t.month) || s[7] != '-' ||
      !Digits(s, 8, 2, t.day))
    return std::nullopt;
  if (s.size() == 19 && (s[10] != ' ' || !Digits(s, 11, 2, t.hour) || s[13] != ':' ||
                         !Digits(s, 14, 2, t.minute) || s[16] != ':' || !Digits(s, 17, 2, t.second)))
    return std::nullopt;
  // The month test must precede DaysInMonth; "2023-02-29" fails here, 29 being above 28.
  if (t.year < 1900 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return std::nullopt;
  return t;
}

std::string CardTimestamp(const DateTime &t) {
  return Format("%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

std::string DateTimeText(const std::tm &local) {
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DateTimeText(local);
}

}  // namespace medsettle
