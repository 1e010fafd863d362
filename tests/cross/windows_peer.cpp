// windows_peer: a Windows host of the registered SocketLibrary object that
// meets another program (corvex-cli on Linux, in scripts/cross-platform) in a
// public-key session over loopback. It sends one chat line and one file and
// waits for the same from the other side, speaking the chat and file-transfer
// packets of corvex-cli:
//   20 chat           text
//   30 file offer     text name, integer size, boolean compressed pieces
//   31 file accepted  no fields
//   32 file data      bytes: one piece; okay requested, at most two awaiting
//                     their okay, each cut to the session's free room
//   33 upload aborted no fields
//
//   windows_peer (--listen PORT | --connect PORT) --key FILE --trust FINGERPRINT
//                --user NAME --password-file FILE --chat TEXT --send FILE
//                --downloads DIR [--compress] [--timeout SECONDS]
//
// --listen 0 picks a free port. Standard output gets one line per event:
// "listening PORT", "open", "chat: TEXT" (UTF-8), "sent NAME" (every okay
// back), "received NAME SIZE". Exit 0 once the file went out, the peer's file
// and chat line came in, and the session was closed; 1 with a message on
// standard error on any failure or at the deadline; 2 for a bad command line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "corvex/socket_library.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

enum PacketCode : LONG { kChat = 20, kOffer = 30, kAccepted = 31, kData = 32, kAborted = 33 };
constexpr LONG kPiecesInFlight = 2;
// Keeps one piece far below the largest packet a receiver takes, even after
// compression added its frame headers.
constexpr LONG kMaxPiece = 1 << 20;
constexpr const wchar_t* kProtocol = L"QUORVANE_SOCKETS";

// ---- texts -----------------------------------------------------------------------

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
    return out;
}

// Standard output is read by a script while the program runs: whole lines, at once.
void Say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text) : text_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
    ~Bstr() { SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    BSTR get() const { return text_; }
    BSTR* put() {
        SysFreeString(text_);
        text_ = nullptr;
        return &text_;
    }
    std::wstring str() const { return text_ == nullptr ? std::wstring() : std::wstring(text_, SysStringLen(text_)); }

private:
    BSTR text_ = nullptr;
};

class ByteArray {
public:
    ByteArray() { VariantInit(&value_); }
    explicit ByteArray(const std::vector<char>& bytes) : ByteArray() {
        value_.vt = VT_ARRAY | VT_UI1;
        value_.parray = SafeArrayCreateVector(VT_UI1, 0, ULONG(bytes.size()));
        void* data = nullptr;
        SafeArrayAccessData(value_.parray, &data);
        std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
        SafeArrayUnaccessData(value_.parray);
    }
    ~ByteArray() { VariantClear(&value_); }
    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;
    VARIANT* get() { return &value_; }
    // Empty unless the value is a one-dimensional byte array.
    std::optional<std::vector<char>> bytes() const {
        if (value_.vt != (VT_ARRAY | VT_UI1) || value_.parray == nullptr) return std::nullopt;
        LONG lower = 0, upper = -1;
        SafeArrayGetLBound(value_.parray, 1, &lower);
        SafeArrayGetUBound(value_.parray, 1, &upper);
        void* data = nullptr;
        SafeArrayAccessData(value_.parray, &data);
        const char* first = static_cast<const char*>(data);
        std::vector<char> out(first, first + (upper - lower + 1));
        SafeArrayUnaccessData(value_.parray);
        return out;
    }

private:
    VARIANT value_;
};

// ---- command line and files ---------------------------------------------------------

struct Options {
    bool listen = false;
    LONG port = -1;
    std::wstring keyFile, trust, user, passwordFile, chat, sendPath, downloads;
    bool compress = false;
    int timeoutSeconds = 60;
};

bool ParseOptions(int argc, wchar_t** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (name == L"--compress") {
            o.compress = true;
            continue;
        }
        if (i + 1 >= argc) return error = Utf8(name) + " needs a value", false;
        const std::wstring value = argv[++i];
        if (name == L"--listen" || name == L"--connect") {
            o.listen = name == L"--listen";
            o.port = std::wcstol(value.c_str(), nullptr, 10);
        } else if (name == L"--timeout") o.timeoutSeconds = int(std::wcstol(value.c_str(), nullptr, 10));
        else if (name == L"--key") o.keyFile = value;
        else if (name == L"--trust") o.trust = value;
        else if (name == L"--user") o.user = value;
        else if (name == L"--password-file") o.passwordFile = value;
        else if (name == L"--chat") o.chat = value;
        else if (name == L"--send") o.sendPath = value;
        else if (name == L"--downloads") o.downloads = value;
        else return error = "unknown option " + Utf8(name), false;
    }
    if (o.port < 0 || o.port > 65535 || (!o.listen && o.port == 0)) error = "--listen PORT or --connect PORT is needed";
    else if (o.keyFile.empty() || o.trust.empty() || o.user.empty() || o.passwordFile.empty() || o.chat.empty() ||
             o.sendPath.empty() || o.downloads.empty() || o.timeoutSeconds <= 0)
        error = "--key, --trust, --user, --password-file, --chat, --send and --downloads are needed";
    return error.empty();
}

