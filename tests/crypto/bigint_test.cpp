// TBigInt: the fixed external forms, failure results, and message processing
// inside BigPowMod. Random arithmetic against GMP lives in the oracle tests.
#include "crypto/bigint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/message_queue.h"

namespace corvex {
namespace {

// These helpers build TBigInt values through the parsers under test, so every case also exercises
// parsing.
TBigInt Decimal(std::string_view text) {
    TBigInt value;
    BigFromDecimal(text, value);
    return value;
}

TBigInt Bytes(std::string_view bytes) {
    TBigInt value;
    BigFromBytes(bytes, value);
    return value;
}

// Writes uppercase hex, high nibble first, so expected values read like "0100" for 256.
std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Ones(9) as a bit string is the value 0x1FF.
std::string Ones(std::size_t count) { return std::string(count, '1'); }

TEST(BigIntForms, BytesAreBigEndianWithoutLeadingZeros) {
    // The leading zero byte is dropped, so three bytes 00 01 00 store the same number as 256.
    EXPECT_EQ(Bytes(std::string("\x00\x01\x00", 3)).Number, decltype(TBigInt::Number){256});
    EXPECT_EQ(Hex(BigToBytes(Decimal("256"))), "0100");
    // Zero has a one-byte form, a single zero byte, while an empty input parses to zero.
    EXPECT_EQ(BigToBytes(Decimal("0")), std::string(1, '\0'));
    EXPECT_TRUE(BigIsZero(Bytes("")));
    const std::string withZeros("\x00\x00\x7F\x00\x00\x00\x00\x00\x00\x00\x00\xFF", 12);
    // Only the two leading zeros of the 12 bytes are dropped; the zeros inside are kept.
    EXPECT_EQ(BigToBytes(Bytes(withZeros)), withZeros.substr(2));
    // The sign is not part of the byte form.
    EXPECT_EQ(BigToBytes(Decimal("-256")), BigToBytes(Decimal("256")));
}

TEST(BigIntForms, BitStringsPadInFrontAndCountOnlyOnesAsSet) {
    struct Case {
        const char* name;
        std::string bits;
        std::string bytes;
    };
    // Bits are padded in front to whole bytes: nine ones become 01 FF, and "1x1-" reads as 1010,
    // or 0x0A. Nine characters starting with zeros still give two bytes.
    const Case cases[] = {
        {"empty", "", ""},
        {"single one", "1", "\x01"},
        {"nine ones", Ones(9), "\x01\xFF"},
        {"eight bits", "10000001", "\x81"},
        {"other characters are zeros", "1x1-", "\x0A"},
        {"leading zeros kept as a zero byte", "000000001", std::string("\x00\x01", 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(BytesFromBits(c.bits), c.bytes) << c.name;
    EXPECT_EQ(BitsFromBytes(""), "");
    EXPECT_EQ(BitsFromBytes(std::string("\x01\x80", 2)), "0000000110000000");
    EXPECT_EQ(BigToBits(Decimal("0")), "0");
    // The sign is dropped and no leading zeros are written, while zero is written as "0".
    EXPECT_EQ(BigToBits(Decimal("-6")), "110");
    TBigInt value;
    BigFromBits("000101", value);
    EXPECT_EQ(BigToBytes(value), "\x05");
    // 200 zeros, a one and 64 zeros make 2^64, whose bit length is 65.
    BigFromBits(std::string(200, '0') + "1" + std::string(64, '0'), value);
    EXPECT_EQ(BigBitLength(value), 65u);
}

TEST(BigIntForms, DecimalSkipsLeadingTextAndReadsOneSign) {
    struct Case {
        const char* text;
        const char* bytesHex;
        bool negative;
    };
    // Parsing skips text up to the first digit and stops at the next non-digit, as in "  key=42;".
    // A lone "-" or "-0" is not negative, and 2^64 needs nine bytes.
    const Case cases[] = {
        {"0", "00", false},   {"1", "01", false},         {"65537", "010001", false},
        {"-2", "02", true},   {"  key=42;", "2A", false}, {"abc", "00", false},
        {"-", "00", false},   {"-0", "00", false},        {"18446744073709551616", "010000000000000000", false},
    };
    for (const Case& c : cases) {
        const TBigInt value = Decimal(c.text);
        EXPECT_EQ(Hex(BigToBytes(value)), c.bytesHex) << c.text;
        EXPECT_EQ(BigIsNegative(value), c.negative) << c.text;
    }
}

TEST(BigIntArithmetic, ImpossibleArgumentsFailWithZeroResults) {
    // Both outputs start at 5, so the zero checks prove the failing call overwrote them.
    TBigInt quotient = Decimal("5");
    TBigInt remainder = Decimal("5");
    EXPECT_FALSE(BigDivMod(Decimal("7"), Decimal("0"), quotient, remainder));
    EXPECT_TRUE(BigIsZero(quotient));
    EXPECT_TRUE(BigIsZero(remainder));

    struct Case {
        const char* name;
        const char* modulus;
    };
    const Case badModuli[] = {{"zero", "0"}, {"negative", "-7"}};
    for (const Case& c : badModuli) {
        // The result starts at 9, so the zero check proves BigMod wrote it.
        TBigInt result = Decimal("9");
        EXPECT_FALSE(BigMod(Decimal("10"), Decimal(c.modulus), result)) << c.name;
        EXPECT_TRUE(BigIsZero(result)) << c.name;
        EXPECT_FALSE(BigAddMod(Decimal("1"), Decimal("2"), Decimal(c.modulus), result)) << c.name;
        EXPECT_FALSE(BigSquareMod(Decimal("3"), Decimal(c.modulus), result)) << c.name;
        EXPECT_FALSE(BigModInverse(Decimal("3"), Decimal(c.modulus), result)) << c.name;
    }
    std::uint64_t small = 7;
    EXPECT_FALSE(BigModSmall(Decimal("10"), 0, small));
    EXPECT_EQ(small, 0u);
}

TEST(BigIntArithmetic, PowModRefusesWhatMontgomeryCannotReduce) {
    struct Case {
        const char* name;
        const char* base;
        const char* exponent;
        const char* modulus;
    };
    // Each case is refused: zero, even and negative moduli, and a negative exponent.
    const Case cases[] = {
        {"empty modulus", "3", "5", "0"},
        {"even modulus", "3", "5", "10"},
        {"negative modulus", "3", "5", "-7"},
        {"negative exponent", "3", "-1", "7"},
    };
    for (const Case& c : cases) {
        TBigInt result = Decimal("1");
        EXPECT_FALSE(BigPowMod(Decimal(c.base), Decimal(c.exponent), Decimal(c.modulus), result)) << c.name;
        EXPECT_TRUE(BigIsZero(result)) << c.name;
    }
}

TEST(BigIntArithmetic, PowModSmallCases) {
    struct Case {
        const char* name;
        const char* base;
        const char* exponent;
        const char* modulus;
        const char* expected;
    };
    const Case cases[] = {
        {"modulus one", "5", "3", "1", "0"},
        {"zero exponent", "5", "0", "7", "1"},
        {"base multiple of modulus", "14", "0", "7", "0"},
        {"negative base", "-2", "3", "7", "6"},
        {"fermat", "2", "10006", "10007", "1"},
        {"textbook rsa", "65", "17", "3233", "2790"},
        {"textbook rsa back", "2790", "2753", "3233", "65"},
    };
    for (const Case& c : cases) {
        // The message prints the result in bits so a failure shows the wrong value.
        TBigInt result;
        ASSERT_TRUE(BigPowMod(Decimal(c.base), Decimal(c.exponent), Decimal(c.modulus), result)) << c.name;
        EXPECT_EQ(BigCompare(result, Decimal(c.expected)), 0) << c.name << ": " << BigToBits(result);
    }
}

TEST(BigIntArithmetic, ModInverseFailsWithoutCoprimality) {
    TBigInt result;
    ASSERT_TRUE(BigModInverse(Decimal("3"), Decimal("7"), result));
    EXPECT_EQ(BigCompare(result, Decimal("5")), 0);
    // 196611 shares the factor 65537 with the value, so no inverse exists, and the result is
    // cleared.
    EXPECT_FALSE(BigModInverse(Decimal("65537"), Decimal("196611"), result));  // 3 * 65537
    EXPECT_TRUE(BigIsZero(result));
    EXPECT_FALSE(BigModInverse(Decimal("0"), Decimal("7"), result));
    // -3 is 4 modulo 7, and 4 * 2 = 8, which is 1 modulo 7.
    ASSERT_TRUE(BigModInverse(Decimal("-3"), Decimal("7"), result));
    EXPECT_EQ(BigCompare(result, Decimal("2")), 0);
    // 3120 = 60 * 52 is the totient for the RSA case. 65537 mod 3120 is 17, and 17 * 2753 = 46801,
    // which is 1 modulo 3120.
    ASSERT_TRUE(BigModInverse(Decimal("65537"), Decimal("3120"), result));
    EXPECT_EQ(BigCompare(result, Decimal("2753")), 0);
    // Modulo 1 every value is 0, so the call succeeds with a zero result.
    ASSERT_TRUE(BigModInverse(Decimal("5"), Decimal("1"), result));
    EXPECT_TRUE(BigIsZero(result));
}

TEST(BigIntArithmetic, ZeroIsNeverNegative) {
    TBigInt result;
    // Each of these results is mathematically zero, and halving -1 must not give a negative result
    // either.
    BigAdd(Decimal("-5"), Decimal("5"), result);
    EXPECT_FALSE(BigIsNegative(result));
    BigMul(Decimal("-5"), Decimal("0"), result);
    EXPECT_FALSE(BigIsNegative(result));
    BigHalve(Decimal("-1"), result);
    EXPECT_FALSE(BigIsNegative(result));
    EXPECT_EQ(BigCompare(Decimal("-0"), Decimal("0")), 0);
}

// A 2048-bit exponentiation with messages waiting: they must run inside it,
// even when a handler destroys the argument objects, and the result must not
// change.
TEST(BigIntReentry, PowModProcessesPendingMessagesPerExponentBit) {
    // The arguments live on the heap so the handler can free exponent and modulus, and overwrite
    // base's digits, while BigPowMod is still running.
    auto base = std::make_unique<TBigInt>(Decimal("3"));
    auto exponent = std::make_unique<TBigInt>();
    auto modulus = std::make_unique<TBigInt>();
    BigFromBits(Ones(2048), *exponent);
    // 2^1024 - 1 is odd and positive, so BigPowMod accepts it as a modulus.
    BigFromBits(Ones(1024), *modulus);
    TBigInt expected;
    ASSERT_TRUE(BigPowMod(*base, *exponent, *modulus, expected));

    int handled = 0;
    // The handler runs inside the call. The equality check at the end requires BigPowMod to keep
    // working from the arguments as they were when it started.
    auto window = std::make_unique<platform::MessageWindow>([&](std::uint32_t, std::uintptr_t, std::intptr_t) {
        ++handled;
        exponent.reset();
        modulus.reset();
        base->Number.assign(40, 7);
    });
    // Nothing between this post and the next call dispatches messages, so handled being 1
    // afterwards shows the message ran inside BigPowMod.
    ASSERT_TRUE(window->Post(1025));  // the library's own messages are 1025 and up
    TBigInt result;
    ASSERT_TRUE(BigPowMod(*base, *exponent, *modulus, result));
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(BigCompare(result, expected), 0);
}

}  // namespace
}  // namespace corvex
