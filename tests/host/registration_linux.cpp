// Linux: the server is linked into this program as libcorvex.so; it records
// its class in a data folder private to this run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host.h"

extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace host {

HRESULT CallRegisterServer() { return DllRegisterServer(); }
HRESULT CallUnregisterServer() { return DllUnregisterServer(); }

void RegisterServer() {
    static const bool registered = [] {
        char folder[] = "/tmp/corvex-host-XXXXXX";
        if (mkdtemp(folder) == nullptr) return false;
        setenv("XDG_DATA_HOME", folder, 1);
        return CallRegisterServer() == S_OK;
    }();
    ASSERT_TRUE(registered);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pollfd ready{CorvexMessageQueueFd(), POLLIN, 0};
        poll(&ready, 1, 5);
        CorvexDispatchPending();
    }
    return true;
}

void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

}  // namespace host

namespace host {
namespace {

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// This program finds the library through its soname link (libcorvex.so.1 ->
// libcorvex.so.<version>). The record must name that link: naming the
// versioned file would break activation once an upgrade replaces it.
TEST(Registration, RecordsTheLibraryUnderTheNameTheLoaderUsed) {
    RegisterServer();
    ASSERT_EQ(CallRegisterServer(), S_OK);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info), 0);
    const std::string loaded = info.dli_fname;
    char real[PATH_MAX];
    ASSERT_NE(realpath(loaded.c_str(), real), nullptr);
    ASSERT_NE(FileName(loaded), FileName(real)) << "the library was not loaded through a link";

    std::ifstream file(std::string(std::getenv("XDG_DATA_HOME")) + "/corvex/classes.ini");
    std::string line, server;
    while (std::getline(file, line))
        if (line.rfind("Server=", 0) == 0) server = line.substr(7);
    ASSERT_FALSE(server.empty());
    EXPECT_EQ(server.front(), '/');
    EXPECT_EQ(FileName(server), FileName(loaded));
    char recorded[PATH_MAX];
    ASSERT_NE(realpath(server.c_str(), recorded), nullptr);
    EXPECT_STREQ(recorded, real) << "the record leads to the library that is loaded";
}

}  // namespace
}  // namespace host
