#include <time.h>

#include <cstdio>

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

}  // namespace corvex::platform
