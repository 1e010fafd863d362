/*
 * Derives the configuration and user file names from the program file name by replacing or
 * appending an extension.
 */
#include "demo/core/demo_files.h"

#include <string>

namespace corvex::demo {
namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::size_t FindExe(std::u16string_view name) {
    constexpr std::u16string_view kExe = u".exe";
    // Each start position is tried for a case-insensitive ".exe" and the first match wins. With
    // ".conf", "Demo.EXE.bak" matches at 4 and becomes "Demo.conf.bak".
    for (std::size_t at = 0; at + kExe.size() <= name.size(); ++at) {
        std::size_t matched = 0;
        while (matched < kExe.size() && FoldAscii(name[at + matched]) == kExe[matched]) ++matched;
        if (matched == kExe.size()) return at;
    }
    return std::u16string_view::npos;
}

}  // namespace

std::filesystem::path ReplaceExe(const std::filesystem::path& fileName, std::u16string_view extension) {
    std::u16string name = fileName.filename().u16string();
    const auto at = FindExe(name);
    if (at == std::u16string::npos)
        name += extension;
    else
        name.replace(at, 4, extension);
    return fileName.parent_path() / std::filesystem::path(name);
}

}  // namespace corvex::demo
