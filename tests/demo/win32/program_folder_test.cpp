// The start-up warning about a program folder this user cannot write, where
// "settings.ini" and "Downloads" are kept beside the program.
#include <gtest/gtest.h>

#include "demo/win32/program_folder.h"
#include "registration.h"

namespace corvex::demo::testing {
namespace {

TDemoFiles FilesBeside(const std::filesystem::path& folder) {
    return {folder / "corvexdemo.conf", folder / "corvexdemo.user", folder / "settings.ini", folder / "Downloads"};
}

TEST(ProgramFolder, AWritableFolderGivesNoWarningAndKeepsNoProbeFile) {
    TTempFolder folder;
    EXPECT_EQ(ProgramFolderWarning(FilesBeside(folder.path())), u"");
    EXPECT_TRUE(FolderNames(folder.path()).empty());
}

// A folder that cannot take a new file (here: one that is a file, so nothing
// can be made in it) is named in the warning, with what cannot be kept.
TEST(ProgramFolder, AFolderThatCannotBeWrittenIsNamedInTheWarning) {
    TTempFolder folder;
    const auto notAFolder = folder.path() / "program.exe.d";
    WriteFileBytes(notAFolder, {1, 2, 3});
    const std::u16string warning = ProgramFolderWarning(FilesBeside(notAFolder));
    EXPECT_NE(warning.find(notAFolder.u16string()), std::u16string::npos);
    EXPECT_NE(warning.find(u"\"Downloads\""), std::u16string::npos);
    EXPECT_NE(warning.find(u"\"settings.ini\""), std::u16string::npos);
}

}  // namespace
}  // namespace corvex::demo::testing