std::string Trimmed(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    return std::string(first, text.end());
}

struct KeyPair {
    std::wstring publicKey, privateKey;
};

// corvex-cli's key file: "name: value" lines, '#' comments.
bool ReadKeyFile(const std::wstring& path, KeyPair& keys) {
    std::ifstream in{fs::path(path)};
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || Trimmed(line).starts_with('#')) continue;
        const std::string name = Trimmed(line.substr(0, colon));
        const std::wstring value = Wide(Trimmed(line.substr(colon + 1)));
        if (name == "public-key") keys.publicKey = value;
        if (name == "private-key") keys.privateKey = value;
    }
    return !keys.publicKey.empty() && !keys.privateKey.empty();
}

bool ReadFirstLine(const std::wstring& path, std::wstring& text) {
    std::ifstream in{fs::path(path)};
    std::string line;
    if (!std::getline(in, line)) return false;
    text = Wide(Trimmed(line));
    return true;
}

// The name a received file may take in the downloads folder: the last
// component only, and never one that names the folder itself, its parent, or
// (through a drive letter or a stream name) a place outside it.
std::optional<std::wstring> SafeFileName(const std::wstring& offered) {
    const auto slash = offered.find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? offered : offered.substr(slash + 1);
    if (name.empty() || name == L"." || name == L".." || name.find(L':') != std::wstring::npos) return std::nullopt;
    return name;
}

// ---- the session ------------------------------------------------------------------------

class Peer;

// A plain IDispatch answering for the event interface; forwards to the peer.
class Sink final : public IDispatch {
public:
    explicit Sink(Peer& peer) : peer_(peer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_ISocketLibraryEvents) {
            *object = static_cast<IDispatch*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on main's stack, longer than the object it is connected to.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return *count = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID event, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override;

private:
    Peer& peer_;
};

class Peer {
public:
    Peer(ISocketLibrary* library, const Options& options) : library_(library), options_(options) {}

    bool Configure(const KeyPair& keys, const std::wstring& password);
    bool Start();
    bool Done() const { return uploadAcknowledged_ && download_.done && chatReceived_; }
    const std::string& failure() const { return failure_; }
    void Close();

    // Events (arguments in the order the event declares them).
    void OnRequest(const std::wstring& protocol, const std::wstring& user, BSTR* password, VARIANT_BOOL* accept);
    void OnOpen(LONG handle);
    void OnEnded(const char* what, LONG handle, LONG code);
    void OnPacket(LONG handle, LONG code);
    void OnSent(LONG handle, LONG code);

private:
    struct Upload {
        std::ifstream file;
        std::wstring name;
        LONG size = 0;
        LONG sent = 0;
        bool accepted = false;
    };
    struct Download {
        HANDLE file = INVALID_HANDLE_VALUE;
        fs::path path;
        std::wstring name;
        LONG size = 0;
        LONG received = 0;
        bool compressed = false;
        bool offered = false;
        bool done = false;
    };

    void Fail(const std::string& why);
    void SendChat();
    void OfferFile();
    void SendPieces();
    bool SendPiece(LONG piece);
    void CheckUploadAcknowledged();
    void ReceiveOffer();
    bool CreateDownload(const std::wstring& name);
    void ReceiveData();
    void EndDownload(bool complete);
    void FailDownload(const std::string& why) {
        EndDownload(false);
        Fail(why);
    }
    std::wstring TakeText();
    LONG TakeInteger();
    bool TakeBoolean();

