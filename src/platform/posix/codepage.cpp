// The Linux stand-in for the Windows "system code page": Windows-1252.
#include <array>

#include "platform/text.h"

namespace corvex::platform {
namespace {
// Characters of bytes 0x80 to 0x9F. The five bytes that Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control character of the
// same number, as Windows itself converts them, so every byte round-trips.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t ByteToChar(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kHighControls[byte - 0x80];
    return byte;
}

// Returns the byte for a character, or -1 when the code page cannot hold it.
int CharToByte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int k = 0; k < 32; ++k) {
        if (kHighControls[k] == c) return 0x80 + k;
    }
    return -1;
}
}  // namespace

std::u16string CodePageToWide(std::string_view text) {
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = ByteToChar(static_cast<unsigned char>(text[i]));
    return out;
}

std::string WideToCodePage(std::u16string_view text, bool* lossless) {
    std::string out(text.size(), '\0');
    bool exact = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int byte = CharToByte(text[i]);
        // Each unmappable code unit becomes one '?', a surrogate pair two, as on Windows.
        if (byte < 0) {
            exact = false;
            byte = '?';
        }
        out[i] = static_cast<char>(byte);
    }
    if (lossless) *lossless = exact;
    return out;
}

}  // namespace corvex::platform
