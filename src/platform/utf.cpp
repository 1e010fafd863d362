/*
 * Converts text between UTF-16 and UTF-8, turning every malformed or unpaired input into U+FFFD
 * rather than failing. WideToUtf8 joins surrogate pairs into code points and passes each one to
 * AppendUtf8. Utf8ToWide walks the bytes through DecodeUtf8, which moves the index forward itself,
 * and passes each result to AppendUtf16.
 */
#include "platform/text.h"

namespace corvex::platform {
namespace {
// Written for every malformed input, in both directions of conversion.
constexpr char32_t kReplacement = 0xFFFD;

// Picks the byte count from the value's range; for example U+20AC gives E2 82 AC. Callers pass
// only values up to U+10FFFF, so four bytes is the largest form.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// For example U+1F600 becomes 0xF600 after the subtraction; the top ten bits (0x3D) give D83D and
// the low ten bits (0x200) give DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence starting at text[i]; advances i past what it used.
// Overlong forms, surrogates and values above U+10FFFF are malformed.
char32_t DecodeUtf8(std::string_view text, std::size_t& i) {
    // The index always moves forward at least one byte, so the loop in Utf8ToWide always ends. A
    // stray continuation byte or a lead of 0xF8 or above becomes one replacement per byte.
    auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t c;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // A byte that is not a continuation byte is left unconsumed, so it starts the next sequence; a
    // sequence cut short by the end of the text also gives a replacement.
    for (int k = 0; k < extra; ++k) {
        if (i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return kReplacement;
        c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < minimum || c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) return kReplacement;
    return c;
}
}  // namespace

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    // The longest form (3 bytes per code unit; a surrogate pair gives 4 for 2)
    // at once: the text may be a password, and a growing buffer would leave
    // copies of it behind.
    out.reserve(3 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i consumes the low
        // unit.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    // One UTF-16 unit per input byte is the most the loop can write: four bytes give at most two
    // units, and a malformed byte gives one.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i));
    return out;
}

}  // namespace corvex::platform