    ISocketLibrary* library_;
    const Options& options_;
    std::wstring password_;
    LONG session_ = 0;
    bool closedByUs_ = false;
    bool chatReceived_ = false;
    bool uploadAcknowledged_ = false;
    Upload upload_;
    Download download_;
    std::string failure_;
};

HRESULT Sink::Invoke(DISPID event, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    if (flags != DISPATCH_METHOD || params == nullptr || params->cArgs == 0) return DISP_E_MEMBERNOTFOUND;
    // Arguments come last first: rgvarg[cArgs - 1] is aHandle.
    const VARIANT* args = params->rgvarg;
    const UINT count = params->cArgs;
    const LONG handle = args[count - 1].lVal;
    const LONG code = count == 2 ? args[0].lVal : 0;
    const auto text = [&](UINT position) { return std::wstring(args[count - 1 - position].bstrVal,
                                                                 SysStringLen(args[count - 1 - position].bstrVal)); };
    switch (event) {
        case DISPID_OnSessionRequest:
            if (count != 5) return DISP_E_BADPARAMCOUNT;
            // The answer goes back through the two by-reference arguments.
            if (args[1].vt != (VT_BYREF | VT_BSTR) || args[0].vt != (VT_BYREF | VT_BOOL)) return DISP_E_TYPEMISMATCH;
            peer_.OnRequest(text(1), text(2), args[1].pbstrVal, args[0].pboolVal);
            break;
        case DISPID_OnSessionOpen:
        case DISPID_OnSessionInvoked: peer_.OnOpen(handle); break;
        case DISPID_OnSessionRejected: peer_.OnEnded("session rejected", handle, code); break;
        case DISPID_OnInvocationRejected: peer_.OnEnded("incoming session failed", handle, code); break;
        case DISPID_OnSessionClosed: peer_.OnEnded("session closed", handle, code); break;
        case DISPID_OnPacketReceived: peer_.OnPacket(handle, code); break;
        case DISPID_OnPacketSent: peer_.OnSent(handle, code); break;
        default: break;
    }
    return S_OK;
}

void Peer::Fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
}

bool Peer::Configure(const KeyPair& keys, const std::wstring& password) {
    password_ = password;
    Bstr publicKey(keys.publicKey), privateKey(keys.privateKey), trusted(options_.trust);
    library_->put_SecurityMode(2);
    library_->put_PublicKey(publicKey.get());
    library_->put_PrivateKey(privateKey.get());
    library_->put_Fingerprints(trusted.get());
    LONG error = 0;
    library_->get_LastError(&error);
    if (error != 0) Fail("the key pair or the fingerprint was refused (code " + std::to_string(error) + ")");
    return error == 0;
}

bool Peer::Start() {
    if (!options_.listen) {
        Bstr host(L"127.0.0.1"), protocol(kProtocol), user(options_.user), password(password_);
        library_->OpenSession(host.get(), options_.port, protocol.get(), user.get(), password.get(), &session_);
        if (session_ == 0) Fail("OpenSession failed");
        return session_ != 0;
    }
    // Another program may hold a port picked at random: try a few.
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        const LONG port = options_.port != 0 ? options_.port : 20000 + LONG(random() % 30000);
        VARIANT_BOOL listening = VARIANT_FALSE;
        library_->StartListening(port, &listening);
        if (listening) return Say("listening " + std::to_string(port)), true;
        if (options_.port != 0) break;
    }
    Fail("cannot listen");
    return false;
}

void Peer::OnRequest(const std::wstring& protocol, const std::wstring& user, BSTR* password, VARIANT_BOOL* accept) {
    // One session only, in our protocol, signed in as the expected user.
    const bool welcome = session_ == 0 && protocol == kProtocol && user == options_.user;
    *accept = welcome ? VARIANT_TRUE : VARIANT_FALSE;
    if (!welcome) return Fail("refused a session request for protocol '" + Utf8(protocol) + "' as '" + Utf8(user) + "'");
    SysFreeString(*password);
    *password = SysAllocStringLen(password_.data(), UINT(password_.size()));
}

void Peer::OnOpen(LONG handle) {
    if (session_ != 0 && session_ != handle) return Fail("a second session opened");
    session_ = handle;
    Say("open");
    library_->StopListening();
    SendChat();
    OfferFile();
}

void Peer::OnEnded(const char* what, LONG handle, LONG code) {
    // Before a session is open, any failed attempt is ours (this peer takes one).
    if ((session_ != 0 && handle != session_) || closedByUs_ || Done()) return;
    Fail(std::string(what) + " with code " + std::to_string(code) + " before the exchange was complete");
}

void Peer::Close() {
    if (session_ == 0) return;
    closedByUs_ = true;
    VARIANT_BOOL closed = VARIANT_FALSE;
    library_->CloseSession(session_, &closed);
}

void Peer::SendChat() {
    Bstr text(options_.chat);
    VARIANT_BOOL ok = VARIANT_FALSE;
    library_->TextToBuffer(session_, text.get(), &ok);
    library_->SendPacket(session_, kChat, VARIANT_FALSE, &ok);
    if (!ok) Fail("the chat packet was refused");
}

