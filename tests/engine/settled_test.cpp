// An owner may destroy its engine from OnSettled: it is raised at the very end
// of the outermost pass, delivery or CloseSession, never while a callback (or
// an engine call nested in one) still runs. Run under the sanitizers, a use of
// the engine after that point shows as a use after free.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/mill.h"
#include "support/engine_events.h"
#include "support/pump.h"

namespace corvex {
namespace {

using testing::EngineEvents;
using testing::PumpUntil;

// Owns an engine and destroys it at the first OnSettled after Doom().
struct Owner {
    Owner() : events(*mill) {
        mill->Events.OnSettled = [this] {
            if (inside) ++settled_inside;
            if (doomed) mill.reset();
        };
    }
    // A host's callback: asks for the engine's end, then uses the engine
    // again, nested, as a handler may (closing the pipe, a modal loop's pass).
    void DoomFromCallback(CMill& engine, std::uint32_t pipe) {
        inside = true;
        doomed = true;
        settled_inside_callback = engine.Settled();
        engine.CloseSession(pipe);
        engine.PumpUp();
        inside = false;
    }

    std::unique_ptr<CMill> mill = std::make_unique<CMill>();
    EngineEvents events;
    bool doomed = false;
    bool inside = false;
    int settled_inside = 0;  // OnSettled raised while a callback ran
    bool settled_inside_callback = true;
};

struct Row {
    const char* name;
    // Arms a callback of the server or the client that dooms its owner, and
    // makes the engines raise it.
    std::function<void(Owner& server, Owner& client, std::uint32_t opened)> run;
};

const Row kRows[] = {
    {"pass: the peer closed the connection",
     [](Owner& server, Owner& client, std::uint32_t opened) {
         server.mill->Events.OnSessionClosed = [&server](CMill& engine, std::uint32_t pipe, std::int32_t) {
             server.DoomFromCallback(engine, pipe);
         };
         client.mill->CloseSession(opened);
     }},
    {"delivery: a packet arrived",
     [](Owner& server, Owner& client, std::uint32_t opened) {
         server.mill->Events.OnPacketReceived = [&server](CMill& engine, std::uint32_t pipe, const TJar&,
                                                          std::int32_t) {
             server.DoomFromCallback(engine, pipe);
         };
         client.mill->IntegerToBuffer(opened, 1);
         client.mill->SendSack(opened, 1, true);
     }},
    {"CloseSession called by the host",
     [](Owner&, Owner& client, std::uint32_t opened) {
         client.mill->Events.OnSessionClosed = [&client](CMill& engine, std::uint32_t pipe, std::int32_t) {
             client.DoomFromCallback(engine, pipe);
         };
         CMill* engine = client.mill.get();
         EXPECT_TRUE(engine->CloseSession(opened));
         EXPECT_EQ(client.mill, nullptr) << "gone before CloseSession returned";
     }},
};

TEST(Settled, OwnerMayDestroyTheEngineFromOnSettledAndNotBefore) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Owner server, client;
        EngineEvents::AcceptAll(*server.mill);
        ASSERT_TRUE(server.mill->StartListening(0));
        const std::uint32_t opened =
            client.mill->OpenSession(u"127.0.0.1", server.mill->ListeningPort(), u"", u"", u"");
        ASSERT_NE(opened, 0u);
        ASSERT_TRUE(PumpUntil([&] {
            return client.events.Count("open") == 1 && server.events.Count("invoked") == 1;
        }));
        EXPECT_TRUE(server.mill->Settled());

        row.run(server, client, opened);
        ASSERT_TRUE(PumpUntil([&] { return server.mill == nullptr || client.mill == nullptr; }));
        const Owner& doomed = server.mill == nullptr ? server : client;
        EXPECT_EQ(doomed.settled_inside, 0);
        EXPECT_FALSE(doomed.settled_inside_callback);
    }
}

}  // namespace
}  // namespace corvex
