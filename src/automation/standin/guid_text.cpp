// The registry form writes Data1, Data2 and Data3 as numbers and Data4 as
// bytes in order, the first two bytes before the last dash.
#include "automation/standin/guid_text.h"

#include <cstdio>

namespace corvex::standin {
namespace {

constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The hexadecimal digits of the text in order; empty when the shape differs.
std::optional<std::string> Digits(std::string_view text) {
    if (text.size() != kShape.size()) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (kShape[i] != 'X') {
            if (text[i] != kShape[i]) return std::nullopt;
        } else if (HexValue(text[i]) < 0) {
            return std::nullopt;
        } else {
            digits += text[i];
        }
    }
    return digits;
}

std::uint64_t Number(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits) value = value * 16 + static_cast<std::uint64_t>(HexValue(c));
    return value;
}

}  // namespace

std::string GuidToText(const GUID& guid) {
    char text[kGuidTextLength + 1];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                  guid.Data4[5], guid.Data4[6], guid.Data4[7]);
    return text;
}

std::optional<GUID> GuidFromText(std::string_view text) {
    const auto digits = Digits(text);
    if (!digits) return std::nullopt;
    const std::string_view d = *digits;
    GUID guid{};
    guid.Data1 = static_cast<std::uint32_t>(Number(d.substr(0, 8)));
    guid.Data2 = static_cast<std::uint16_t>(Number(d.substr(8, 4)));
    guid.Data3 = static_cast<std::uint16_t>(Number(d.substr(12, 4)));
    for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = static_cast<std::uint8_t>(Number(d.substr(16 + 2 * i, 2)));
    return guid;
}

}  // namespace corvex::standin
