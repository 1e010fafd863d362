/*
 * Escapes control characters in UTF-8 text byte by byte and copies every other byte, valid or not,
 * as it is.
 */
#include "common/printable.h"

namespace corvex::apps {
namespace {

void AppendEscape(std::string& out, const char* prefix, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    out += kHex[(value >> 4) & 15];
    out += kHex[value & 15];
}

}  // namespace

std::string VisibleControls(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // A C0 byte or DEL becomes four characters: 0x1B gives \x1b.
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscape(out, "\\x", byte);
        } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // U+0080..U+009F are encoded as C2 80..C2 9F.
            AppendEscape(out, "\\u00", static_cast<unsigned char>(utf8[++i]));
        } else {
            // This also covers a lone 0xC2 and a 0xC2 followed by a byte outside 80..9F.
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace corvex::apps
