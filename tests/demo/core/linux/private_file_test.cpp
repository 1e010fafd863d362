// Linux: the program's files, and the folders it makes for them, are the
// user's alone from the moment they exist.
#include <gtest/gtest.h>

#include "demo/core/ini_file.h"
#include "demo/core/users.h"
#include "file_mode.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

using testing::ModeOf;
using testing::TScratchFolder;

TEST(PrivateFile, AnIniFileAndTheFolderItsSaveMadeAreTheUsersOnly) {
    TScratchFolder folder;
    const auto path = folder / "sub" / "program.conf";  // the folder is made by Save
    TIniFile written;
    ASSERT_TRUE(written.Open(path));
    written.WriteString(u"Security", u"PublicKey", u"Zm9v/+==");
    ASSERT_TRUE(written.Save());
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ModeOf(path.parent_path()), 0700u);
}

TEST(PrivateFile, TheUserFileIsTheUsersOnly) {
    TScratchFolder folder;
    folder.BecomeHome();
    TUserList list;
    list.Replace({{u"alice", u"ALICE-PASSWORD"}});
    ASSERT_TRUE(list.Save(folder / "corvexdemo.user", *MakeUserProtector()));
    EXPECT_EQ(ModeOf(folder / "corvexdemo.user"), 0600u);
}

}  // namespace
}  // namespace corvex::demo
