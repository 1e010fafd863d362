/*
 * Builds one-line JSON objects. JsonQuote turns a text into a quoted, escaped JSON string.
 * JsonLine appends name and value pairs to a body that starts as "{" and is closed only by Str.
 */
#include "cli/json.h"

namespace corvex::cli {

std::string JsonQuote(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += kHex[byte >> 4];
                    out += kHex[byte & 15];
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

void JsonLine::Name(std::string_view name) {
    // A body longer than "{" already holds a field, so every field except the first is preceded by
    // a comma.
    if (body_.size() > 1) body_ += ',';
    body_ += JsonQuote(name);
    body_ += ':';
}

JsonLine& JsonLine::Text(std::string_view name, std::string_view utf8) {
    Name(name);
    body_ += JsonQuote(utf8);
    return *this;
}

JsonLine& JsonLine::Number(std::string_view name, std::int64_t value) {
    Name(name);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Boolean(std::string_view name, bool value) {
    Name(name);
    body_ += value ? "true" : "false";
    return *this;
}

}  // namespace corvex::cli
