// The settlement-time parser: "yyyy-mm-dd hh:mm:ss", or "yyyy-mm-dd" for
// midnight, every field range-checked (month lengths and leap years
// included). Nothing else is accepted: the card gets exactly what the
// counter meant, whatever the process's locale.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace medsettle {

struct DateTime {
  int year, month, day, hour, minute, second;
};

std::optional<DateTime> ParseDateTime(const std::string &text);
// "%Y%m%d%H%M%S": the 14 digits the card stores.
std::string CardTimestamp(const DateTime &t);

// "yyyy-mm-dd hh:mm:ss" of a local time (the daily log's stamp), and of now.
std::string DateTimeText(const std::tm &local);
std::string LocalTimeText();

}  // namespace medsettle
