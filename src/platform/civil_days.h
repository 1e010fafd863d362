// Internal to the platform layer: calendar arithmetic for LocalDateTimeDays.
#pragma once
#include <cstdint>

namespace corvex::platform {

// Days from 30 December 1899 to the given proleptic Gregorian date (month
// 1 to 12), plus the fraction of the day given in milliseconds.
inline double DaysSince1899(int year, int month, int day, std::int64_t millisecond_of_day) {
    // Days from 1 March of year 0, so leap days fall at the end of a year.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    const std::int64_t days_since_1970 = era * 146097 + day_of_era - 719468;
    constexpr std::int64_t kDays1899To1970 = 25569;
    return static_cast<double>(days_since_1970 + kDays1899To1970) +
           static_cast<double>(millisecond_of_day) / 86400000.0;
}

}  // namespace corvex::platform
