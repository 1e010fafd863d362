#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "corvex/com.h"

namespace {

// What a foreign host reads: the 4 bytes in front of the pointer.
std::uint32_t PrefixOf(BSTR text) {
    std::uint32_t bytes;
    // memcpy reads the prefix at the pointer minus 4 without assuming its alignment or type.
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - 4, 4);
    return bytes;
}

TEST(Bstr, ByteLengthSitsInFrontAndTextEndsWithZeroEvenWithZerosInside) {
    const std::u16string cases[] = {u"", u"a", u"h\u00e9llo \U0001F600", std::u16string(u"a\0b\0", 4),
                                    std::u16string(3, u'\0')};
    for (const std::u16string& text : cases) {
        BSTR made = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        ASSERT_NE(made, nullptr);
        // The prefix counts bytes, not units: the four-unit case "a\0b\0" must give 8, and the
        // embedded zeros still count.
        EXPECT_EQ(PrefixOf(made), text.size() * 2);
        EXPECT_EQ(SysStringLen(made), text.size());
        EXPECT_EQ(SysStringByteLen(made), text.size() * 2);
        EXPECT_EQ(std::u16string(made, SysStringLen(made)), text);
        // Reads one unit past the stated length, where the terminating zero must sit.
        EXPECT_EQ(made[text.size()], 0);
        SysFreeString(made);
    }
}

TEST(Bstr, AllocStringStopsAtTheFirstZero) {
    BSTR made = SysAllocString(u"ab\0cd");
    EXPECT_EQ(SysStringLen(made), 2u);
    EXPECT_EQ(PrefixOf(made), 4u);
    SysFreeString(made);
}

TEST(Bstr, NullIsTheEmptyTextEverywhere) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, AllocLenWithoutTextGivesThatManyZeroUnits) {
    BSTR made = SysAllocStringLen(nullptr, 5);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(PrefixOf(made), 10u);
    EXPECT_EQ(std::u16string(made, 6), std::u16string(6, u'\0'));
    SysFreeString(made);
}

TEST(Bstr, LengthWhoseByteCountDoesNotFitThePrefixIsRefused) {
    // Each length must give null. Doubled, 0x80000000 and 0xFFFFFFFF exceed 32 bits, and
    // 0x7FFFFFFD doubled is 0xFFFFFFFA. Adding a 4-byte prefix and 2-byte terminator to that would
    // reach 0x100000000.
    for (UINT length : {0x7FFFFFFDu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(SysAllocStringLen(nullptr, length), nullptr) << length;
}

}  // namespace
