/*
 * Tests GUID text conversion. StringFromGUID2 writes the braced 38-character upper-case form plus
 * a terminator. CLSIDFromString reads either case back, gives IID_NULL for null text, and answers
 * malformed text with CO_E_CLASSSTRING, leaving its output untouched.
 */
#include <gtest/gtest.h>

#include <string>

#include "corvex/com.h"
#include "data_home.h"

namespace corvex::standin::test {
namespace {

constexpr GUID kGuid = {0x0123ABCD, 0x4567, 0x89EF, {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}};

TEST(GuidText, WritesRegistryFormInUpperCaseWithTheTerminator) {
    OLECHAR text[40];
    // The '#' fill shows that nothing is written past the terminator.
    std::fill(std::begin(text), std::end(text), u'#');
    // The count includes the terminator, 38 + 1 = 39, so a buffer of 39 suffices and 38 gives 0.
    EXPECT_EQ(StringFromGUID2(kGuid, text, 40), 39);
    EXPECT_EQ(std::u16string(text), u"{0123ABCD-4567-89EF-FEDC-BA9876543210}");
    EXPECT_EQ(text[39], u'#');
    EXPECT_EQ(StringFromGUID2(kGuid, text, 39), 39);
    EXPECT_EQ(StringFromGUID2(kGuid, text, 38), 0);
    EXPECT_EQ(StringFromGUID2(kGuid, nullptr, 39), 0);
}

TEST(GuidText, ReadsEitherCaseBack) {
    for (const char16_t* text : {u"{0123ABCD-4567-89EF-FEDC-BA9876543210}", u"{0123abcd-4567-89ef-fedc-ba9876543210}"}) {
        CLSID read{};
        EXPECT_EQ(CLSIDFromString(text, &read), S_OK);
        EXPECT_EQ(read, kGuid);
    }
}

TEST(GuidText, NoTextGivesTheNullClass) {
    CLSID read = kGuid;
    EXPECT_EQ(CLSIDFromString(nullptr, &read), S_OK);
    EXPECT_EQ(read, IID_NULL);
    EXPECT_EQ(CLSIDFromString(u"{0123ABCD-4567-89EF-FEDC-BA9876543210}", nullptr), E_INVALIDARG);
}

TEST(GuidText, MalformedTextIsAClassStringError) {
    // Because text without braces becomes a ProgID lookup, the temporary data home keeps those
    // lookups off the real class file.
    TemporaryDataHome home;  // texts without braces are looked up as ProgIDs
    const char16_t* cases[] = {
        u"",
        u"{0123ABCD-4567-89EF-FEDC-BA987654321}",
        u"{0123ABCD-4567-89EF-FEDC-BA98765432100}",
        u"{0123ABCD-4567-89EF-FEDCBA-9876543210}",
        u"{0123ABCD-4567-89EF-FEDC-BA987654321G}",
        u"{0123ABCD-4567-89EF-FEDC-BA9876543210",
        u"{0123ABCD-4567-89EF-FEDC-BA9876543210}x",
        u"{+123ABCD-4567-89EF-FEDC-BA9876543210}",
        u"{\uff10123ABCD-4567-89EF-FEDC-BA9876543210}",
        u"0123ABCD-4567-89EF-FEDC-BA9876543210",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        CLSID read = kGuid;
        EXPECT_EQ(CLSIDFromString(cases[i], &read), CO_E_CLASSSTRING) << "case " << i;
        // On failure the output keeps the value it had before the call.
        EXPECT_EQ(read, kGuid) << "case " << i;
    }
}

}  // namespace
}  // namespace corvex::standin::test
