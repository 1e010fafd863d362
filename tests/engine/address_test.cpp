/*
 * Checks that IsDottedQuad accepts only strict four-part decimal addresses and returns them as a
 * number with the first part in the top byte, and that DottedAddress writes one back. It also
 * checks that ResolveHost refuses empty, zero and overlong input before any lookup, while
 * resolving both dotted text and names.
 */
#include "engine/address.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/errors.h"
#include "platform/socket.h"

namespace corvex {
namespace {

struct DottedCase {
    const char* name;
    const char* text;
    bool dotted;
    std::uint32_t address;
};

constexpr DottedCase kDottedCases[] = {
    {"plain", "127.0.0.1", true, 0x7F000001},
    {"spaces around", "  10.1.2.3  ", true, 0x0A010203},
    {"largest parts", "255.255.255.255", true, 0xFFFFFFFF},
    {"leading zeros", "010.001.000.009", true, 0x0A010009},
    {"part of 256", "1.2.3.256", false, 0},
    {"part that would wrap 32 bits", "4294967297.0.0.1", false, 0},
    {"three parts", "1.2.3", false, 0},
    {"five parts", "1.2.3.4.5", false, 0},
    {"double dot", "1..2.3", false, 0},
    {"trailing dot", "1.2.3.4.", false, 0},
    {"leading dot", ".1.2.3.4", false, 0},
    {"sign before a number", "+1.2.3.4", false, 0},
    {"space inside", "1.2. 3.4", false, 0},
    {"letters", "1.2.3.x", false, 0},
    {"name", "localhost", false, 0},
    {"empty", "", false, 0},
};

TEST(IsDottedQuad, AcceptsOnlyFourNumbersBelow256JoinedBySingleDots) {
    for (const DottedCase& c : kDottedCases) {
        std::uint32_t address = 0;
        EXPECT_EQ(IsDottedQuad(c.text, &address), c.dotted) << c.name;
        if (c.dotted) {
            EXPECT_EQ(address, c.address) << c.name;
        }
    }
}

TEST(DottedAddress, WritesFourDecimalParts) {
    EXPECT_EQ(DottedAddress(0x7F000001), "127.0.0.1");
    EXPECT_EQ(DottedAddress(0xC0A8FF0A), "192.168.255.10");
}

TEST(ResolveHost, FailsWithoutLookupForEmptyOverlongAndZeroAddress) {
    std::uint32_t address = 5;
    EXPECT_EQ(ResolveHost("", address), kUnknownError);
    EXPECT_EQ(ResolveHost("0.0.0.0", address), kUnknownError);
    EXPECT_EQ(ResolveHost(" 0.0.0.0 ", address), kUnknownError);
    // 257 characters: refused before the resolver sees it, even though it is a
    // dotted address once the spaces are gone.
    EXPECT_EQ(ResolveHost(std::string(248, ' ') + "127.0.0.1", address), kUnknownError);
    EXPECT_EQ(ResolveHost(std::string(247, ' ') + "127.0.0.1", address), 0);
    EXPECT_EQ(address, 0x7F000001u);
}

TEST(ResolveHost, ResolvesDottedTextAndNames) {
    std::uint32_t address = 0;
    EXPECT_EQ(ResolveHost(" 127.0.0.2 ", address), 0);
    EXPECT_EQ(address, 0x7F000002u);
    EXPECT_EQ(ResolveHost("localhost", address), 0);
    EXPECT_EQ(address >> 24, 127u);
    EXPECT_EQ(ResolveHost("no-such-host.invalid", address), platform::kHostNotFound);
    // A failed lookup leaves the address at 0.
    EXPECT_EQ(address, 0u);
}

}  // namespace
}  // namespace corvex
