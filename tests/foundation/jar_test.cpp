/*
 * Tests the TJar byte buffer and its field codec. Writers append little-endian integers, booleans
 * as one byte, and texts or blocks after a 4-byte length. Readers take fields off the front and
 * leave the jar untouched when a whole field is not there. Hex renders bytes as spaced pairs so
 * that expected layouts can be written as strings. Further tests cover marker search, front drops,
 * moves, and a long append-and-take run that crosses internal compaction.
 */
#include "foundation/jar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvex {
namespace {

// Each int is narrowed to one byte, so only values 0..255 keep their meaning; the tests pass
// nothing else.
TJar Bytes(std::initializer_list<int> values) {
    TJar jar;
    for (int v : values) jar.push_back(static_cast<std::uint8_t>(v));
    return jar;
}

// Writes each byte as two lowercase hex digits, with single spaces between bytes and none at the
// ends; {0x04, 0xab} gives "04 ab" and an empty jar gives "".
std::string Hex(const TJar& jar) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : jar) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One writer row: a label for failures, an action run on an empty jar, and the exact bytes
// expected, in Hex form.
struct WriterCase {
    const char* name;
    std::function<void(TJar&)> write;
    const char* bytes;
};

TEST(FieldWriters, AppendTheDocumentedLayout) {
    // Worked layouts: 0x01020304 is stored low byte first as 04 03 02 01, and -2 becomes fe ff ff
    // ff in two's complement. A 64-bit value puts its low 32-bit half first. Wide text counts its
    // length in bytes (u"ab" is 4), with each UTF-16 unit little-endian (U+20AC gives ac 20).
    // JarAppendText adds raw bytes, a zero included, with no length.
    const WriterCase cases[] = {
        {"integer", [](TJar& j) { JarPutInteger(j, 0x01020304); }, "04 03 02 01"},
        {"negative integer", [](TJar& j) { JarPutInteger(j, -2); }, "fe ff ff ff"},
        {"int64 one", [](TJar& j) { JarPutInt64(j, 1); }, "01 00 00 00 00 00 00 00"},
        {"int64 low half first", [](TJar& j) { JarPutInt64(j, 0x0000000200000001LL); }, "01 00 00 00 02 00 00 00"},
        {"boolean true", [](TJar& j) { JarPutBoolean(j, true); }, "01"},
        {"boolean false", [](TJar& j) { JarPutBoolean(j, false); }, "00"},
        {"wide text ab", [](TJar& j) { JarPutWideText(j, u"ab"); }, "04 00 00 00 61 00 62 00"},
        {"wide text non-latin", [](TJar& j) { JarPutWideText(j, u"\u20ac"); }, "02 00 00 00 ac 20"},
        {"text", [](TJar& j) { JarPutText(j, "hi"); }, "02 00 00 00 68 69"},
        {"empty text", [](TJar& j) { JarPutText(j, ""); }, "00 00 00 00"},
        {"empty block", [](TJar& j) { JarPutBlock(j, TJar()); }, "00 00 00 00"},
        {"block with zero byte", [](TJar& j) { JarPutBlock(j, Bytes({0, 7})); }, "02 00 00 00 00 07"},
        {"from integer", [](TJar& j) { j = JarFromInteger(258); }, "02 01 00 00"},
        {"append text has no length", [](TJar& j) { JarAppendText(j, std::string("a\0b", 3)); }, "61 00 62"},
    };
    for (const auto& c : cases) {
        // A fresh jar for each row, so each case's bytes stand alone.
        TJar jar;
        c.write(jar);
        EXPECT_EQ(Hex(jar), c.bytes) << c.name;
    }
}

// One reader row: input bytes, a reader that renders its result as text, the expected rendering,
// and the bytes that must remain, which shows whether the field was consumed.
struct ReaderCase {
    const char* name;
    TJar input;
    std::function<std::string(TJar&)> read;  // renders what the reader returned
    std::string expected;
    std::size_t bytes_left;
};

// Takes the block by value so that the temporary returned by JarTakeBlock can be rendered
// directly.
std::string Str(TJar block) { return Hex(block); }

