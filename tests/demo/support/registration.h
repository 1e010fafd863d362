// What every test of the demonstration program needs before it creates a
// SocketLibrary object: the server built here registered (Linux: libcorvex.so
// in a data folder of the test program's own, so the user's own record is
// never touched; Windows: corvex.dll from beside the test program, with the
// calling thread in a single-threaded apartment), and folders that vanish
// after the test.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace corvex::demo::testing {

// Registers once per process (Linux: and points activation at the record on
// every call); false when registration failed. Call it on the thread that
// creates the objects.
bool RegisterLibrary();

// A new empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TTempFolder {
public:
    TTempFolder();
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The names of the entries of a folder, sorted; empty when it does not exist.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);
std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);
// Bytes that compress somewhat and never repeat exactly: text runs with a seeded random mix.
std::vector<unsigned char> SampleBytes(std::size_t count, unsigned seed);

}  // namespace corvex::demo::testing
