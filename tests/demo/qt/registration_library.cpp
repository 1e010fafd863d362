/*
 * Creates SocketLibrary objects through activation, after the library has registered itself once
 * per process into a fresh temporary folder that XDG_DATA_HOME points to. A static holder deletes
 * that folder when the process exits.
 */
#include "registration_library.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

extern "C" HRESULT DllRegisterServer();

namespace corvex::demo::testing {

namespace {

// The registration record's folder, removed when the test process ends.
struct TRegistrationFolder {
    std::filesystem::path path;
    ~TRegistrationFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

ISocketLibrary* CreateRegisteredLibrary() {
    static TRegistrationFolder folder;
    // The lambda runs only on the first call. mkdtemp replaces the XXXXXX in place, and setenv
    // comes before DllRegisterServer so the registration lands in that folder. A failure is
    // reported again on every later call.
    static const bool registered = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvexdemo-registration-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return false;
        folder.path = pattern;
        ::setenv("XDG_DATA_HOME", pattern.c_str(), 1);
        return DllRegisterServer() == S_OK;
    }();
    EXPECT_TRUE(registered) << "libcorvex.so could not register itself";
    void* object = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_SocketLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_ISocketLibrary, &object);
    EXPECT_EQ(hr, S_OK) << "CoCreateInstance of SocketLibrary";
    return static_cast<ISocketLibrary*>(object);
}

}  // namespace corvex::demo::testing
