// Windows: the ".conf" and ".user" files in the roaming application-data
// folder, "settings.ini" and "Downloads" beside the program file.
#include <windows.h>

#include <gtest/gtest.h>

#include "demo/core/demo_files.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

// The roaming folder as the environment names it: found another way than
// the shell call the program makes.
std::filesystem::path RoamingFromEnvironment() {
    // Room for MAX_PATH characters plus the terminating null, so a value of exactly MAX_PATH
    // characters still fits.
    wchar_t value[MAX_PATH + 1];
    // GetEnvironmentVariableW returns 0 when the variable is unset, the count without the null
    // when it fits, or the needed size with the null when it does not; only 1..MAX_PATH means the
    // buffer holds the whole value.
    const DWORD size = GetEnvironmentVariableW(L"APPDATA", value, MAX_PATH + 1);
    return size > 0 && size <= MAX_PATH ? std::filesystem::path(value) : std::filesystem::path();
}

// Each row pairs a program path with the expected file names and folder; the rows cover an
// upper-case extension and a network share path.
TEST(DemoFolders, ConfigurationAndUsersInTheRoamingFolderTheRestBesideTheProgram) {
    const auto roaming = RoamingFromEnvironment();
    ASSERT_FALSE(roaming.empty()) << "APPDATA is not set";
    const struct {
        const wchar_t* program;
        const wchar_t* conf;
        const wchar_t* user;
        const wchar_t* folder;
    } cases[] = {
        {L"C:\\Program Files\\corvex\\corvexdemo.exe", L"corvexdemo.conf", L"corvexdemo.user", L"C:\\Program Files\\corvex"},
        {L"D:\\tools\\Chat.EXE", L"Chat.conf", L"Chat.user", L"D:\\tools"},
        {L"\\\\server\\share\\x.exe.exe", L"x.conf.exe", L"x.user.exe", L"\\\\server\\share"},
    };
    for (const auto& row : cases) {
        const TDemoFiles files = DemoFilesFor(row.program);
        const std::filesystem::path folder(row.folder);
        // equivalent compares the folders themselves rather than their spelling, so a differently
        // written path to the same roaming folder still matches.
        EXPECT_TRUE(std::filesystem::equivalent(files.configuration.parent_path(), roaming))
            << files.configuration.string();
        EXPECT_EQ(files.configuration.filename(), std::filesystem::path(row.conf));
        // The users file must sit in the same folder as the configuration file, wherever that
        // resolves to.
        EXPECT_EQ(files.users.parent_path(), files.configuration.parent_path());
        EXPECT_EQ(files.users.filename(), std::filesystem::path(row.user));
        // Compared exactly with the program's own folder, so these two paths must be formed from
        // the program path as given.
        EXPECT_EQ(files.connect, folder / "settings.ini");
        EXPECT_EQ(files.downloads, folder / "Downloads");
    }
}

// Working out the file set must not touch the disk: afterwards no Downloads folder exists and the
// scratch folder is still empty.
TEST(DemoFolders, FoldersAreOnlyNamedNotMade) {
    testing::TScratchFolder scratch;
    const TDemoFiles files = DemoFilesFor(scratch / "corvexdemo.exe");
    EXPECT_FALSE(std::filesystem::exists(files.downloads));
    EXPECT_TRUE(std::filesystem::is_empty(scratch.Path()));
}

}  // namespace
}  // namespace corvex::demo