void Peer::OfferFile() {
    const fs::path path(options_.sendPath);
    std::error_code failure;
    const auto size = fs::file_size(path, failure);
    upload_.file.open(path, std::ios::binary);
    if (failure || !upload_.file || size > 0x7FFFFFFF) return Fail("cannot send " + Utf8(options_.sendPath));
    upload_.name = path.filename().wstring();
    upload_.size = LONG(size);
    Bstr name(upload_.name);
    VARIANT_BOOL ok = VARIANT_FALSE;
    library_->TextToBuffer(session_, name.get(), &ok);
    library_->IntegerToBuffer(session_, upload_.size, &ok);
    library_->BooleanToBuffer(session_, options_.compress ? VARIANT_TRUE : VARIANT_FALSE, &ok);
    library_->SendPacket(session_, kOffer, VARIANT_FALSE, &ok);
    if (!ok) Fail("the offer was refused");
}

LONG OkayCount(ISocketLibrary* library, LONG session) {
    LONG count = 0;
    library->GetOkayCount(session, kData, &count);
    return count;
}

void Peer::SendPieces() {
    while (upload_.accepted && upload_.sent < upload_.size && OkayCount(library_, session_) < kPiecesInFlight) {
        LONG room = 0;
        library_->GetFreeRoom(session_, &room);
        const LONG piece = std::min({upload_.size - upload_.sent, room, kMaxPiece});
        if (piece <= 0) return;  // an okay or the peer's flow report brings room
        if (!SendPiece(piece)) return;
    }
    CheckUploadAcknowledged();
}

bool Peer::SendPiece(LONG piece) {
    std::vector<char> bytes(piece);
    if (!upload_.file.read(bytes.data(), piece)) return Fail("cannot read " + Utf8(options_.sendPath)), false;
    ByteArray data(bytes);
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (options_.compress) library_->CompressData(data.get(), &ok);
    library_->BytesToBuffer(session_, data.get(), &ok);
    library_->SendPacket(session_, kData, VARIANT_TRUE, &ok);
    if (!ok) return Fail("a data packet was refused"), false;
    upload_.sent += piece;
    return true;
}

void Peer::CheckUploadAcknowledged() {
    if (uploadAcknowledged_ || !upload_.accepted || upload_.sent < upload_.size) return;
    if (OkayCount(library_, session_) > 0) return;
    uploadAcknowledged_ = true;
    Say("sent " + Utf8(upload_.name));
}

void Peer::OnSent(LONG handle, LONG code) {
    if (handle == session_ && code == kData) SendPieces();
}

void Peer::OnPacket(LONG handle, LONG code) {
    if (handle != session_) return;
    switch (code) {
        case kChat:
            chatReceived_ = true;
            Say("chat: " + Utf8(TakeText()));
            break;
        case kOffer: ReceiveOffer(); break;
        case kAccepted:
            upload_.accepted = true;
            SendPieces();
            break;
        case kData: ReceiveData(); break;
        case kAborted:
            if (download_.offered && !download_.done) FailDownload("the peer aborted its upload");
            break;
        default: break;
    }
}

std::wstring Peer::TakeText() {
    Bstr text;
    library_->TextFromBuffer(session_, text.put());
    return text.str();
}

LONG Peer::TakeInteger() {
    LONG value = 0;
    library_->IntegerFromBuffer(session_, &value);
    return value;
}

bool Peer::TakeBoolean() {
    VARIANT_BOOL value = VARIANT_FALSE;
    library_->BooleanFromBuffer(session_, &value);
    return value != VARIANT_FALSE;
}

void Peer::ReceiveOffer() {
    // This peer expects exactly one file per run; anything more is a fault.
    if (download_.offered) return Fail("a second file was offered");
    download_.offered = true;
    const std::wstring offered = TakeText();
    download_.size = TakeInteger();
    download_.compressed = TakeBoolean();
    const auto name = SafeFileName(offered);
    if (!name) return Fail("refused the offered name '" + Utf8(offered) + "'");
    if (download_.size < 0) return Fail("the offer announces a negative size");
    if (!CreateDownload(*name)) return;
    VARIANT_BOOL ok = VARIANT_FALSE;
    library_->SendPacket(session_, kAccepted, VARIANT_FALSE, &ok);
    if (download_.size == 0) EndDownload(true);
}

