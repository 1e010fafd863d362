/*
 * Reads the wall clock, splits it into local calendar fields with localtime_r, and turns them into
 * a 24-hour text or a day count with the time of day as its fraction.
 */
#include <time.h>

#include <cstdio>

#include "platform/civil_days.h"
#include "platform/text.h"

namespace corvex::platform {

std::string LocalTimeText() {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

double LocalDateTimeDays() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Milliseconds since local midnight: 13:05:09.250 gives ((13*60+5)*60+9)*1000+250 = 47109250.
    const std::int64_t millisecond =
        ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * std::int64_t{1000} + now.tv_nsec / 1000000;
    return DaysSince1899(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, millisecond);
}

}  // namespace corvex::platform
