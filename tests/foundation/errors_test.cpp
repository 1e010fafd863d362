/*
 * Checks ErrorText against a table of codes. Known codes map to fixed messages, and some of those
 * end in a trailing blank that must match exactly. In the rows shown, a negative code (-10054, -3)
 * gets the same text as its positive form. Codes between or beyond the known ones, including
 * INT_MIN and INT_MAX, give "Unknown error".
 */
#include "foundation/errors.h"

#include <gtest/gtest.h>

#include <climits>

namespace corvex {
namespace {

TEST(ErrorText, MessagesIncludingTrailingBlanks) {
    const struct {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {0, "No error"},
        {1, "Operation has been cancelled by user action"},
        {3, "Invalid handle "},
        {4, "Invalid data "},
        {5, "There is no assigned event handler "},
        {8, "Bad encryption key"},
        {12, "Connection timeout"},
        {21, "Cannot connect to SOCKS server"},
        {23, "Access is denied "},
        {109, "Cannot rename temporary file "},
        {112, "Wrong checksum"},
        {10004, "Interrupted system call"},
        {10048, "Address already in use"},
        {10054, "Connection reset by peer"},
        {-10054, "Connection reset by peer"},
        {-3, "Invalid handle "},
        {11004, "No Data"},
        {9, "Unknown error"},
        {113, "Unknown error"},
        {10001, "Unknown error"},
        {10072, "Unknown error"},
        {11005, "Unknown error"},
        {INT_MIN, "Unknown error"},
        {INT_MAX, "Unknown error"},
    };
    // The code is streamed into the failure output so that a mismatch names its row.
    for (const auto& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << c.code;
}

}  // namespace
}  // namespace corvex
