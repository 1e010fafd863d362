#include <windows.h>

#include <climits>

#include "platform/text.h"

namespace corvex::platform {

std::u16string CodePageToWide(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    int count = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(count), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(out.data()),
                        count);
    return out;
}

std::string WideToCodePage(std::u16string_view text, bool* lossless) {
    if (lossless) *lossless = true;
    if (text.empty() || text.size() > INT_MAX) return {};
    auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    int length = static_cast<int>(text.size());
    BOOL used_default = FALSE;
    int count = WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, "?", &used_default);
    std::string out(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), count, "?", &used_default);
    if (lossless) *lossless = !used_default;
    return out;
}

}  // namespace corvex::platform
