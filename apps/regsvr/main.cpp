// corvex-regsvr: records (or with -u removes) an in-process server's classes
// for the current user, so that hosts can create its objects with
// CoCreateInstance. The counterpart of the system's server registration tool.
//
//   corvex-regsvr [-u] LIBRARY.so
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "corvex/com.h"

int main(int argc, char** argv) {
    const bool unregister = argc == 3 && std::strcmp(argv[1], "-u") == 0;
    if (argc != 2 && !unregister) {
        std::fprintf(stderr, "usage: corvex-regsvr [-u] LIBRARY.so\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    // Loading runs the library's code: only the path the user named is loaded.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "corvex-regsvr: cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    auto function = reinterpret_cast<HRESULT (*)()>(dlsym(library, entry));
    if (function == nullptr) {
        std::fprintf(stderr, "corvex-regsvr: %s has no %s\n", path, entry);
        return 1;
    }
    const HRESULT hr = function();
    if (FAILED(hr)) {
        std::fprintf(stderr, "corvex-regsvr: %s failed (0x%08X)\n", entry, static_cast<unsigned>(hr));
        return 1;
    }
    std::printf("%s succeeded for %s\n", entry, path);
    return 0;
}
