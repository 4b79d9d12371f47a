// SPDX-License-Identifier: MIT
// Dates (calendar.h), by the usual conversion between a civil date and a
// count of days, which holds for every year of the proleptic calendar.
#include "host/calendar.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace host {

namespace {

// DateOfDay stops here, so that the year keeps four digits.
constexpr int64_t kLastDay = 2932896;  // 9999-12-31

bool Leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Counts years from March, so that a leap day falls at the end of its year; January and February
// belong to the year before. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080,
// and 4 * 146097 + 135080 - 719468 is 0. The divisions need a year that is not negative.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Does not check the length; Split does that first.
bool Digits(std::string_view text, size_t at, size_t count, int64_t& value) {
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool Split(std::string_view text, int64_t& y, int64_t& m, int64_t& d) {
  return text.size() == 10 && text[4] == '-' && text[7] == '-' && Digits(text, 0, 4, y) &&
         Digits(text, 5, 2, m) && Digits(text, 8, 2, d);
}

}  // namespace

bool ValidDate(std::string_view text) {
  int64_t y = 0, m = 0, d = 0;
  if (!Split(text, y, m, d) || y < 1970 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month was checked above, so the index stays within the table.
  return d <= kDays[m - 1] + (m == 2 && Leap(y) ? 1 : 0);
}

int64_t DayNumber(std::string_view text) {
  int64_t y = 0, m = 0, d = 0;
  Split(text, y, m, d);
  return DaysFromCivil(y, m, d);
}

// Undoes DaysFromCivil; days outside the range are moved to its nearest end. Day 0 gives doe
// 135080, yoe 369, doy 306 and mp 10, which is January 1, 1970.
std::string DateOfDay(int64_t days) {
  if (days < 0) days = 0;
  if (days > kLastDay) days = kLastDay;
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d));
  return text;
}

bool TodayUtc(std::string& date, std::string& why) {
  const char* given = std::getenv("UNIBITE_TODAY");
  // A variable that is set but empty counts as given and fails, without falling back to the clock.
  if (given != nullptr) {
    if (!ValidDate(given)) {
      why = "UNIBITE_TODAY is not a date YYYY-MM-DD from 1970-01-01 to 9999-12-31";
      return false;
    }
    date = given;
    return true;
  }
  date = ClockDateUtc();
  return true;
}

std::string ClockDateUtc() {
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Rounds down, also before 1970: -1 second gives day -1, which DateOfDay then raises to
  // 1970-01-01.
  return DateOfDay((now >= 0 ? now : now - 86399) / 86400);
}

}  // namespace host
