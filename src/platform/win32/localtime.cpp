#include <windows.h>

#include "platform/text.h"

namespace corvex::platform {

std::string LocalTimeText() {
    wchar_t text[64];
    int length = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, text, 64);
    if (length <= 1) return {};
    return WideToCodePage(std::u16string_view(reinterpret_cast<const char16_t*>(text), length - 1));
}

}  // namespace corvex::platform
