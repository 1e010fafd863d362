/*
 * Gives the user's local time as locale-formatted text in the process code page, and the local
 * date and time as a day count for DaysSince1899.
 */
#include <windows.h>

#include "platform/civil_days.h"
#include "platform/text.h"

namespace corvex::platform {

std::string LocalTimeText() {
    wchar_t text[64];
    // The returned length counts the terminating null, so 0 means failure and 1 means empty text.
    int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, text, 64);
    if (length <= 1) return {};
    return WideToCodePage(std::u16string_view(reinterpret_cast<const char16_t*>(text), length - 1));
}

double LocalDateTimeDays() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // Milliseconds since local midnight; for example 13:45:30.250 gives 49,530,250.
    const std::int64_t millisecond =
        ((local.wHour * 60 + local.wMinute) * 60 + local.wSecond) * std::int64_t{1000} + local.wMilliseconds;
    return DaysSince1899(local.wYear, local.wMonth, local.wDay, millisecond);
}

}  // namespace corvex::platform
