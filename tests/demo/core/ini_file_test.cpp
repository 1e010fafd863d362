/*
 * Tests TIniFile, the reader and writer of section/key settings files. The tests cover a written
 * round trip and the CR LF form Save produces, Save keeping untouched sections and the file's own
 * name spellings, how Open reads hostile or foreign files, the cutting of line breaks in written
 * values, the size cap, folders and missing files, and how ReadInteger and ReadBool parse text.
 * Each test works in a fresh TScratchFolder. A TIniFile sees a file only through Open, and its
 * writes reach the disk only through Save.
 */
#include "demo/core/ini_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/text.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

using testing::FileText;
using testing::TScratchFolder;
using testing::WriteFileText;

using testing::Utf8;

TEST(IniFile, RoundTripOfStringsNumbersAndBooleansWritesCrLf) {
    TScratchFolder folder;
    const auto path = folder / "sub" / "program.conf";  // the folder is made by Save
    TIniFile written;
    ASSERT_TRUE(written.Open(path));
    written.WriteString(u"Security", u"PublicKey", u"Zm9v/+==");
    // The value holds ", ", " = " and non-ASCII letters; it must come back unchanged, since only
    // the first '=' of a line separates key from value.
    written.WriteString(u"Options", u"Name", u"Grüße, 世界 = ok");
    written.WriteString(u"Options", u"Empty", u"");
    written.WriteInteger(u"Last", u"Left", -120);
    written.WriteBool(u"Proxy", u"Socks5", true);
    written.WriteBool(u"Proxy", u"Other", false);
    ASSERT_TRUE(written.Save());

    TIniFile read;
    ASSERT_TRUE(read.Open(path));
    EXPECT_EQ(read.ReadString(u"Security", u"PublicKey", u"x"), u"Zm9v/+==");
    EXPECT_EQ(read.ReadString(u"Options", u"Name", u"x"), u"Grüße, 世界 = ok");
    EXPECT_EQ(read.ReadString(u"Options", u"Empty", u"x"), u"");
    EXPECT_TRUE(read.ValueExists(u"Options", u"Empty"));
    EXPECT_EQ(read.ReadInteger(u"Last", u"Left", 0), -120);
    EXPECT_TRUE(read.ReadBool(u"Proxy", u"Socks5", false));
    EXPECT_FALSE(read.ReadBool(u"Proxy", u"Other", true));
    EXPECT_EQ(read.ReadString(u"Nowhere", u"Nothing", u"fallback"), u"fallback");

    const std::string text = FileText(path);
    EXPECT_NE(text.find("[Options]\r\nName=Grüße, 世界 = ok\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1) << "every line ends with CR LF";
    // The folder holds exactly one entry, the saved file itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1)
        << "no temporary file is left behind";
}

TEST(IniFile, SaveReplacesTheOldFileAndKeepsOtherSectionsAndKeys) {
    TScratchFolder folder;
    const auto path = folder / "settings.ini";
    WriteFileText(path, "[Connect]\nHost=example.org\nPort=2222\n[Other]\nKeep=me\n");
    TIniFile file;
    ASSERT_TRUE(file.Open(path));
    file.WriteString(u"connect", u"PORT", u"3000");  // names in another letter case reach the same key
    ASSERT_TRUE(file.Save());
    // The section and key keep their spelling from the file, Connect and Port. The old LF endings
    // come back as CR LF, with a blank line written between sections.
    EXPECT_EQ(FileText(path), "[Connect]\r\nHost=example.org\r\nPort=3000\r\n\r\n[Other]\r\nKeep=me\r\n");
}

struct HostileCase {
    const char* name;
    std::string bytes;
    std::u16string section, key;
    std::optional<std::u16string> value;  // nothing: the key is not there
};

class IniFileReads : public ::testing::TestWithParam<HostileCase> {};

// With no expected value, ValueExists must be false and ReadString is not checked; otherwise the
// values are compared as UTF-8 strings.
TEST_P(IniFileReads, TheKeyAsTheFileHoldsIt) {
    const auto& row = GetParam();
    TScratchFolder folder;
    WriteFileText(folder / "f.ini", row.bytes);
    TIniFile file;
    ASSERT_TRUE(file.Open(folder / "f.ini"));
    EXPECT_EQ(file.ValueExists(row.section, row.key), row.value.has_value());
    if (row.value) {
        EXPECT_EQ(Utf8(file.ReadString(row.section, row.key, u"?")), Utf8(*row.value));
    }
}

// A lone CR ends no line, so it stays in K's value along with what follows it. A section met
// again, as [a] after [B], adds its keys to the first one. A 0xFF byte, which is not valid UTF-8,
// reads as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    HostileAndForeignFiles, IniFileReads,
    ::testing::Values(
        HostileCase{"ByteOrderMark", "\xEF\xBB\xBF[A]\r\nK=v\r\n", u"A", u"K", u"v"},
        HostileCase{"LineFeedsOnly", "[A]\nK=v\nL=w\n", u"A", u"L", u"w"},
        HostileCase{"CrLf", "[A]\r\nK=v\r\n", u"A", u"K", u"v"},
        HostileCase{"LastLineWithoutEnding", "[A]\r\nK=v", u"A", u"K", u"v"},
        HostileCase{"LetterCaseOfNames", "[sEcUrItY]\r\nmODE=2\r\n", u"Security", u"Mode", u"2"},
        HostileCase{"BlanksAroundNames", "  [ A ]  \r\n  K  =v\r\n", u"A", u"K", u"v"},
        HostileCase{"ValueKeepsItsEqualsSigns", "[A]\r\nK=a=b==\r\n", u"A", u"K", u"a=b=="},
        HostileCase{"ValueKeepsItsBlanks", "[A]\r\nK= v \r\n", u"A", u"K", u" v "},
        HostileCase{"LineWithoutEqualsIsNoKey", "[A]\r\nK\r\nL=1\r\n", u"A", u"K", std::nullopt},
        HostileCase{"LineWithoutEqualsDoesNotStopReading", "[A]\r\ngarbage\r\nL=1\r\n", u"A", u"L", u"1"},
        HostileCase{"KeyBeforeAnySectionBelongsToNone", "K=v\r\n[A]\r\n", u"A", u"K", std::nullopt},
        HostileCase{"FirstOfRepeatedKeysWins", "[A]\r\nK=first\r\nK=second\r\n", u"A", u"K", u"first"},
        HostileCase{"RepeatedSectionsJoin", "[A]\r\nK=1\r\n[B]\r\n[a]\r\nL=2\r\n", u"A", u"L", u"2"},
        HostileCase{"MalformedUtf8BecomesReplacement", "[A]\r\nK=\xFF\r\n", u"A", u"K", u"\uFFFD"},
        HostileCase{"EmptyFile", "", u"A", u"K", std::nullopt},
        HostileCase{"BareCarriageReturnIsNoLineBreak", "[A]\r\nK=a\rL=b\r\n", u"A", u"K", u"a\rL=b"}),
    [](const auto& info) { return std::string(info.param.name); });

// WriteString keeps a value only up to its first CR or LF, so the text after it never becomes a
// line of its own in the saved file.
TEST(IniFile, AValueWithLineBreaksIsCutSoItCannotForgeKeysOrSections) {
    TScratchFolder folder;
    TIniFile file;
    ASSERT_TRUE(file.Open(folder / "f.ini"));
    file.WriteString(u"A", u"K", u"kept\r\n[Evil]\r\nX=1");
    file.WriteString(u"A", u"L", u"also\nY=2");
    ASSERT_TRUE(file.Save());
    TIniFile read;
    ASSERT_TRUE(read.Open(folder / "f.ini"));
    EXPECT_EQ(read.ReadString(u"A", u"K", u""), u"kept");
    EXPECT_EQ(read.ReadString(u"A", u"L", u""), u"also");
    EXPECT_FALSE(read.ValueExists(u"Evil", u"X"));
    EXPECT_FALSE(read.ValueExists(u"A", u"Y"));
}

// resize pads with 'x' after the K line, making one long line without '=', which is no key. A file
// one byte over kMaxFileSize is refused and leaves nothing readable, yet the same object then
// opens the file cut to exactly the cap.
TEST(IniFile, AFileOverTheCapIsRefusedAndLeavesTheObjectEmpty) {
    TScratchFolder folder;
    const auto path = folder / "huge.ini";
    std::string bytes = "[A]\r\nK=v\r\n";
    bytes.resize(TIniFile::kMaxFileSize + 1, 'x');
    WriteFileText(path, bytes);
    TIniFile file;
    EXPECT_FALSE(file.Open(path));
    EXPECT_FALSE(file.ValueExists(u"A", u"K"));

    bytes.resize(TIniFile::kMaxFileSize);  // exactly at the cap still opens
    WriteFileText(path, bytes);
    EXPECT_TRUE(file.Open(path));
    EXPECT_EQ(file.ReadString(u"A", u"K", u""), u"v");
}

// Open on a folder fails, and a Save after it also fails, without touching the folder or leaving a
// temporary file. A path with no file behind it opens as an empty file, and only Save would create
// it.
TEST(IniFile, AFolderOrAMissingFile) {
    TScratchFolder folder;
    std::filesystem::create_directory(folder / "dir.ini");
    TIniFile file;
    EXPECT_FALSE(file.Open(folder / "dir.ini")) << "no regular file";
    EXPECT_FALSE(file.Save()) << "a folder is not replaced";
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dir.ini"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "the failed save's temporary file is removed";
    EXPECT_TRUE(file.Open(folder / "new.ini")) << "a file not there yet opens empty";
    EXPECT_FALSE(std::filesystem::exists(folder / "new.ini")) << "and is made only at Save";
}

struct NumberCase {
    const char* text;
    int expected;  // with the fallback 77
};

TEST(IniFile, ReadIntegerTakesDecimalNumbersOnly) {
    // ReadInteger accepts an optional single sign and ASCII decimal digits, with blanks around
    // them, within the 32-bit int range. Hex, overflow, a doubled sign, Arabic-Indic digits and
    // empty text all give the fallback 77. The smallest int is written as -2147483647 - 1 because
    // the literal 2147483648 does not fit in int.
    const NumberCase cases[] = {{"12", 12},          {" 12 ", 12},       {"+5", 5},    {"-7", -7},
                                {"x", 77},           {"", 77},           {"1x", 77},   {"99999999999", 77},
                                {"+-1", 77},         {"2147483647", 2147483647},       {"0x10", 77},
                                {"-2147483648", -2147483647 - 1},        {"١٢", 77}};
    TScratchFolder folder;
    for (const auto& row : cases) {
        WriteFileText(folder / "n.ini", std::string("[A]\r\nK=") + row.text + "\r\n");
        TIniFile file;
        ASSERT_TRUE(file.Open(folder / "n.ini"));
        EXPECT_EQ(file.ReadInteger(u"A", u"K", 77), row.expected) << '"' << row.text << '"';
    }
}

// Any decimal number counts, non-zero as true and zero as false, so 2 and -1 are true. Text that
// is no number, such as "yes" or an empty value, gives the fallback.
TEST(IniFile, ReadBoolTakesAnyNumberAndFallsBackOnText) {
    const struct {
        const char* text;
        bool fallback, expected;
    } cases[] = {{"1", false, true}, {"0", true, false}, {"2", false, true}, {"-1", false, true},
                 {"yes", false, false}, {"yes", true, true}, {"", true, true}};
    TScratchFolder folder;
    for (const auto& row : cases) {
        WriteFileText(folder / "b.ini", std::string("[A]\r\nK=") + row.text + "\r\n");
        TIniFile file;
        ASSERT_TRUE(file.Open(folder / "b.ini"));
        EXPECT_EQ(file.ReadBool(u"A", u"K", row.fallback), row.expected) << '"' << row.text << '"';
    }
}

}  // namespace
}  // namespace corvex::demo
