// The demonstration program's one SocketLibrary object, reached only through
// the automation interface: created through the system's activation (the
// class must be registered), with one event sink connected, and released when
// this object goes. The members are the interface's, with the program's own
// texts and byte arrays in place of BSTR and VARIANT.
//
// Ownership: owns one reference to the object and the sink's connection.
// Thread: the creating thread, which must serve its message queue (Linux:
// CorvexMessageQueueFd / CorvexDispatchPending; Windows: its message loop).
// Failure: Create gives null and the HRESULT; the members give the
// interface's own empty results when a call fails.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "demo/core/library_events.h"

namespace corvex::demo {

class TEventSink;

class TLibrary {
public:
    static std::unique_ptr<TLibrary> Create(TLibraryEvents& events, HRESULT& result);
    ~TLibrary();  // disconnects the sink, then releases: open sessions close without events
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    ISocketLibrary* object() const { return object_; }

    // Packet fields, written and read in order.
    bool TextToBuffer(LONG handle, std::u16string_view text);
    std::u16string TextFromBuffer(LONG handle);
    bool IntegerToBuffer(LONG handle, LONG value);
    LONG IntegerFromBuffer(LONG handle);
    bool BooleanToBuffer(LONG handle, bool value);
    bool BooleanFromBuffer(LONG handle);
    bool BytesToBuffer(LONG handle, const std::vector<std::uint8_t>& bytes);
    // Nothing when the field is not a byte array.
    std::optional<std::vector<std::uint8_t>> BytesFromBuffer(LONG handle);
    bool SendPacket(LONG handle, LONG code, bool needOkay);

    bool StartListening(LONG port);
    void StopListening();
    bool IsListening();
    LONG OpenSession(std::u16string_view host, LONG port, std::u16string_view protocol,
                     std::u16string_view username, std::u16string_view password);
    bool CloseSession(LONG handle);

    LONG GetPeerState(LONG handle);
    LONG GetOkayCount(LONG handle, LONG code);
    LONG GetFreeRoom(LONG handle);
    LONG GetMoniker(LONG handle);
    bool SetMoniker(LONG handle, LONG moniker);
    std::u16string GetRemoteAddress(LONG handle);
    LONG GetRemotePort(LONG handle);
    std::u16string GetUsername(LONG handle);
    bool ServerConnection(LONG handle);
    LONG LastError();

    LONG SecurityMode();
    void SetSecurityMode(LONG mode);
    void SetPublicKey(std::u16string_view key);
    void SetPrivateKey(std::u16string_view key);
    void SetSecretKey(std::u16string_view key);
    void SetFingerprints(std::u16string_view commaText);
    void SetServerAddress(std::u16string_view address);
    void SetClientAddress(std::u16string_view address);
    void SetSocksVersion(LONG version);
    void SetSocksServer(std::u16string_view server);
    void SetSocksPort(LONG port);
    void SetSocksUsername(std::u16string_view username);
    void SetSocksPassword(std::u16string_view password);

    // In place, as the interface does; false leaves `bytes` unchanged.
    bool CompressData(std::vector<std::uint8_t>& bytes);
    bool DecompressData(std::vector<std::uint8_t>& bytes);

private:
    TLibrary(ISocketLibrary* object, TEventSink* sink, DWORD cookie);
    bool TransformData(std::vector<std::uint8_t>& bytes, bool compress);

    ISocketLibrary* object_;
    TEventSink* sink_;
    DWORD cookie_;
};

}  // namespace corvex::demo
