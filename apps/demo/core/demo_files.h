// Where the demonstration program keeps its files. The configuration file and
// the user file are named after the program file, its extension ".exe" (the
// first occurrence, any letter case) replaced by ".conf" and ".user" (a name
// without ".exe", as on Linux, gets the extension added).
//
// Windows: both directly in the roaming application-data folder (no folder of
// the program's own: the names already are the program's), beside the
// program file when the shell cannot name that folder; "settings.ini" and the
// "Downloads" folder beside the program file.
// Linux (XDG): both and "settings.ini" in $XDG_CONFIG_HOME/corvexdemo (a
// program folder is not writable there); received files in
// <the user's download folder>/corvexdemo/Downloads, the download folder
// being $XDG_DOWNLOAD_DIR, else the one named in user-dirs.dirs, else
// ~/Downloads.
//
// Thread: any. Failure: none; folders are only named here, not created.
#pragma once
#include <filesystem>
#include <string_view>

namespace corvex::demo {

struct TDemoFiles {
    std::filesystem::path configuration;  // the ".conf" file
    std::filesystem::path users;          // the ".user" file
    std::filesystem::path connect;        // "settings.ini"
    std::filesystem::path downloads;      // the "Downloads" folder
};

// `programFile` is the path of the running program's file.
TDemoFiles DemoFilesFor(const std::filesystem::path& programFile);

// "corvexdemo.exe" -> "corvexdemo.conf"; "corvexdemo" -> "corvexdemo.conf".
std::filesystem::path ReplaceExe(const std::filesystem::path& fileName, std::u16string_view extension);

}  // namespace corvex::demo
