// A host of an installed corvex: creates two SocketLibrary objects through the
// COM stand-in (the library must be registered), opens a session from one to
// the other over loopback and sends a packet across. Prints the file that
// serves the stand-in's functions, so the caller can check which install it
// ran against. Exits 0 when the packet arrived intact.
#include <dlfcn.h>
#include <poll.h>

#include <cstdio>
#include <string>

#include <corvex/socket_library.h>

namespace {

// Receives the library's events through IDispatch::Invoke. It reads an incoming packet's text
// field through the library pointer that Create stores, and records the flags that main waits on.
class Sink final : public IDispatch {
public:
    bool open = false;
    LONG receivedCode = 0;
    ISocketLibrary* library = nullptr;
    std::u16string text;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        // Also answers for the events interface, which is the interface the sink is advised as.
        const bool known = iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_ISocketLibraryEvents;
        *object = known ? static_cast<IDispatch*>(this) : nullptr;
        return known ? S_OK : E_NOINTERFACE;
    }
    // Both counts are fixed, so no Release ever tries to delete the sink.
    ULONG AddRef() override { return 2; }  // lives on main's stack
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        const LONG handle = params->rgvarg[params->cArgs - 1].lVal;  // arguments come last first
        // The request's last argument is a by-reference VARIANT_BOOL, and setting it accepts every
        // session.
        if (event == DISPID_OnSessionRequest) *params->rgvarg[0].pboolVal = VARIANT_TRUE;
        if (event == DISPID_OnSessionOpen) open = true;
        if (event == DISPID_OnPacketReceived) {
            BSTR value = nullptr;
            library->TextFromBuffer(handle, &value);
            text.assign(reinterpret_cast<const char16_t*>(value), SysStringLen(value));
            SysFreeString(value);
            // The packet code is the event's last argument, so it sits at rgvarg[0].
            receivedCode = params->rgvarg[0].lVal;
        }
        return S_OK;
    }
};

// Creates one library object and advises the sink on its event connection point. It returns null
// only when creation fails, and the sink keeps the pointer so Invoke can read buffers.
ISocketLibrary* Create(Sink& sink) {
    void* object = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_SocketLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, &object);
    if (FAILED(hr)) {
        std::fprintf(stderr, "consumer: CoCreateInstance failed (0x%08X)\n", static_cast<unsigned>(hr));
        return nullptr;
    }
    sink.library = static_cast<ISocketLibrary*>(object);
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    sink.library->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    container->FindConnectionPoint(DIID_ISocketLibraryEvents, &point);
    point->Advise(&sink, &cookie);
    point->Release();
    container->Release();
    return sink.library;
}

// Waits up to 10 ms per turn on the library's message queue descriptor and dispatches whatever is
// queued. It stops when done holds or after about 20 s of waiting.
template <typename Done>
bool RunUntil(Done done) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited > 20000) return false;
        pollfd ready{CorvexMessageQueueFd(), POLLIN, 0};
        poll(&ready, 1, 10);
        CorvexDispatchPending();
    }
    return true;
}

}  // namespace

int main() {
    Dl_info info{};
    // dladdr names the shared object that provides CoCreateInstance.
    if (dladdr(reinterpret_cast<void*>(&CoCreateInstance), &info) != 0) std::printf("library: %s\n", info.dli_fname);

    Sink serverSink, clientSink;
    ISocketLibrary* server = Create(serverSink);
    ISocketLibrary* client = Create(clientSink);
    if (server == nullptr || client == nullptr) return 1;

    LONG port = 47200;
    VARIANT_BOOL ok = VARIANT_FALSE;
    while (!ok && port < 47300) server->StartListening(++port, &ok);
    if (!ok) return std::fprintf(stderr, "consumer: no free port\n"), 1;
    BSTR host = SysAllocString(u"127.0.0.1");
    BSTR protocol = SysAllocString(u"consumer");
    LONG session = 0;
    // A null username and password open the session without credentials.
    client->OpenSession(host, port, protocol, nullptr, nullptr, &session);
    SysFreeString(host);
    SysFreeString(protocol);
    if (!RunUntil([&] { return clientSink.open; })) return std::fprintf(stderr, "consumer: no session\n"), 1;

    BSTR greeting = SysAllocString(u"installed corvex");
    client->TextToBuffer(session, greeting, &ok);
    client->SendPacket(session, 7, VARIANT_FALSE, &ok);
    SysFreeString(greeting);
    const bool arrived = RunUntil([&] { return serverSink.receivedCode != 0; });
    if (arrived) std::printf("received packet %d: \"%s\"\n", static_cast<int>(serverSink.receivedCode),
                             std::string(serverSink.text.begin(), serverSink.text.end()).c_str());
    client->Release();  // closes the session; no events after this
    server->Release();
    // Exit 0 needs both the arrival and the exact text, so a packet that arrives with different
    // text still fails.
    return arrived && serverSink.text == u"installed corvex" ? 0 : 1;
}
