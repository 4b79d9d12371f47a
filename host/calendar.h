// SPDX-License-Identifier: MIT
// Dates as the game's files write them: YYYY-MM-DD in the proleptic
// Gregorian calendar, always UTC, so that a date means the same day to every
// player wherever they are.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// True for a real date written YYYY-MM-DD, from 1970-01-01 to 9999-12-31.
bool ValidDate(std::string_view text);

// Days from 1970-01-01 to the date `text`, which must be valid.
int64_t DayNumber(std::string_view text);

// The date `days` days after 1970-01-01 (0 to 2932896).
std::string DateOfDay(int64_t days);

// Today's date in UTC by the system's clock; the environment variable
// UNIBITE_TODAY (a date) takes its place, so that tests can name the day.
// False with the reason in `why` when UNIBITE_TODAY holds no valid date.
bool TodayUtc(std::string& date, std::string& why);

// Today's date in UTC by the system's clock alone.
std::string ClockDateUtc();

}  // namespace host
