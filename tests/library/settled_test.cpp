// An owner may destroy its facade from OnSettled: it is raised only when no
// facade step and no engine call is on the stack any more, as the last thing
// the ending step does. Run under the sanitizers, a use of the facade or the
// engine after that point shows as a use after free.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "library/sock_lib.h"
#include "support/facade_events.h"
#include "support/pump.h"

namespace corvex {
namespace {

using testing::FacadeEvent;
using testing::PumpUntil;

// Owns a facade and destroys it at the first OnSettled after its doom.
struct Owner {
    Owner() : events(*lib) {
        lib->OnSettled = [this] {
            if (inside) ++settled_inside;
            if (doomed) lib.reset();
        };
    }
    // Arms the event `kind` to doom the owner from inside its handler, then
    // use the facade again, nested, as a handler may.
    void DoomInside(const char* kind) {
        events.hook = [this, kind](CSockLib& sender, const FacadeEvent& event) {
            if (event.kind != kind) return;
            inside = true;
            doomed = true;
            settled_inside_handler = sender.Settled();
            sender.CloseSession(event.handle);
            inside = false;
        };
    }

    std::unique_ptr<CSockLib> lib = std::make_unique<CSockLib>();
    testing::FacadeEvents events;
    bool doomed = false;
    bool inside = false;
    int settled_inside = 0;  // OnSettled raised while a handler ran
    bool settled_inside_handler = true;
};

struct Row {
    const char* name;
    // Dooms the server or the client from one of its events and makes the
    // facades raise it.
    std::function<void(Owner& server, Owner& client, TSessionHandle opened)> run;
};

const Row kRows[] = {
    {"engine pass: the peer closed the connection",
     [](Owner& server, Owner& client, TSessionHandle opened) {
         server.DoomInside("closed");
         client.lib->CloseSession(opened);
     }},
    {"delivery: a packet arrived",
     [](Owner& server, Owner& client, TSessionHandle opened) {
         server.DoomInside("received");
         client.lib->IntegerToBuffer(opened, 1);
         client.lib->SendPacket(opened, 1, true);
     }},
    {"CloseSession called by the host",
     [](Owner&, Owner& client, TSessionHandle opened) {
         client.DoomInside("closed");
         CSockLib* lib = client.lib.get();
         EXPECT_TRUE(lib->CloseSession(opened));
         EXPECT_EQ(client.lib, nullptr) << "gone before CloseSession returned";
     }},
};

TEST(FacadeSettled, OwnerMayDestroyTheFacadeFromOnSettledAndNotBefore) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Owner server, client;
        ASSERT_TRUE(server.lib->StartListening(0));
        const TSessionHandle opened =
            client.lib->OpenSession(u"127.0.0.1", server.lib->ListeningPort(), u"test", u"", u"");
        ASSERT_NE(opened, 0);
        ASSERT_TRUE(PumpUntil([&] { return client.events.Count("open") == 1 && server.events.Count("invoked") == 1; }));
        EXPECT_TRUE(server.lib->Settled());

        row.run(server, client, opened);
        ASSERT_TRUE(PumpUntil([&] { return server.lib == nullptr || client.lib == nullptr; }));
        const Owner& doomed = server.lib == nullptr ? server : client;
        EXPECT_EQ(doomed.settled_inside, 0);
        EXPECT_FALSE(doomed.settled_inside_handler);
    }
}

}  // namespace
}  // namespace corvex
