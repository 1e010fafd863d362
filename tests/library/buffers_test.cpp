// The send side of the packet field buffers: what each ToBuffer operation
// appends to the session's pending packet, BytesToBuffer's LastError, and the
// packets SendPacket refuses.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "engine/limits.h"
#include "engine/mill.h"
#include "foundation/errors.h"
#include "library/sock_lib.h"
#include "support/facade_pair.h"
#include "support/mill_probe.h"
#include "support/pipe_probe.h"

namespace corvex {
namespace {

using testing::FacadePair;

// Copies the listed bytes into a TJar through their data pointer and count.
TJar Bytes(std::initializer_list<std::uint8_t> bytes) { return TJar(std::data(bytes), bytes.size()); }

// A pending session whose pending packet the test can see.
struct PendingSession : FacadePair {
    // Open gives 0 when it fails, which is why every test asserts a non-zero handle.
    PendingSession() { handle = Open(); }
    // The pending packet of the session's pipe (the one whose moniker names it).
    const TJar& Pending() {
        // The session's pipe is found among the client engine's pipes by comparing its moniker
        // with the handle.
        for (const auto& pipe : TMillProbe::Pipes(client.Engine())) {
            if (pipe->GetMoniker() == static_cast<std::uint32_t>(handle)) return TPipeProbe::BuildBuffer(*pipe);
        }
        // A static empty jar, so that the returned reference stays valid even when no pipe
        // matches.
        static const TJar none;
        ADD_FAILURE() << "no pipe names the session";
        return none;
    }
    TSessionHandle handle = 0;
};

// Each case pairs a sequence of writes with the exact bytes expected in the pending packet.
TEST(FacadeBuffers, FieldLayoutsAreTheWireFormat) {
    struct Case {
        const char* name;
        std::function<bool(CSockLib&, TSessionHandle)> write;
        TJar bytes;
    };
    const Case cases[] = {
        {"text hi, integer 5, boolean true",
         [](CSockLib& lib, TSessionHandle h) {
             return lib.TextToBuffer(h, u"hi") && lib.IntegerToBuffer(h, 5) && lib.BooleanToBuffer(h, true);
         },
         Bytes({0x04, 0x00, 0x00, 0x00, 0x68, 0x00, 0x69, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01})},
        {"int64 -2", [](CSockLib& lib, TSessionHandle h) { return lib.Int64ToBuffer(h, -2); },
         Bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"empty text and empty block",
         [](CSockLib& lib, TSessionHandle h) { return lib.TextToBuffer(h, u"") && lib.BytesToBuffer(h, TJar()); },
         Bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {"three bytes", [](CSockLib& lib, TSessionHandle h) { return lib.BytesToBuffer(h, Bytes({7, 8, 9})); },
         Bytes({0x03, 0x00, 0x00, 0x00, 7, 8, 9})},
        {"text is code units as given, surrogates and zero included",
         [](CSockLib& lib, TSessionHandle h) { return lib.TextToBuffer(h, std::u16string(u"\xD83D\0", 2)); },
         Bytes({0x04, 0x00, 0x00, 0x00, 0x3D, 0xD8, 0x00, 0x00})},
        {"false is 0", [](CSockLib& lib, TSessionHandle h) { return lib.BooleanToBuffer(h, false); },
         Bytes({0x00})},
        {"negative integer", [](CSockLib& lib, TSessionHandle h) { return lib.IntegerToBuffer(h, -2147483647 - 1); },
         Bytes({0x00, 0x00, 0x00, 0x80})},
    };
    // A fresh session per case, so the pending packet starts empty and only that case's writes are
    // compared.
    for (const Case& c : cases) {
        PendingSession session;
        ASSERT_NE(session.handle, 0);
        EXPECT_TRUE(c.write(session.client, session.handle)) << c.name;
        EXPECT_EQ(session.Pending(), c.bytes) << c.name;
    }
}

TEST(FacadeBuffers, BytesToBufferClearsLastErrorAndRefusesAValueThatHeldNoBytes) {
    PendingSession session;
    ASSERT_NE(session.handle, 0);
    // Opening a host name that cannot resolve returns 0 and leaves LastError non-zero, which the
    // next successful write must clear.
    ASSERT_EQ(session.client.OpenSession(u"no-such-host.invalid", 1, u"", u"", u""), 0);
    ASSERT_NE(session.client.LastError(), 0);
    EXPECT_TRUE(session.client.BytesToBuffer(session.handle, Bytes({1, 2, 3})));
    EXPECT_EQ(session.client.LastError(), 0);

    // A null value is refused with kInvalidData even on a valid session, and with handle 0 as
    // well, so this check comes before the handle check.
    EXPECT_FALSE(session.client.BytesToBuffer(session.handle, nullptr));
    EXPECT_EQ(session.client.LastError(), kInvalidData);
    EXPECT_FALSE(session.client.BytesToBuffer(0, nullptr)) << "whatever the handle";
    EXPECT_EQ(session.client.LastError(), kInvalidData);

    // A non-empty block on handle 0 fails but leaves LastError at 0, because clearing happens
    // first and an unknown handle sets nothing.
    EXPECT_FALSE(session.client.BytesToBuffer(0, Bytes({1})));
    EXPECT_EQ(session.client.LastError(), 0) << "an invalid handle still clears it first";
    // Only the first successful write reached the pending packet.
    EXPECT_EQ(session.Pending(), Bytes({0x03, 0x00, 0x00, 0x00, 1, 2, 3}));
}

// A field's length is a signed 32-bit value: a block of 2^31 bytes cannot be
// written, and the host must learn why, not only that it failed.
TEST(FacadeBuffers, BytesToBufferRefusesABlockOf2GiBWithLastError4) {
    // FieldFits marks the boundary: kMaxFieldBytes fits, and one byte more does not.
    EXPECT_TRUE(FieldFits(kMaxFieldBytes));
    EXPECT_FALSE(FieldFits(kMaxFieldBytes + 1));
    PendingSession session;
    ASSERT_NE(session.handle, 0);
    TJar huge;
    // A machine that cannot allocate this block skips the test rather than failing it.
    try {
        huge.resize(kMaxFieldBytes + 1);
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "2 GiB could not be allocated";
    }
    // The oversized block is refused with kInvalidData and appends nothing.
    EXPECT_FALSE(session.client.BytesToBuffer(session.handle, huge));
    EXPECT_EQ(session.client.LastError(), kInvalidData);
    EXPECT_TRUE(session.Pending().empty()) << "nothing was written";
    // After a valid write, the same block on handle 0 still gives kInvalidData, so the size is
    // checked before the handle.
    ASSERT_TRUE(session.client.BytesToBuffer(session.handle, Bytes({1})));
    EXPECT_FALSE(session.client.BytesToBuffer(0, huge));
    EXPECT_EQ(session.client.LastError(), kInvalidData) << "whatever the handle";
}

TEST(FacadeBuffers, PacketsThatCouldNeverArriveAreRefusedWithTheirFields) {
    struct Case {
        const char* name;
        std::int32_t code;
        std::size_t payload;
    };
    const Case cases[] = {
        {"negative code: an okay on the wire", -1, 4},
        {"code beyond 2^31 - 1001: wraps on the wire", kMaxPacketCode + 1, 4},
        {"payload above the receiver's limit", 20, kMaxPacketPayload + 1},
    };
    // A fresh session per case. Its block of c.payload - 4 bytes of 'x' is written successfully
    // before the send is attempted.
    for (const Case& c : cases) {
        PendingSession session;
        ASSERT_NE(session.handle, 0);
        ASSERT_TRUE(session.client.BytesToBuffer(session.handle, TJar(std::string(c.payload - 4, 'x'))));
        // A refused SendPacket drops the fields it would have carried and leaves LastError at 0.
        EXPECT_FALSE(session.client.SendPacket(session.handle, c.code, false)) << c.name;
        EXPECT_TRUE(session.Pending().empty()) << c.name;
        EXPECT_EQ(session.client.LastError(), 0) << c.name;
    }
}

}  // namespace
}  // namespace corvex
