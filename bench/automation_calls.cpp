// The cost of one call into the library: the facade called directly, the
// automation object through its vtable (what early-bound hosts do), and
// through IDispatch::Invoke by DISPID (late-bound hosts), for IntegerToBuffer
// and SendPacket on an open session. Goal: the vtable within 1.2x of the
// facade. The three ways run in alternating blocks in one process; medians.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "automation/class_factory.h"
#include "automation/socket_library.h"
#include "library/sock_lib.h"
#include "platform/clock.h"
#include "platform/message_queue.h"

using namespace corvex;

namespace {

constexpr int kCallsPerBlock = 20000;
constexpr int kBlocks = 15;

double NanosecondsPerCall(const std::function<void()>& call, const std::function<void()>& reset) {
    reset();
    const std::uint64_t start = platform::PerformanceCounter();
    for (int i = 0; i < kCallsPerBlock; ++i) call();
    const std::uint64_t ticks = platform::PerformanceCounter() - start;
    return 1e9 * double(ticks) / double(platform::PerformanceFrequency()) / kCallsPerBlock;
}

double Median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

bool PumpUntil(const std::function<bool()>& done) {
    const std::uint32_t start = platform::TickCount();
    while (!done()) {
        if (platform::TickCount() - start > 20000) return false;
        platform::DispatchPending();
        platform::Sleep(1);
    }
    return true;
}

// Two facades with an open session between them; the object is a third
// library whose own facade gets a session to the listener as well.
struct Setup {
    CSockLib listener;
    CSockLib direct;
    ISocketLibrary* object = nullptr;
    std::int32_t directHandle = 0;
    LONG objectHandle = 0;

    bool Open() {
        listener.OnSessionRequest = [](CSockLib&, TSessionHandle, const std::u16string&, const std::u16string&,
                                       std::u16string&, bool& accept) { accept = true; };
        if (!listener.StartListening(0)) return false;
        const std::int32_t port = listener.ListeningPort();
        bool open = false;
        direct.OnSessionOpen = [&](CSockLib&, TSessionHandle) { open = true; };
        direct.OnSessionRejected = [](CSockLib&, TSessionHandle, std::int32_t) {};
        directHandle = direct.OpenSession(u"127.0.0.1", port, u"bench", u"", u"");
        if (!PumpUntil([&] { return open; })) return false;

        void* created = nullptr;
        if (FAILED(automation::SocketLibraryFactory().CreateInstance(nullptr, IID_ISocketLibrary, &created)))
            return false;
        object = static_cast<ISocketLibrary*>(created);
        BSTR host = SysAllocString(u"127.0.0.1");
        BSTR empty = nullptr;
        object->OpenSession(host, port, empty, empty, empty, &objectHandle);
        SysFreeString(host);
        LONG state = 0;
        return PumpUntil([&] { return object->GetPeerState(objectHandle, &state), state == 2; });
    }
};

}  // namespace

int main() {
    Setup setup;
    if (!setup.Open()) {
        std::fprintf(stderr, "could not open the sessions\n");
        return 1;
    }
    ISocketLibrary& object = *setup.object;
    CSockLib& direct = setup.direct;
    VARIANT_BOOL ok = 0;
    VARIANT arguments[3];
    for (VARIANT& v : arguments) VariantInit(&v);
    VARIANT result;
    VariantInit(&result);
    DISPPARAMS params{arguments, nullptr, 2, 0};
    auto invoke = [&](DISPID id, UINT count) {
        params.cArgs = count;
        object.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    };
    // Fields pile up in the pending packet; sending it between blocks keeps
    // every block at the same buffer size. Queued packets leave between blocks.
    auto flushDirect = [&] {
        direct.SendPacket(setup.directHandle, 1, false);
        platform::DispatchPending();
    };
    auto flushObject = [&] {
        object.SendPacket(setup.objectHandle, 1, VARIANT_FALSE, &ok);
        platform::DispatchPending();
    };

    struct Way {
        const char* name;
        std::function<void()> call;
        std::function<void()> reset;
        std::vector<double> runs;
    };
    std::vector<Way> integer = {
        {"facade", [&] { direct.IntegerToBuffer(setup.directHandle, 7); }, flushDirect, {}},
        {"vtable", [&] { object.IntegerToBuffer(setup.objectHandle, 7, &ok); }, flushObject, {}},
        {"Invoke by DISPID",
         [&] {
             arguments[1].vt = VT_I4, arguments[1].lVal = setup.objectHandle;  // reverse order: the handle is last
             arguments[0].vt = VT_I4, arguments[0].lVal = 7;
             invoke(206, 2);
         },
         flushObject, {}},
    };
    std::vector<Way> send = {
        {"facade", [&] { direct.SendPacket(setup.directHandle, 1, false); }, flushDirect, {}},
        {"vtable", [&] { object.SendPacket(setup.objectHandle, 1, VARIANT_FALSE, &ok); }, flushObject, {}},
        {"Invoke by DISPID",
         [&] {
             arguments[2].vt = VT_I4, arguments[2].lVal = setup.objectHandle;
             arguments[1].vt = VT_I4, arguments[1].lVal = 1;
             arguments[0].vt = VT_BOOL, arguments[0].boolVal = VARIANT_FALSE;
             invoke(219, 3);
         },
         flushObject, {}},
    };
    for (auto* ways : {&integer, &send}) {
        for (int block = 0; block < kBlocks; ++block)
            for (Way& way : *ways) way.runs.push_back(NanosecondsPerCall(way.call, way.reset));
    }
    std::printf("%-16s %-18s %12s %10s\n", "member", "way", "ns per call", "vs facade");
    for (auto [member, ways] : {std::pair{"IntegerToBuffer", &integer}, std::pair{"SendPacket", &send}}) {
        const double facade = Median((*ways)[0].runs);
        for (const Way& way : *ways)
            std::printf("%-16s %-18s %12.1f %9.2fx\n", member, way.name, Median(way.runs), Median(way.runs) / facade);
    }
    setup.object->Release();
    return 0;
}
