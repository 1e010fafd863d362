// Windows: the configuration and user files in the roaming application-data
// folder itself, "settings.ini" and "Downloads" beside the program file.
//
// No folder of our own inside the roaming folder: the files are named after
// the program file, so two programs (or two copies under other names) never
// share them, and a user who looks for "<program>.conf" finds it where a
// Windows user expects a program's settings.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "demo/core/demo_files.h"

namespace corvex::demo {
namespace {

constexpr const char16_t* kProgramName = u"corvexdemo";

// Empty when the shell cannot name it (no profile loaded, say).
std::filesystem::path RoamingFolder() {
    PWSTR folder = nullptr;
    std::filesystem::path found;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        found = folder;
    CoTaskMemFree(folder);  // also when the call failed, as its contract says
    return found;
}

}  // namespace

TDemoFiles DemoFilesFor(const std::filesystem::path& programFile) {
    std::filesystem::path name = programFile.filename();
    if (name.empty()) name = std::filesystem::path(std::u16string(kProgramName) + u".exe");
    const auto programFolder = programFile.parent_path();
    // Without a roaming folder the files stay with the program: the program
    // still works, and nothing lands in a folder we cannot name.
    auto roaming = RoamingFolder();
    if (roaming.empty()) roaming = programFolder;
    return TDemoFiles{
        .configuration = roaming / ReplaceExe(name, u".conf"),
        .users = roaming / ReplaceExe(name, u".user"),
        .connect = programFolder / "settings.ini",
        .downloads = programFolder / "Downloads",
    };
}

}  // namespace corvex::demo