TEST(FieldReaders, ConsumeOnlyWholeFields) {
    // All-or-nothing rule: 3 bytes for an integer or 7 for an int64 return 0 and keep every byte.
    // A block claiming 10 bytes with 9 present, a negative length (ff ff ff ff is -1) or a cut
    // length field returns empty and keeps all bytes. A boolean always takes one byte, and only 1
    // reads as true.
    const ReaderCase cases[] = {
        {"integer", Bytes({4, 3, 2, 1, 9}), [](TJar& j) { return std::to_string(JarTakeInteger(j)); }, "16909060", 1},
        {"integer from 3 bytes", Bytes({1, 2, 3}), [](TJar& j) { return std::to_string(JarTakeInteger(j)); }, "0", 3},
        {"int64 from 7 bytes", Bytes({1, 0, 0, 0, 0, 0, 0}), [](TJar& j) { return std::to_string(JarTakeInt64(j)); }, "0", 7},
        {"int64", Bytes({1, 0, 0, 0, 2, 0, 0, 0}), [](TJar& j) { return std::to_string(JarTakeInt64(j)); }, "8589934593", 0},
        {"boolean 1", Bytes({1}), [](TJar& j) { return std::to_string(JarTakeBoolean(j)); }, "1", 0},
        {"boolean 2 is false but consumed", Bytes({2, 5}), [](TJar& j) { return std::to_string(JarTakeBoolean(j)); }, "0", 1},
        {"boolean on empty", TJar(), [](TJar& j) { return std::to_string(JarTakeBoolean(j)); }, "0", 0},
        {"block", Bytes({2, 0, 0, 0, 7, 8, 9}), [](TJar& j) { return Str(JarTakeBlock(j)); }, "07 08", 1},
        {"block of length 0", Bytes({0, 0, 0, 0, 1}), [](TJar& j) { return Str(JarTakeBlock(j)); }, "", 1},
        {"block one byte short", Bytes({10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), [](TJar& j) { return Str(JarTakeBlock(j)); }, "", 13},
        {"block negative length", Bytes({0xff, 0xff, 0xff, 0xff, 1}), [](TJar& j) { return Str(JarTakeBlock(j)); }, "", 5},
        {"block length field cut", Bytes({1, 0, 0}), [](TJar& j) { return Str(JarTakeBlock(j)); }, "", 3},
        {"text", Bytes({2, 0, 0, 0, 'h', 'i'}), [](TJar& j) { return JarTakeText(j); }, "hi", 0},
        {"text too long", Bytes({3, 0, 0, 0, 'h', 'i'}), [](TJar& j) { return JarTakeText(j); }, "", 6},
        {"wide text", Bytes({4, 0, 0, 0, 'a', 0, 'b', 0}), [](TJar& j) { return std::to_string(JarTakeWideText(j) == u"ab"); }, "1", 0},
        {"wide text odd length", Bytes({5, 0, 0, 0, 1, 2, 3, 4, 5}), [](TJar& j) { return std::to_string(JarTakeWideText(j).size()); }, "0", 9},
    };
    // Each row is copied because the reader needs a mutable jar, and the table is const.
    for (auto c : cases) {
        EXPECT_EQ(c.read(c.input), c.expected) << c.name;
        EXPECT_EQ(c.input.size(), c.bytes_left) << c.name;
    }
}

// Five bytes cannot hold whole UTF-16 units, so the reader refuses, and the length prefix is still
// the next integer to read.
TEST(FieldReaders, OddWideTextLeavesItsLengthForTheNextReader) {
    TJar jar = Bytes({5, 0, 0, 0, 1, 2, 3, 4, 5});
    EXPECT_TRUE(JarTakeWideText(jar).empty());
    EXPECT_EQ(JarTakeInteger(jar), 5);
}

// "abcd" is written as length 4 followed by 61 62 63 64; read as integers these come back as 4 and
// 0x64636261, because readers do not check field kinds.
TEST(FieldReaders, ReadingAnotherKindMisreadsAsDocumented) {
    TJar jar;
    JarPutText(jar, "abcd");
    EXPECT_EQ(JarTakeInteger(jar), 4);
    EXPECT_EQ(JarTakeInteger(jar), 0x64636261);
}

// The text carries a zero and a 0xff byte, and the wide text a surrogate pair, so that lengths,
// not terminators, must bound them; the jar has to end empty.
TEST(FieldCodec, RoundTripsEveryKindInOrder) {
    TJar jar;
    JarPutInteger(jar, -7);
    JarPutInt64(jar, INT64_MIN);
    JarPutBoolean(jar, true);
    JarPutText(jar, std::string("\0x\xff", 3));
    JarPutWideText(jar, u"\U0001F600z");
    JarPutBlock(jar, Bytes({1, 2, 3}));
    EXPECT_EQ(JarTakeInteger(jar), -7);
    EXPECT_EQ(JarTakeInt64(jar), INT64_MIN);
    EXPECT_TRUE(JarTakeBoolean(jar));
    EXPECT_EQ(JarTakeText(jar), std::string("\0x\xff", 3));
    EXPECT_EQ(JarTakeWideText(jar), u"\U0001F600z");
    EXPECT_EQ(JarTakeBlock(jar), Bytes({1, 2, 3}));
    EXPECT_TRUE(jar.empty());
}

TEST(JarHelpers, FindMarker) {
    // The marker is matched as its four little-endian bytes. A 3-byte jar or a near miss gives -1,
    // and in the third row the earliest match, at 1, wins over the one at 5.
    EXPECT_EQ(JarFindMarker(Bytes({1, 2, 3}), 0x030201), -1);
    EXPECT_EQ(JarFindMarker(Bytes({9, 1, 2, 3, 4}), 0x04030201), 1);
    EXPECT_EQ(JarFindMarker(Bytes({1, 1, 2, 3, 4, 1, 2, 3, 4}), 0x04030201), 1);
    EXPECT_EQ(JarFindMarker(Bytes({1, 2, 3, 5}), 0x04030201), -1);
    // A marker appended after 100 filler bytes must be found at offset 100.
    TJar tail(std::string(100, 'x'));
    JarAppend(tail, JarFromInteger(0x12345678));
    EXPECT_EQ(JarFindMarker(tail, 0x12345678), 100);
}

TEST(JarHelpers, DroppingMoreThanTheJarHoldsEmptiesIt) {
    TJar jar = Bytes({'a', 'b', 'c', 'd'});
    jar.drop_front(1);
    EXPECT_EQ(Hex(jar), "62 63 64");
    // Dropping 10 of the 3 remaining bytes empties the jar instead of failing, and the jar stays
    // usable for appending.
    jar.drop_front(10);
    EXPECT_TRUE(jar.empty());
    jar.push_back(5);
    EXPECT_EQ(Hex(jar), "05");
}

TEST(JarHelpers, MovedFromJarIsEmptyEvenAfterFrontDrops) {
    TJar source(std::string(10000, 'x'));
    source.drop_front(3000);  // small enough that the jar keeps the offset
    // The source has a front offset when it is moved, yet it must afterwards report size 0 and
    // accept new bytes.
    TJar target = std::move(source);
    EXPECT_EQ(target.size(), 7000u);
    EXPECT_EQ(source.size(), 0u);  // NOLINT(bugprone-use-after-move): the state after a move is the point
    source.push_back(7);
    EXPECT_EQ(source.size(), 1u);
    TJar assigned;
    // Move assignment must leave its source empty, just as move construction does.
    assigned = std::move(target);
    EXPECT_EQ(assigned.size(), 7000u);
    EXPECT_TRUE(target.empty());  // NOLINT(bugprone-use-after-move)
}

TEST(JarHelpers, StreamUseKeepsBytesInOrderAcrossCompaction) {
    // Append at the back and drop at the front, as a receive buffer does.
    TJar jar;
    // Counters give each integer its own value, so any lost, duplicated or reordered bytes break
    // the sequence.
    std::uint32_t next_written = 0, next_read = 0;
    // Each of the 2000 rounds writes 37 integers and reads up to 30, so the jar grows by 7 per
    // round while its front is dropped again and again, with live data behind the offset.
    for (int round = 0; round < 2000; ++round) {
        for (int k = 0; k < 37; ++k) JarPutInteger(jar, static_cast<std::int32_t>(next_written++));
        // The size check can only end the loop early if fewer than 4 bytes remain, which the
        // surplus of writes rules out here.
        for (int k = 0; k < 30 && jar.size() >= 4; ++k)
            ASSERT_EQ(static_cast<std::uint32_t>(JarTakeInteger(jar)), next_read++);
    }
    while (!jar.empty()) ASSERT_EQ(static_cast<std::uint32_t>(JarTakeInteger(jar)), next_read++);
    // Every integer written has been read back exactly once.
    EXPECT_EQ(next_read, next_written);
}

}  // namespace
}  // namespace corvex
