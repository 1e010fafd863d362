// regsvr32 and regsvr32 /u under Wine against corvex.dll: the registry holds
// exactly the server's entries after registering and none of them after
// unregistering, and a host can create the object by CLSID and by ProgID in
// between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "com_ref.h"
#include "corvex/socket_library.h"

namespace corvex::wintest {
namespace {

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40];
    // StringFromGUID2 writes the braced form, which is 38 characters plus the terminator, so 40
    // characters is enough.
    StringFromGUID2(guid, text, 40);
    return text;
}

bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    // The key is opened read-only under HKEY_CLASSES_ROOT, and any failure counts as the key being
    // absent.
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// The text value (name null: the default value); absent values read as "<absent>".
std::wstring ValueOf(const std::wstring& key, const wchar_t* name) {
    wchar_t value[2048];
    // The size is given in bytes: 2048 wide characters is 4096 bytes. A longer value, or a value
    // that is not REG_SZ, makes the call fail and reads as "<absent>".
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &bytes) != ERROR_SUCCESS)
        return L"<absent>";
    return value;
}

// Each wide character is truncated to one byte. This keeps ASCII intact and is used only to build
// failure messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

struct Entry {
    std::wstring key;
    const wchar_t* name;  // null: the default value
    std::wstring value;
};

// Every entry registration writes; server is the DLL's path.
std::vector<Entry> ExpectedEntries(const std::wstring& server) {
    const std::wstring clsid = GuidText(CLSID_SocketLibrary);
    const std::wstring libid = GuidText(LIBID_qvSocketLibrary);
    const std::wstring classKey = L"CLSID\\" + clsid;
    // Each entry is checked by its value alone. The version-3.0 type library path is listed under
    // both locale 409 and locale 0, and both must point at the DLL.
    return {
        {classKey, nullptr, L"SocketLibrary Object"},
        {classKey + L"\\InprocServer32", nullptr, server},
        {classKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {classKey + L"\\ProgID", nullptr, L"qvSocketLibrary.SocketLibrary"},
        {classKey + L"\\TypeLib", nullptr, libid},
        {classKey + L"\\Version", nullptr, L"3.0"},
        {L"qvSocketLibrary.SocketLibrary", nullptr, L"SocketLibrary Object"},
        {L"qvSocketLibrary.SocketLibrary\\CLSID", nullptr, clsid},
        {L"TypeLib\\" + libid + L"\\3.0", nullptr, L"QUORVANE Secure Socket Library"},
        {L"TypeLib\\" + libid + L"\\3.0\\409\\win64", nullptr, server},
        {L"TypeLib\\" + libid + L"\\3.0\\0\\win64", nullptr, server},
        {L"Interface\\" + GuidText(IID_ISocketLibrary), nullptr, L"ISocketLibrary"},
        {L"Interface\\" + GuidText(DIID_ISocketLibraryEvents), nullptr, L"ISocketLibraryEvents"},
    };
}

// Keys that must be gone after unregistering (their parents may be shared).
std::vector<std::wstring> KeysRemoved() {
    // Deleting these keys removes every key that ExpectedEntries names, because each entry sits at
    // or below one of them.
    return {L"CLSID\\" + GuidText(CLSID_SocketLibrary), L"qvSocketLibrary.SocketLibrary",
            L"TypeLib\\" + GuidText(LIBID_qvSocketLibrary), L"Interface\\" + GuidText(IID_ISocketLibrary),
            L"Interface\\" + GuidText(DIID_ISocketLibraryEvents)};
}

ProcessResult Regsvr32(const std::wstring& options, const std::wstring& server) {
    // The path is quoted so that a folder containing spaces reaches regsvr32 as one argument. The
    // default 60 s deadline applies.
    return RunProcess(L"regsvr32.exe " + options + L" \"" + server + L"\"");
}

// The comparison ignores case, so a stored server path that differs from server_ only in letter
// case still matches.
bool SameText(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// Creates the object through the registry and reads a property that needs no
// engine pass: 4 is the SOCKS version of a new object.
void ExpectCreatable(const CLSID& clsid, const char* how) {
    SCOPED_TRACE(how);
    Ref<ISocketLibrary> object;
    // With CLSCTX_INPROC_SERVER, COM loads the DLL from the path in InprocServer32, which tests
    // the registered path as well.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, object.putVoid()), S_OK);
    LONG version = 0;
    ASSERT_EQ(object->get_SocksVersion(&version), S_OK);
    EXPECT_EQ(version, 4);
}

class Regsvr32Test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    void TearDown() override {
        // Unregistering runs after every test, whatever the outcome, so a failed assertion does
        // not leave registry entries for the next test. Its result is ignored, and it must happen
        // before CoUninitialize.
        Regsvr32(L"/u /s", server_);
        CoUninitialize();
    }

    const std::wstring server_ = BesideThisProgram(L"corvex.dll");
};

TEST_F(Regsvr32Test, RegisterWritesEveryEntryAndUnregisterRemovesThemAll) {
    // This first unregister clears leftovers from earlier runs, so the value checks below can only
    // pass because of this registration.
    Regsvr32(L"/u /s", server_);
    for (const std::wstring& key : KeysRemoved()) ASSERT_FALSE(KeyExists(key)) << "left over: " << Narrow(key);

    const ProcessResult registered = Regsvr32(L"/s", server_);
    ASSERT_TRUE(registered.finished) << registered.output;
    ASSERT_EQ(registered.exitCode, 0u) << registered.output;
    for (const Entry& entry : ExpectedEntries(server_)) {
        const std::wstring value = ValueOf(entry.key, entry.name);
        EXPECT_TRUE(SameText(value, entry.value))
            << Narrow(entry.key) << " " << (entry.name != nullptr ? Narrow(entry.name) : "(default)") << " is "
            << Narrow(value) << ", expected " << Narrow(entry.value);
    }

    CLSID fromProgId{};
    ASSERT_EQ(CLSIDFromProgID(L"qvSocketLibrary.SocketLibrary", &fromProgId), S_OK);
    EXPECT_TRUE(IsEqualCLSID(fromProgId, CLSID_SocketLibrary));
    ExpectCreatable(CLSID_SocketLibrary, "by CLSID");
    ExpectCreatable(fromProgId, "by ProgID");
    // The objects from ExpectCreatable are already released, so this can unload the DLL before
    // regsvr32 /u loads it in its own process.
    CoFreeUnusedLibraries();

    const ProcessResult unregistered = Regsvr32(L"/u /s", server_);
    ASSERT_TRUE(unregistered.finished) << unregistered.output;
    EXPECT_EQ(unregistered.exitCode, 0u) << unregistered.output;
    for (const std::wstring& key : KeysRemoved()) EXPECT_FALSE(KeyExists(key)) << "left over: " << Narrow(key);
}

TEST_F(Regsvr32Test, UnregisterWithNothingRegisteredSucceeds) {
    // The first call's result is ignored and only ensures nothing is registered; the second call
    // is the one under test.
    Regsvr32(L"/u /s", server_);
    const ProcessResult again = Regsvr32(L"/u /s", server_);
    ASSERT_TRUE(again.finished) << again.output;
    EXPECT_EQ(again.exitCode, 0u) << again.output;
}

}  // namespace
}  // namespace corvex::wintest
