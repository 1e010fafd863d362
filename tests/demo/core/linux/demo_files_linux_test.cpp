// Linux: the program's files in the XDG folders.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "demo/core/demo_files.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

using testing::TScratchFolder;
using testing::WriteFileText;

// With XDG_DOWNLOAD_DIR set to an absolute folder, configuration, user and connection files go
// under folder/config/corvexdemo, and downloads go under the named folder plus the program's name
// and Downloads.
TEST(DemoFiles, FollowTheXdgFolders) {
    TScratchFolder folder;
    folder.BecomeHome();
    ::setenv("XDG_DOWNLOAD_DIR", (folder / "dl").c_str(), 1);
    // A full program path is passed, but the expected names use only its last part, corvexdemo,
    // for both the folder and the file stems.
    const auto files = DemoFilesFor("/usr/bin/corvexdemo");
    const auto config = folder / "config" / "corvexdemo";
    EXPECT_EQ(files.configuration, config / "corvexdemo.conf");
    EXPECT_EQ(files.users, config / "corvexdemo.user");
    EXPECT_EQ(files.connect, config / "settings.ini");
    EXPECT_EQ(files.downloads, folder / "dl" / "corvexdemo" / "Downloads");
    // DemoFilesFor only computes paths, so the configuration folder must not exist after the call.
    EXPECT_FALSE(std::filesystem::exists(config)) << "folders are only named";
}

// An unset or relative XDG_CONFIG_HOME falls back to home/.config, and a relative XDG_DOWNLOAD_DIR
// falls back to home/Downloads, in both passes of the loop.
TEST(DemoFiles, FallBackToHomeWhenTheVariablesAreMissingOrRelative) {
    TScratchFolder folder;
    folder.BecomeHome();
    const auto home = folder / "home";
    for (const char* configHome : {static_cast<const char*>(nullptr), "relative/config"}) {
        if (configHome == nullptr)
            ::unsetenv("XDG_CONFIG_HOME");
        else
            ::setenv("XDG_CONFIG_HOME", configHome, 1);
        ::setenv("XDG_DOWNLOAD_DIR", "relative/dl", 1);
        const auto files = DemoFilesFor("corvexdemo");
        EXPECT_EQ(files.configuration, home / ".config" / "corvexdemo" / "corvexdemo.conf");
        EXPECT_EQ(files.downloads, home / "Downloads" / "corvexdemo" / "Downloads");
    }
}

// Reads the download folder from user-dirs.dirs: a quoted $HOME path is expanded and a quoted
// absolute path is used as is; a relative, unquoted or absent entry falls back to home/Downloads.
TEST(DemoFiles, TheDownloadFolderNamedInUserDirs) {
    TScratchFolder folder;
    folder.BecomeHome();
    const struct {
        const char* line;
        std::filesystem::path expected;
    } cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"", folder / "home" / "Fetched"},
        {"XDG_DOWNLOAD_DIR=\"/srv/incoming\"", "/srv/incoming"},
        {"XDG_DOWNLOAD_DIR=\"relative\"", folder / "home" / "Downloads"},
        {"XDG_DOWNLOAD_DIR=unquoted", folder / "home" / "Downloads"},
        {"# nothing here", folder / "home" / "Downloads"},
    };
    for (const auto& row : cases) {
        // A desktop entry is written before each row, so the download entry has to be picked out
        // from among other keys.
        WriteFileText(folder / "config" / "user-dirs.dirs", std::string("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n") + row.line + "\n");
        EXPECT_EQ(DemoFilesFor("corvexdemo").downloads, row.expected / "corvexdemo" / "Downloads") << row.line;
    }
}

}  // namespace
}  // namespace corvex::demo
