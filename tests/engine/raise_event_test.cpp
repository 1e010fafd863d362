// A handler that throws, in each callback the engine raises: nothing escapes
// the message loop, the step that raised the event goes on as if the handler
// had returned, the failure is traced, and the engines keep working.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "engine/mill.h"
#include "foundation/errors.h"
#include "support/engine_events.h"
#include "support/mill_probe.h"
#include "support/pump.h"

namespace corvex {
namespace {

using testing::EngineEvents;

// Dispatches messages until done() holds; what a handler throws must not come
// out of the dispatch.
bool Pump(const std::function<bool()>& done) {
    bool reached = false;
    EXPECT_NO_THROW(reached = testing::PumpUntil(done, 10000));
    return reached;
}

bool SendInteger(CMill& from, std::uint32_t pipe, std::int32_t code, bool need_okay) {
    return from.IntegerToBuffer(pipe, code) && from.SendSack(pipe, code, need_okay) != nullptr;
}

// Two engines on loopback; the server accepts every request and asks user
// "ann" for the password "right".
struct Scene {
    Scene() : server_events(server), client_events(client) {
        std::remove(log.c_str());
        server.Settings.LogPath = client.Settings.LogPath = log;
        server.Events.OnSessionRequest = [](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                                            std::u16string& password, bool& accept) {
            password = u"right";
            accept = true;
        };
        client.Events.OnPacketSent = [this](CMill&, std::uint32_t pipe, std::int32_t code) {
            client_events.events.push_back({"sent", pipe, code});
        };
        if (server.StartListening(0)) port = server.ListeningPort();
    }
    ~Scene() { std::remove(log.c_str()); }

