#include "registration.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "corvex/socket_library.h"

extern "C" HRESULT DllRegisterServer();

namespace corvex::demo::testing {

bool RegisterLibrary() {
    static TTempFolder data;
    // Other tests of the program point XDG_DATA_HOME elsewhere for their own
    // needs: activation must look where the record is.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    static const bool registered = DllRegisterServer() == S_OK;
    return registered;
}

TTempFolder::TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvexdemo-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failure))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> SampleBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    static constexpr char kText[] = "the quick brown fox jumps over the lazy dog ";
    std::vector<unsigned char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = random() % 4 == 0 ? static_cast<unsigned char>(random()) : kText[i % (sizeof kText - 1)];
    return bytes;
}

}  // namespace corvex::demo::testing
