// A minimal host of the SocketLibrary object on Linux: one object listens,
// another opens a session to it, sends a packet with a text and a number, and
// the listener reads them back. Register the library once first:
//
//   corvex-regsvr /path/to/libcorvex.so
//   hello_host
#include <poll.h>

#include <cstdio>
#include <string>

#include "corvex/socket_library.h"

namespace {

std::u16string Text(BSTR text) { return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)}; }

std::string Narrow(const std::u16string& text) { return {text.begin(), text.end()}; }

// An event sink: an IDispatch that also answers for the event interface.
class Sink final : public IDispatch {
public:
    explicit Sink(ISocketLibrary* library) : library_(library) {}
    bool open = false;
    bool received = false;

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_ISocketLibraryEvents) {
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }  // lives on main's stack
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }

    // Arguments arrive in reverse order: rgvarg[cArgs - 1] is aHandle.
    HRESULT Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
        const LONG handle = params->rgvarg[params->cArgs - 1].lVal;
        switch (event) {
            case DISPID_OnSessionRequest:  // accept, and no user name means no password to check
                *params->rgvarg[0].pboolVal = VARIANT_TRUE;
                break;
            case DISPID_OnSessionOpen:
                open = true;
                break;
            case DISPID_OnPacketReceived: {
                BSTR text = nullptr;
                LONG number = 0;
                library_->TextFromBuffer(handle, &text);
                library_->IntegerFromBuffer(handle, &number);
                std::printf("received packet %d: \"%s\" and %d\n", static_cast<int>(params->rgvarg[0].lVal),
                            Narrow(Text(text)).c_str(), static_cast<int>(number));
                SysFreeString(text);
                received = true;
                break;
            }
        }
        return S_OK;
    }

private:
    ISocketLibrary* library_;
};

ISocketLibrary* Create() {
    void* object = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_SocketLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, &object);
    if (FAILED(hr)) std::fprintf(stderr, "CoCreateInstance failed (0x%08X): is the library registered?\n", unsigned(hr));
    return static_cast<ISocketLibrary*>(object);
}

DWORD Connect(ISocketLibrary* library, IDispatch* sink) {
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    library->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    container->FindConnectionPoint(DIID_ISocketLibraryEvents, &point);
    point->Advise(sink, &cookie);
    point->Release();
    container->Release();
    return cookie;
}

// The thread's messages drive the library: wait on its descriptor, then run them.
template <typename Done>
bool RunUntil(Done done) {
    for (int waited = 0; !done(); waited += 10) {
        if (waited > 10000) return false;
        pollfd ready{CorvexMessageQueueFd(), POLLIN, 0};
        poll(&ready, 1, 10);
        CorvexDispatchPending();
    }
    return true;
}

}  // namespace

int main() {
    ISocketLibrary* server = Create();
    ISocketLibrary* client = Create();
    if (server == nullptr || client == nullptr) return 1;
    Sink serverSink(server), clientSink(client);
    Connect(server, &serverSink);
    Connect(client, &clientSink);

    LONG port = 47000;
    VARIANT_BOOL listening = VARIANT_FALSE;
    while (!listening && port < 47100) server->StartListening(++port, &listening);
    BSTR host = SysAllocString(u"127.0.0.1");
    BSTR protocol = SysAllocString(u"hello");
    LONG session = 0;
    client->OpenSession(host, port, protocol, nullptr, nullptr, &session);
    SysFreeString(host);
    SysFreeString(protocol);
    if (!RunUntil([&] { return clientSink.open; })) return std::fprintf(stderr, "no session\n"), 1;

    BSTR greeting = SysAllocString(u"hello, corvex");
    VARIANT_BOOL ok = VARIANT_FALSE;
    client->TextToBuffer(session, greeting, &ok);
    client->IntegerToBuffer(session, 42, &ok);
    client->SendPacket(session, 100, VARIANT_FALSE, &ok);
    SysFreeString(greeting);
    const bool received = RunUntil([&] { return serverSink.received; });

    client->CloseSession(session, &ok);
    client->Release();  // releasing without disconnecting closes everything, no events
    server->Release();
    return received ? 0 : 1;
}
