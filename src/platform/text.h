// Text conversions between the library's three text forms:
//  - 8-bit texts in the system code page (std::string). On Linux the code page is
//    Windows-1252; its five undefined bytes 0x81 0x8D 0x8F 0x90 0x9D map to the
//    control characters of the same number, and a character the code page cannot
//    hold becomes '?'. On Windows it is the process code page.
//  - UTF-16 texts (std::u16string), as the automation interface carries them.
//  - UTF-8 (std::string), the form that digests of texts are taken over.
// Pure functions, any thread. Every conversion is length-counted: a 0x00 byte or
// code unit is an ordinary character.
#pragma once
#include <string>
#include <string_view>

namespace corvex::platform {

std::u16string CodePageToWide(std::string_view text);

// `lossless`, when given, is set to false if any character had to become '?'.
// No character is replaced by a look-alike: one the code page lacks always
// becomes '?', on every platform.
std::string WideToCodePage(std::u16string_view text, bool* lossless = nullptr);

// Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::u16string_view text);

// Malformed sequences become U+FFFD.
std::u16string Utf8ToWide(std::string_view text);

// The current local time as the system's long time format; on Linux always the
// 24-hour "HH:MM:SS".
std::string LocalTimeText();
// The current local date and time as days since 30 December 1899, midnight,
// with the time of day as the fraction (the automation "date" form).
double LocalDateTimeDays();

}  // namespace corvex::platform
