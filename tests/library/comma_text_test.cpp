// Comma text of the trusted-fingerprint list: joining and splitting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/comma_text.h"

namespace corvex {
namespace {

using Entries = std::vector<std::u16string>;

// Checks JoinCommaText and SplitCommaText against tables of named cases. Each join case pairs a
// list of UTF-16 entries with the exact text expected, and each split case pairs a text with the
// list it must give. A last test joins lists and splits them again. The case name is streamed into
// every failed expectation, so the failing row can be found in the output.
struct JoinCase {
    const char* name;
    Entries entries;
    std::u16string text;
};

// An entry is quoted only when splitting it bare would change it. The lone empty entry is quoted
// because an empty text splits to no entries. Entries holding a blank, a control character, a
// comma or a quote are quoted too. The cases put the blank boundary between codes 32 and 33.
TEST(CommaText, JoinQuotesOnlyWhereSplittingWouldOtherwiseChangeTheEntry) {
    const JoinCase cases[] = {
        {"empty list", {}, u""},
        {"one empty entry", {u""}, u"\"\""},
        {"plain entries", {u"abc", u"d+/=="}, u"abc,d+/=="},
        {"empty entries among others stay bare", {u"a", u"", u"b", u""}, u"a,,b,"},
        {"blank", {u"a b"}, u"\"a b\""},
        {"control character", {u"a\tb"}, u"\"a\tb\""},
        {"comma", {u"a,b"}, u"\"a,b\""},
        {"quote doubled", {u"say \"hi\""}, u"\"say \"\"hi\"\"\""},
        {"code 33 is not a blank", {u"a!b"}, u"a!b"},
        {"non-Latin letters stay bare", {u"\u0416\u00e9"}, u"\u0416\u00e9"},
    };
    for (const JoinCase& c : cases) EXPECT_EQ(JoinCommaText(c.entries), c.text) << c.name;
}

struct SplitCase {
    const char* name;
    std::u16string text;
    Entries entries;
};

TEST(CommaText, SplitTakesBlanksAndCommasAsSeparatorsUnlessQuoted) {
    // The last case builds its text with an explicit length of 7, so the embedded character 0
    // stays in the string and reaches the splitter. A comma at the very end adds an empty entry,
    // but a comma followed only by blanks adds none, so "a," and "a, " split differently.
    const SplitCase cases[] = {
        {"empty text", u"", {}},
        {"only blanks", u"  \t ", {}},
        {"two quotes", u"\"\"", {u""}},
        {"plain", u"abc,def", {u"abc", u"def"}},
        {"blanks separate", u"a b\tc", {u"a", u"b", u"c"}},
        {"blanks around commas are skipped", u"  a , b  ", {u"a", u"b"}},
        {"leading comma gives an empty first entry", u",a", {u"", u"a"}},
        {"trailing comma adds one empty entry", u"a,", {u"a", u""}},
        {"comma then blanks at the end adds nothing", u"a, ", {u"a"}},
        {"lone comma", u",", {u"", u""}},
        {"double comma", u"a,,b", {u"a", u"", u"b"}},
        {"quoted blank and comma", u"\"a b\",\"c,d\"", {u"a b", u"c,d"}},
        {"doubled quote", u"\"x\"\"y\"", {u"x\"y"}},
        {"unclosed quote runs to the end", u"\"ab c", {u"ab c"}},
        {"text after a closing quote starts an entry", u"\"a\"b", {u"a", u"b"}},
        {"character 0 ends the text", std::u16string(u"a,b\0c,d", 7), {u"a", u"b"}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(SplitCommaText(c.text), c.entries) << c.name;
}

TEST(CommaText, JoinedListsSplitBackUnchanged) {
    // These lists only survive the round trip if quoting is right: they have empty entries at
    // either end, base64-like entries with + and =, and entries with blanks, commas, quotes and
    // control characters.
    const Entries lists[] = {
        {},
        {u""},
        {u"", u""},
        {u"", u"a"},
        {u"a", u""},
        {u"1B2M2Y8AsgTpgAmY7PhCfg==", u"rL0Y20zC+Fzt72VPzMSk2A=="},
        {u"with blank", u"with,comma", u"with \"quotes\"", u"\x01\x1f"},
    };
    for (const Entries& list : lists) {
        // On failure, the message carries the length of the joined text.
        EXPECT_EQ(SplitCommaText(JoinCommaText(list)), list) << ::testing::PrintToString(JoinCommaText(list).size());
    }
}

}  // namespace
}  // namespace corvex
