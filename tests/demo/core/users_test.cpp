/*
 * Tests TUserList's file of one "name=password" line per user. Save protects each password with
 * the user's protector and writes the names in clear; Load accepts protected and clear-text
 * passwords alike; GetPassword looks a name up. Each fixture test gets a scratch folder made home
 * before its protector is created. Names the file cannot hold, and passwords that cannot be
 * protected, make Save fail and leave the earlier file untouched.
 */
#include "demo/core/users.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

using testing::FileText;
using testing::TScratchFolder;
using testing::WriteFileText;

using testing::Utf8;

class Users : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.BecomeHome();
        protector_ = MakeUserProtector();
    }
    std::filesystem::path File() const { return folder_ / "corvexdemo.user"; }
    TScratchFolder folder_;
    std::unique_ptr<TProtector> protector_;
};

// Searching for "PASSWORD" also covers the two other users' passwords. The loaded list keeps the
// saved order, and a password's own '=' and blank come back intact.
TEST_F(Users, RoundTripWithOneProtectedLinePerUser) {
    TUserList list;
    list.Replace({{u"alice", u"ALICE-PASSWORD"}, {u"Bob Smith", u"pa=ss word"}, {u"émile", u"ÉMILE-PASSWORD"}});
    ASSERT_TRUE(list.Save(File(), *protector_));

    const std::string text = FileText(File());
    EXPECT_TRUE(text.starts_with("alice=")) << text;
    EXPECT_NE(text.find("\r\nBob Smith="), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\r\n"));
    for (const char* secret : {"ALICE-PASSWORD", "pa=ss", "PASSWORD"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in the clear:\n" << text;

    TUserList loaded;
    ASSERT_TRUE(loaded.Load(File(), *protector_));
    ASSERT_EQ(loaded.Users().size(), 3u);
    EXPECT_EQ(loaded.Users()[1].name, u"Bob Smith");
    EXPECT_EQ(loaded.Users()[1].password, u"pa=ss word");
    EXPECT_EQ(loaded.Users()[2].password, u"ÉMILE-PASSWORD");
}

// The asked name is trimmed of blanks and tabs and compared without letter case, including
// non-ASCII letters, and only whole names match. The first listed match wins, so "ALICE" gets a1,
// not a2.
TEST_F(Users, GetPasswordTrimsTheAskedNameIgnoresLetterCaseAndTakesTheFirst) {
    TUserList list;
    list.Replace({{u"alice", u"a1"}, {u"ALICE", u"a2"}, {u"bob", u"b1"}, {u"émile", u"e1"}, {u"иван", u"i1"},
                  {u" padded", u"p1"}});
    const struct {
        std::u16string asked;
        std::u16string expected;
    } cases[] = {
        {u"alice", u"a1"},    {u"ALICE", u"a1"},  {u"  Alice\t", u"a1"}, {u"BOB", u"b1"},   {u"ÉMILE", u"e1"},
        {u"ИВАН", u"i1"},     {u"carol", u""},    {u"", u""},           {u"ali", u""},     {u"alice bob", u""},
        {u" padded", u""},  // the asked name is trimmed, the stored one is not
    };
    for (const auto& row : cases) EXPECT_EQ(Utf8(list.GetPassword(row.asked)), Utf8(row.expected)) << Utf8(row.asked);
}

TEST_F(Users, AClearTextFileLoadsItsPasswordsUnchanged) {
    // The file starts with a UTF-8 byte order mark and mixes LF with CRLF. The line without '='
    // and the blank line are skipped, "dave=" gives an empty password, and "=nameless" an empty
    // name: three users.
    WriteFileText(File(), "\xEF\xBB\xBF" "carol=plain pass\nno equals sign\r\ndave=\r\n\r\n=nameless\r\n");
    TUserList list;
    ASSERT_TRUE(list.Load(File(), *protector_));
    ASSERT_EQ(list.Users().size(), 3u);
    EXPECT_EQ(list.GetPassword(u"carol"), u"plain pass");
    EXPECT_EQ(list.Users()[1].name, u"dave");
    EXPECT_EQ(list.Users()[1].password, u"");
    EXPECT_EQ(list.Users()[2].name, u"");

    ASSERT_TRUE(list.Save(File(), *protector_));
    EXPECT_EQ(FileText(File()).find("plain pass"), std::string::npos) << "protected at the next save";
}

// A failed Load empties the list it was given. The second file is just over 1 MiB and is refused
// as a whole.
TEST_F(Users, AMissingOrOversizedFileLoadsNoUsers) {
    TUserList list;
    list.Replace({{u"x", u"y"}});
    EXPECT_FALSE(list.Load(File(), *protector_));
    EXPECT_TRUE(list.Users().empty());
    WriteFileText(File(), std::string(1024 * 1024 + 1, 'a') + "=b\r\n");
    EXPECT_FALSE(list.Load(File(), *protector_));
    EXPECT_TRUE(list.Users().empty());
}

TEST_F(Users, NothingIsWrittenForANameTheFileCannotHold) {
    TUserList good;
    good.Replace({{u"alice", u"a1"}});
    ASSERT_TRUE(good.Save(File(), *protector_));
    const std::string before = FileText(File());

    // Each bad name makes the whole save fail, so even alice's changed password never reaches the
    // file.
    for (const std::u16string name : {u"a=b", u"eve\r\nroot", u"line\nbreak"}) {
        TUserList bad;
        bad.Replace({{u"alice", u"changed"}, {name, u"x"}});
        EXPECT_FALSE(bad.Save(File(), *protector_)) << Utf8(name);
        EXPECT_FALSE(IsStorableUserName(name));
        EXPECT_EQ(FileText(File()), before);
    }
}

TEST_F(Users, NothingIsWrittenForAPasswordThatCannotBeProtected) {
    TUserList good;
    good.Replace({{u"alice", u"a1"}});
    ASSERT_TRUE(good.Save(File(), *protector_));
    const std::string before = FileText(File());

    // With the key spoiled, the new protector cannot protect. Save fails, and the file is not
    // rewritten with the password in the clear.
    if (!testing::SpoilProtectionKey(folder_)) GTEST_SKIP() << "the platform's protection cannot be refused by a test";
    TUserList changed;
    changed.Replace({{u"alice", u"CHANGED-PASSWORD"}});
    EXPECT_FALSE(changed.Save(File(), *MakeUserProtector()));
    EXPECT_EQ(FileText(File()), before) << "never a password in the clear";
}

// Blank means empty or made only of spaces and tabs; any other character, even ".", is not blank.
TEST(IsBlank, EmptyOrBlanksOnly) {
    EXPECT_TRUE(IsBlank(u""));
    EXPECT_TRUE(IsBlank(u"   "));
    EXPECT_TRUE(IsBlank(u" \t "));
    EXPECT_FALSE(IsBlank(u" a "));
    EXPECT_FALSE(IsBlank(u"."));
}

}  // namespace
}  // namespace corvex::demo