    // Opens a session; its pipe on the client (0 when OpenSession failed).
    std::uint32_t Open(const std::u16string& password = u"right") {
        opened = client.OpenSession(u"127.0.0.1", port, u"chat", u"ann", password);
        return opened;
    }
    // The accepted pipe on the server, once the server holds it.
    std::uint32_t Accepted() const {
        return server.PipeCount() == 0 ? 0 : TMillProbe::Pipes(server).back()->GetHandle();
    }
    bool WaitOpen() {
        return Pump([&] { return client_events.Count("open") == 1 && server_events.Count("invoked") == 1; });
    }
    std::uint8_t StateOf(CMill& mill, std::uint32_t pipe) {
        const CPipe* found = mill.GetPipe(pipe);
        return found == nullptr ? std::uint8_t{kPipeShutDown} : found->GetState();
    }
    std::string Trace() const {
        std::ifstream file(log);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    const std::string log = ::testing::TempDir() + "corvex_raise_event.log";
    CMill server, client;
    EngineEvents server_events, client_events;
    std::int32_t port = 0;
    std::uint32_t opened = 0;
};

// Each row puts a throwing handler into one slot (through arm, which gets the
// failure to throw), makes the engines raise it, and checks what the step
// that raised it did afterwards.
struct Row {
    const char* slot;
    bool foreign;  // throws something that is not a std::exception
    std::function<void(Scene&, const std::function<void()>& fail)> run;
};

const Row kRows[] = {
    {"OnSessionRequest", false,
     [](Scene& s, const std::function<void()>& fail) {
         // Accepts, then fails: the request is refused all the same.
         s.server.Events.OnSessionRequest = [fail](CMill&, std::uint32_t, const std::u16string&, const std::u16string&,
                                                   std::u16string& password, bool& accept) {
             password = u"right";
             accept = true;
             fail();
         };
         ASSERT_NE(s.Open(), 0u);
         ASSERT_TRUE(Pump([&] { return s.client_events.Count("rejected") == 1; }));
         EXPECT_EQ(s.client_events.events.back().code, kAccessDenied);
         EXPECT_EQ(s.server_events.Count("invoked"), 0u);
         EXPECT_EQ(s.server_events.Count("invocation-rejected"), 1u);
         EXPECT_EQ(s.server_events.events.back().code, kAccessDenied);
     }},
    {"OnSessionOpen", true,
     [](Scene& s, const std::function<void()>& fail) {
         s.client.Events.OnSessionOpen = [fail](CMill&, std::uint32_t) { fail(); };
         ASSERT_NE(s.Open(), 0u);
         ASSERT_TRUE(Pump([&] { return s.StateOf(s.client, s.opened) == kPipeEstablished; }));
         ASSERT_TRUE(SendInteger(s.client, s.opened, 5, false));
         ASSERT_TRUE(Pump([&] { return s.server_events.Count("packet") == 1; }));
     }},
    {"OnSessionInvoked", false,
     [](Scene& s, const std::function<void()>& fail) {
         s.server.Events.OnSessionInvoked = [fail](CMill&, std::uint32_t) { fail(); };
         ASSERT_NE(s.Open(), 0u);
         ASSERT_TRUE(Pump([&] { return s.client_events.Count("open") == 1; }));
         EXPECT_EQ(s.StateOf(s.server, s.Accepted()), kPipeEstablished);
         ASSERT_TRUE(SendInteger(s.server, s.Accepted(), 6, false));
         ASSERT_TRUE(Pump([&] { return s.client_events.Count("packet") == 1; }));
     }},
    {"OnSessionRejected", true,
     [](Scene& s, const std::function<void()>& fail) {
         s.client.Events.OnSessionRejected = [fail](CMill&, std::uint32_t, std::int32_t) { fail(); };
         ASSERT_NE(s.Open(u"wrong"), 0u);
         ASSERT_TRUE(Pump([&] { return s.server_events.Count("invocation-rejected") == 1; }));
         ASSERT_TRUE(Pump([&] { return s.StateOf(s.client, s.opened) >= kPipeFinishing; }));
     }},
    {"OnInvocationRejected", false,
     [](Scene& s, const std::function<void()>& fail) {
         s.server.Events.OnInvocationRejected = [fail](CMill&, std::uint32_t, std::int32_t) { fail(); };
         ASSERT_NE(s.Open(u"wrong"), 0u);
         ASSERT_TRUE(Pump([&] { return s.client_events.Count("rejected") == 1; }));
         EXPECT_EQ(s.client_events.events.back().code, kWrongUserOrPassword) << "the refusal still went out";
         EXPECT_GE(s.StateOf(s.server, s.Accepted()), kPipeFinishing);
     }},
    {"OnSessionClosed", true,
     [](Scene& s, const std::function<void()>& fail) {
         s.server.Events.OnSessionClosed = [fail](CMill&, std::uint32_t, std::int32_t) { fail(); };
         ASSERT_NE(s.Open(), 0u);
         ASSERT_TRUE(s.WaitOpen());
         const std::uint32_t accepted = s.Accepted();
         ASSERT_TRUE(s.client.CloseSession(s.opened));
         ASSERT_TRUE(Pump([&] { return s.StateOf(s.server, accepted) >= kPipeFinishing; }));
     }},
    {"OnPacketReceived", false,
     [](Scene& s, const std::function<void()>& fail) {
         s.server.Events.OnPacketReceived = [fail](CMill&, std::uint32_t, const TJar&, std::int32_t) { fail(); };
         ASSERT_NE(s.Open(), 0u);
         ASSERT_TRUE(s.WaitOpen());
         ASSERT_TRUE(SendInteger(s.client, s.opened, 7, true));
         // The packet counts as delivered: its okay comes back.
         ASSERT_TRUE(Pump([&] { return s.client_events.Count("sent") == 1; }));
         EXPECT_EQ(s.client_events.events.back().code, 7);
         EXPECT_EQ(s.StateOf(s.server, s.Accepted()), kPipeEstablished);
     }},
    {"OnPacketSent", true,
     [](Scene& s, const std::function<void()>& fail) {
         s.client.Events.OnPacketSent = [fail](CMill&, std::uint32_t, std::int32_t) { fail(); };
         ASSERT_NE(s.Open(), 0u);
         ASSERT_TRUE(s.WaitOpen());
         ASSERT_TRUE(SendInteger(s.client, s.opened, 8, true));
         ASSERT_TRUE(Pump([&] { return s.server_events.Count("packet") == 1; }));
         ASSERT_TRUE(Pump([&] { return s.client.GetOkayCount(s.opened, 0) == 0; }));
         ASSERT_TRUE(SendInteger(s.client, s.opened, 9, false));
         ASSERT_TRUE(Pump([&] { return s.server_events.Count("packet") == 2; }));
     }},
};

TEST(RaiseEvent, ThrowingHandlerInAnyCallbackEscapesNothingAndTheEnginesGoOn) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.slot);
        int failures = 0;  // outlives the engines that hold the handler
        Scene scene;
        ASSERT_NE(scene.port, 0);
        auto fail = [&failures, foreign = row.foreign] {
            ++failures;
            if (foreign) throw 42;
            throw std::runtime_error("sink failed");
        };
        row.run(scene, fail);
        EXPECT_GE(failures, 1) << "the throwing handler ran";
        const std::string trace = scene.Trace();
        EXPECT_NE(trace.find(std::string(row.slot) + " failed for pipe"), std::string::npos) << trace;
        if (!row.foreign) {
            EXPECT_NE(trace.find("sink failed"), std::string::npos);
        }
        EXPECT_EQ(trace.find("right"), std::string::npos) << "no password in the trace";

        // Both engines still work: a fresh session opens and carries a packet.
        EngineEvents server_after(scene.server), client_after(scene.client);  // handlers that do not throw
        EngineEvents::AcceptAll(scene.server);
        const std::uint32_t again = scene.client.OpenSession(u"127.0.0.1", scene.port, u"chat", u"", u"");
        ASSERT_NE(again, 0u);
        ASSERT_TRUE(Pump([&] { return scene.StateOf(scene.client, again) == kPipeEstablished; }));
        ASSERT_TRUE(SendInteger(scene.client, again, 10, false));
        ASSERT_TRUE(Pump([&] { return server_after.Count("packet") == 1; }));
    }
}

}  // namespace
}  // namespace corvex
