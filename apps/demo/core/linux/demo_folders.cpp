// Linux: the demonstration program's files in the XDG folders.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "demo/core/demo_files.h"

namespace corvex::demo {
namespace {

constexpr const char* kProgramFolder = "corvexdemo";

// An XDG variable counts only when it names an absolute path, as the base
// directory rules say; a relative one would depend on the working folder.
std::filesystem::path AbsoluteFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::filesystem::path HomeFolder() {
    if (auto home = AbsoluteFromEnvironment("HOME"); !home.empty()) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? std::filesystem::path(entry->pw_dir) : "/";
}

std::filesystem::path ConfigurationHome() {
    if (auto folder = AbsoluteFromEnvironment("XDG_CONFIG_HOME"); !folder.empty()) return folder;
    return HomeFolder() / ".config";
}

// The download folder as user-dirs.dirs names it: XDG_DOWNLOAD_DIR="$HOME/..."
// or an absolute path; anything else is not a folder we can trust.
std::filesystem::path DownloadFolderFromUserDirs() {
    std::ifstream file(ConfigurationHome() / "user-dirs.dirs");
    const std::string key = "XDG_DOWNLOAD_DIR=";
    for (std::string line; std::getline(file, line);) {
        if (!line.starts_with(key)) continue;
        std::string value = line.substr(key.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') return {};
        value = value.substr(1, value.size() - 2);
        if (value.starts_with("$HOME/")) return HomeFolder() / value.substr(6);
        if (value.starts_with('/')) return value;
        return {};
    }
    return {};
}

std::filesystem::path DownloadHome() {
    if (auto folder = AbsoluteFromEnvironment("XDG_DOWNLOAD_DIR"); !folder.empty()) return folder;
    if (auto folder = DownloadFolderFromUserDirs(); !folder.empty()) return folder;
    return HomeFolder() / "Downloads";
}

}  // namespace

TDemoFiles DemoFilesFor(const std::filesystem::path& programFile) {
    std::filesystem::path name = programFile.filename();
    if (name.empty()) name = kProgramFolder;
    const auto folder = ConfigurationHome() / kProgramFolder;
    return TDemoFiles{
        .configuration = folder / ReplaceExe(name, u".conf"),
        .users = folder / ReplaceExe(name, u".user"),
        .connect = folder / "settings.ini",
        .downloads = DownloadHome() / kProgramFolder / "Downloads",
    };
}

}  // namespace corvex::demo
