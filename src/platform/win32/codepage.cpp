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
    if (text.empty()) return {};
    if (text.size() > INT_MAX) {
        if (lossless) *lossless = false;
        return {};
    }
    auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    int length = static_cast<int>(text.size());
    // Without WC_NO_BEST_FIT_CHARS the system silently writes a look-alike for
    // a character the code page lacks ('A' for U+0100) and does not report it:
    // two different secrets would make one key, and the Linux build, which has
    // no best fit, would refuse what this one takes. With it, such characters
    // become '?' and are reported like any other.
    constexpr DWORD kFlags = WC_NO_BEST_FIT_CHARS;
    BOOL used_default = FALSE;
    int count = WideCharToMultiByte(CP_ACP, kFlags, wide, length, nullptr, 0, "?", &used_default);
    std::string out(static_cast<std::size_t>(count), '\0');
    if (count > 0) count = WideCharToMultiByte(CP_ACP, kFlags, wide, length, out.data(), count, "?", &used_default);
    out.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    // A conversion the system refused (for example in a process whose code
    // page is UTF-8, which takes neither the flag nor the default character)
    // holds nothing of the text: an empty secret must not pass for it.
    if (lossless) *lossless = count > 0 && !used_default;
    return out;
}

}  // namespace corvex::platform
