/*
 * Converts between UTF-8 strings and filesystem paths, and reduces a peer's offered name to one
 * harmless file component.
 */
#include "common/paths.h"

namespace corvex::apps {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
    // Copying the bytes into a std::u8string makes the path read them as UTF-8, not in the native
    // narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::u16string_view RawLastComponent(std::u16string_view name) {
    // The cut also falls after a drive colon: u"C:x.txt" gives u"x.txt", and u"a/.." gives u"..",
    // which LastNameComponent then replaces.
    const auto cut = name.find_last_of(u"/\\:");
    return cut == std::u16string_view::npos ? name : name.substr(cut + 1);
}

bool IsFileComponent(std::u16string_view component) {
    return !component.empty() && component != u"." && component != u"..";
}

std::u16string LastNameComponent(std::u16string_view name) {
    const std::u16string_view last = RawLastComponent(name);
    return IsFileComponent(last) ? std::u16string(last) : u"download";
}

std::u16string ReceivedFileName(std::u16string_view offered) {
    std::u16string name = LastNameComponent(offered);
    for (char16_t& c : name)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'_';
    return name;
}

}  // namespace corvex::apps
