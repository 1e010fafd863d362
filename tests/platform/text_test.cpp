/*
 * Tests conversion between the process code page, UTF-16 and UTF-8. On non-Windows builds each
 * byte is checked against a fixed table, and the local time text against an hh:mm:ss pattern. On
 * every build all 256 bytes must survive a round trip. Characters the code page lacks must become
 * '?' with the lossless flag cleared. UTF-8 conversion must handle surrogate pairs and turn
 * malformed input into U+FFFD.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

#include <regex>

namespace corvex::platform {
namespace {

#ifndef _WIN32
// The Linux code page is fixed as Windows-1252: check every byte against the table.
TEST(CodePage, EveryByteMapsToItsWindows1252Character) {
    // Entries for bytes 0x80 to 0x9F, indexed by byte - 0x80; every other byte is expected to map
    // to the UTF-16 unit of the same value.
    const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int byte = 0; byte < 256; ++byte) {
        char16_t expected = (byte >= 0x80 && byte < 0xA0) ? high[byte - 0x80] : static_cast<char16_t>(byte);
        std::string one(1, static_cast<char>(byte));
        // The byte value is streamed on failure so the message names the failing byte.
        EXPECT_EQ(CodePageToWide(one), std::u16string(1, expected)) << byte;
    }
}

TEST(CodePage, LocalTimeIs24HourText) {
    // Accepts 00:00:00 to 23:59:59: hours 00–19 or 20–23, minutes and seconds 00–59.
    EXPECT_TRUE(std::regex_match(LocalTimeText(), std::regex(R"(([01]\d|2[0-3]):[0-5]\d:[0-5]\d)")))
        << LocalTimeText();
}
#endif

TEST(CodePage, AllBytesRoundTripLosslessly) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    // Starts false so the test sees the call set it to true.
    bool lossless = false;
    EXPECT_EQ(WideToCodePage(CodePageToWide(all), &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(CodePage, UnmappableCharactersBecomeQuestionMarksAndAreReported) {
    bool lossless = true;
    // U+1F600 takes two UTF-16 units (a surrogate pair) and gives two question marks; the BMP
    // character gives one.
    EXPECT_EQ(WideToCodePage(u"a\u0416b\U0001F600", &lossless), "a?b??");
    EXPECT_FALSE(lossless);
    // Characters the code page holds give bytes 0x80 and 0x9F, and the flag returns to true after
    // the previous call cleared it.
    EXPECT_EQ(WideToCodePage(u"\u20ac\u0178", &lossless), "\x80\x9f");
    EXPECT_TRUE(lossless);
}

// A secret the code page cannot hold exactly must be refused by both builds
// alike. Windows knows look-alikes ("best fit") for many such characters and
// would write them silently: each row's character has one in Windows-1252.
TEST(CodePage, CharacterOutsideTheCodePageIsReportedNotReplacedByALookAlike) {
    // The test decides whether the process code page is the one the rows assume by converting byte
    // 0x80 and comparing the result with U+20AC.
    if (CodePageToWide("\x80") != u"\u20ac") GTEST_SKIP() << "the process code page is not Windows-1252";
    struct Row {
        const char* name;
        std::u16string text;
        std::string bytes;
        bool lossless;
    };
    const Row rows[] = {
        {"latin-1 letters", u"caf\u00e9 cr\u00e8me \u00fc", "caf\xe9 cr\xe8me \xfc", true},
        {"A with macron (best fit A)", u"\u0100b", "?b", false},
        {"L with stroke (best fit L)", u"\u0141\u00f3d\u017a", "?\xf3" "d?", false},
        {"fullwidth A (best fit A)", u"x\uff21", "x?", false},
        {"infinity (best fit 8)", u"\u221e", "?", false},
        {"greek", u"\u03a9mega", "?mega", false},
        {"cyrillic", u"\u0436\u0443\u043a", "???", false},
    };
    for (const Row& row : rows) {
        // Preset to the opposite of the expected value, so each row proves the call writes the
        // flag.
        bool lossless = !row.lossless;
        EXPECT_EQ(WideToCodePage(row.text, &lossless), row.bytes) << row.name;
        EXPECT_EQ(lossless, row.lossless) << row.name;
    }
}

TEST(Utf, ConvertsBothWaysIncludingSurrogatePairs) {
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
    }
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
    // A lone high surrogate, and a low surrogate with no high one before it, each become U+FFFD
    // (bytes EF BF BD); the 'a' after it is kept.
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    EXPECT_EQ(WideToUtf8(std::u16string{char16_t(0xDC00), u'a'}), "\xef\xbf\xbd" "a");
    EXPECT_EQ(Utf8ToWide("\xc0\xaf"), u"\uFFFD");          // overlong
    EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), u"\uFFFD");      // encoded surrogate
    EXPECT_EQ(Utf8ToWide("\xe2\x82"), u"\uFFFD");          // cut short
    // An invalid byte becomes one U+FFFD, and decoding resumes at the next byte.
    EXPECT_EQ(Utf8ToWide("\xff" "a"), u"\uFFFD" u"a");
}

}  // namespace
}  // namespace corvex::platform
