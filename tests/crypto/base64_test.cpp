/*
 * Pins down Base64Encode's padded, single-line output and Base64Decode's lenient rules. Under
 * those rules, lengths that are not a multiple of four decode to nothing, each trailing '=' drops
 * one byte, and any character outside the alphabet reads as the value 61. A final test round-trips
 * encoder output for growing inputs, covering every length remainder modulo 3 and every byte
 * value.
 */
#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace corvex {
namespace {

using namespace std::string_literals;

TEST(Base64Encode, StandardOutputWithPadding) {
    const struct {
        const char* name;
        std::string bytes;
        const char* text;
    } cases[] = {
        {"empty", "", ""},
        {"one byte: two '='", "f", "Zg=="},
        {"two bytes: one '='", "fo", "Zm8="},
        {"three bytes: no '='", "foo", "Zm9v"},
        {"rfc4648 foobar", "foobar", "Zm9vYmFy"},
        {"every 6-bit value", "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
                              "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
                              "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf"s,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
        {"zero bytes", "\0\0\0\0"s, "AAAAAA=="},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.name;
}

TEST(Base64Encode, OneLineWithoutBreaksForLongInput) {
    // 3000 bytes make 1000 groups, or 4000 characters. Bytes of 0xff give only the value 63, '/',
    // so a line break would show up as a different character.
    const std::string text = Base64Encode(std::string(3000, '\xff'));
    EXPECT_EQ(text.size(), 4000u);
    EXPECT_EQ(text.find_first_not_of('/'), std::string::npos);
}

// The lenient decoder: wrong lengths give nothing, every trailing "=" removes a
// byte, characters outside the alphabet decode as the value 61.
TEST(Base64Decode, LenientRules) {
    const struct {
        const char* name;
        std::string text;
        std::string bytes;
    } cases[] = {
        {"empty", "", ""},
        {"1 character", "Z", ""},
        {"2 characters", "Zg", ""},
        {"3 characters", "Zm9", ""},
        {"5 characters", "Zm9vY", ""},
        {"6 characters", "Zm9vYm", ""},
        {"one '='", "Zm8=", "fo"},
        {"two '='", "Zg==", "f"},
        {"three '=' remove all three bytes", "Z===", ""},
        {"four '=' remove all three bytes", "====", ""},
        {"'=' counted in the last group", "Zm9vYg==", "foob"},
        {"four '=' remove four of six bytes", "Zm9v====", "fo"},
        {"'=' inside counts as 61, not as padding", "Z=9v", "g\xdfo"},
        {"'=' inside and at the end", "Zg==Zg==", "f\x0f\x7d" "f"},
        {"foreign character decodes as 61", "Zm9v*mFy", "foo\xf6" "ar"},
        {"space decodes as 61", "Zm9v mFy", "foo\xf6" "ar"},
        {"high byte decodes as 61", "Zm9v\xc3mFy", "foo\xf6" "ar"},
        {"nul decodes as 61", "Zm9v\0mFy"s, "foo\xf6" "ar"},
        {"all-foreign group equals '9999'", "!!!!", "\xf7\xdf\x7d"},
        {"every 6-bit value", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
         "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
         "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
         "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf"s},
    };
    for (const auto& c : cases) EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.name;
}

TEST(Base64Decode, ForeignCharacterKeepsFullLength) {
    // '#' keeps its position as the value 61, so the text still decodes to six bytes, identical to
    // the text with '9' in that place.
    EXPECT_EQ(Base64Decode("QUJD#EVG").size(), 6u);
    EXPECT_EQ(Base64Decode("QUJD#EVG"), Base64Decode("QUJD9EVG"));
}

// Decoding then re-encoding gives back every text the encoder produced, for
// each remainder of the length modulo 3 and every byte value.
TEST(Base64, RoundTripOfEncoderOutput) {
    std::string bytes;
    // Inputs grow from 1 to 770 bytes. Because 167 is odd, (i * 167 + 13) & 255 takes every byte
    // value once in each run of 256 steps.
    for (int i = 0; i < 256 * 3 + 2; ++i) {
        bytes.push_back(static_cast<char>((i * 167 + 13) & 255));
        const std::string text = Base64Encode(bytes);
        // Each started group of three bytes takes four characters, so 4 bytes give (4 + 2) / 3 * 4
        // = 8.
        ASSERT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
        ASSERT_EQ(Base64Decode(text), bytes) << bytes.size();
        ASSERT_EQ(Base64Encode(Base64Decode(text)), text);
    }
}

}  // namespace
}  // namespace corvex
