/*
 * Converts between a list of wide texts and one comma-separated text. Joining quotes only the
 * entries that need it, so plain entries pass through unchanged. Splitting walks the text once
 * with an index, reading a quoted or bare entry and then skipping blanks and at most one comma
 * before the next entry.
 */
#include "library/comma_text.h"

namespace corvex {

namespace {
constexpr char16_t kQuote = u'"';
constexpr char16_t kComma = u',';

// Codes 1 to 32 count as blank; code 0 does not, since splitting cuts the text at the first 0
// before it looks for blanks.
bool IsBlank(char16_t c) { return c >= 1 && c <= 32; }

bool NeedsQuotes(std::u16string_view entry) {
    for (char16_t c : entry) {
        if (IsBlank(c) || c == kQuote || c == kComma) return true;
    }
    return false;
}

std::u16string Quoted(std::u16string_view entry) {
    std::u16string text(1, kQuote);
    for (char16_t c : entry) {
        text += c;
        if (c == kQuote) text += kQuote;
    }
    text += kQuote;
    return text;
}

// The text up to its first character 0.
std::u16string_view UpToNul(std::u16string_view text) {
    std::size_t nul = text.find(char16_t{0});
    return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}
}  // namespace

std::u16string JoinCommaText(const std::vector<std::u16string>& entries) {
    // Without this case, a list of one empty entry would join to an empty text, and an empty text
    // splits back to no entries at all.
    if (entries.size() == 1 && entries.front().empty()) return u"\"\"";
    std::u16string text;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += kComma;
        text += NeedsQuotes(entries[i]) ? Quoted(entries[i]) : entries[i];
    }
    return text;
}

std::vector<std::u16string> SplitCommaText(std::u16string_view whole) {
    const std::u16string_view text = UpToNul(whole);
    std::vector<std::u16string> entries;
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && IsBlank(text[at])) ++at;
    };
    skipBlanks();
    while (at < text.size()) {
        std::u16string entry;
        if (text[at] == kQuote) {
            ++at;
            while (at < text.size()) {
                if (text[at] == kQuote) {
                    // Inside quotes, two quotes in a row stand for one quote, so the text "a""b"
                    // yields a"b.
                    if (at + 1 < text.size() && text[at + 1] == kQuote) {
                        entry += kQuote;
                        at += 2;
                        continue;
                    }
                    ++at;  // the closing quote
                    break;
                }
                entry += text[at++];
            }
        } else {
            const std::size_t start = at;
            while (at < text.size() && text[at] > 32 && text[at] != kComma) ++at;
            entry.assign(text.substr(start, at - start));
        }
        entries.push_back(std::move(entry));
        skipBlanks();
        if (at < text.size() && text[at] == kComma) {
            // Only a comma that is the last character adds an empty entry here, so "a," splits to
            // a and one empty entry.
            if (at + 1 == text.size()) entries.emplace_back();
            ++at;
            skipBlanks();
        }
    }
    return entries;
}

}  // namespace corvex