bool Peer::CreateDownload(const std::wstring& name) {
    download_.name = name;
    download_.path = fs::path(options_.downloads) / name;
    // A file already there is never replaced, and no link is followed into one.
    download_.file = CreateFileW(download_.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (download_.file == INVALID_HANDLE_VALUE) Fail("cannot create " + Utf8(download_.path.wstring()));
    return download_.file != INVALID_HANDLE_VALUE;
}

void Peer::ReceiveData() {
    if (download_.file == INVALID_HANDLE_VALUE) return;  // no download open: nothing to write to
    ByteArray data;
    library_->BytesFromBuffer(session_, data.get());
    VARIANT_BOOL ok = VARIANT_TRUE;
    if (download_.compressed) library_->DecompressData(data.get(), &ok);
    const auto bytes = data.bytes();
    if (!ok || !bytes) return FailDownload("a data piece is damaged");
    if (LONGLONG(download_.received) + LONGLONG(bytes->size()) > download_.size)
        return FailDownload("more data than the offer announced");
    DWORD written = 0;
    if (!WriteFile(download_.file, bytes->data(), DWORD(bytes->size()), &written, nullptr) ||
        written != bytes->size())
        return FailDownload("cannot write " + Utf8(download_.path.wstring()));
    download_.received += LONG(bytes->size());
    if (download_.received == download_.size) EndDownload(true);
}

void Peer::EndDownload(bool complete) {
    if (download_.file != INVALID_HANDLE_VALUE) CloseHandle(download_.file);
    download_.file = INVALID_HANDLE_VALUE;
    // A partial file must not pass for a received one.
    if (!complete) return void(DeleteFileW(download_.path.c_str()));
    download_.done = true;
    Say("received " + Utf8(download_.name) + " " + std::to_string(download_.size));
}

// ---- the object and the message loop ----------------------------------------------------

// Runs the thread's messages (the library's work arrives as messages) until
// done() holds or the deadline passes; false at the deadline.
template <typename Done>
bool PumpUntil(Done done, Clock::time_point deadline) {
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::min<long long>(left, 100)), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

ISocketLibrary* CreateLibrary() {
    void* object = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_SocketLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, &object);
    if (FAILED(hr)) std::fprintf(stderr, "windows_peer: CoCreateInstance failed (0x%08lX): is corvex.dll registered?\n",
                                 static_cast<unsigned long>(hr));
    return static_cast<ISocketLibrary*>(object);
}

bool ConnectSink(ISocketLibrary* library, IDispatch* sink) {
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    bool connected = SUCCEEDED(library->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
                     SUCCEEDED(container->FindConnectionPoint(DIID_ISocketLibraryEvents, &point)) &&
                     SUCCEEDED(point->Advise(sink, &cookie));
    if (point != nullptr) point->Release();
    if (container != nullptr) container->Release();
    return connected;
}

int Exchange(ISocketLibrary* library, const Options& options, const KeyPair& keys, const std::wstring& password) {
    Peer peer(library, options);
    Sink sink(peer);
    if (!ConnectSink(library, &sink)) return std::fprintf(stderr, "windows_peer: cannot connect the event sink\n"), 1;
    const auto deadline = Clock::now() + std::chrono::seconds(options.timeoutSeconds);
    const bool finished = peer.Configure(keys, password) && peer.Start() &&
                          PumpUntil([&] { return peer.Done() || !peer.failure().empty(); }, deadline);
    if (!finished && peer.failure().empty()) std::fprintf(stderr, "windows_peer: gave up after %d s\n", options.timeoutSeconds);
    peer.Close();
    // A closing session still sends what it has queued for a short while (the
    // okays of the last pieces among it); releasing the object at once would
    // cut that off.
    const auto flushed = Clock::now() + std::chrono::seconds(1);
    PumpUntil([&] { return Clock::now() >= flushed; }, flushed + std::chrono::seconds(1));
    if (!peer.failure().empty()) std::fprintf(stderr, "windows_peer: %s\n", peer.failure().c_str());
    const bool passed = finished && peer.failure().empty();
    if (passed) Say("closed");
    return passed ? 0 : 1;
}

}  // namespace

int main() {
    // Lines end in LF alone, as the script reading them on Linux expects.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    Options options;
    std::string error;
    if (argv == nullptr || !ParseOptions(argc, argv, options, error))
        return std::fprintf(stderr, "windows_peer: %s\n", error.c_str()), 2;
    KeyPair keys;
    std::wstring password;
    if (!ReadKeyFile(options.keyFile, keys)) return std::fprintf(stderr, "windows_peer: unusable key file\n"), 1;
    if (!ReadFirstLine(options.passwordFile, password))
        return std::fprintf(stderr, "windows_peer: cannot read the password file\n"), 1;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ISocketLibrary* library = CreateLibrary();
    const int status = library != nullptr ? Exchange(library, options, keys, password) : 1;
    if (library != nullptr) library->Release();
    CoUninitialize();
    return status;
}
