// One JSON object on one line, built field by field:
//   JsonLine().Text("event", "chat").Number("session", 3).Str()
// gives {"event":"chat","session":3}. Texts are UTF-8; quotes, backslashes
// and control characters are escaped, so a line never breaks inside a value.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace corvex::cli {

std::string JsonQuote(std::string_view utf8);

class JsonLine {
public:
    JsonLine& Text(std::string_view name, std::string_view utf8);
    JsonLine& Number(std::string_view name, std::int64_t value);
    JsonLine& Boolean(std::string_view name, bool value);
    std::string Str() const { return body_ + "}"; }

private:
    void Name(std::string_view name);
    std::string body_ = "{";
};

}  // namespace corvex::cli
