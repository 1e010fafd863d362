/*
 * Formats a diagnostic line stamped with the local time and a tick suffix, then appends it to the
 * named file, opening and closing the file on every call.
 */
#include "foundation/trace.h"

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"

namespace corvex {

void WriteLogLine(std::string_view path, std::string_view message) {
    std::string ticks = std::to_string(platform::TickCount());
    // Keeps only the last four digits: a tick count of 1234567 gives 4567.
    if (ticks.size() > 4) ticks.erase(0, ticks.size() - 4);
    std::string line = platform::LocalTimeText() + "/" + ticks + ": ";
    line.append(message);
    line += "\r\n";

    std::FILE* file = std::fopen(std::string(path).c_str(), "ab");
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fflush(file);
    std::fclose(file);
}

}  // namespace corvex
