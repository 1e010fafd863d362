#include "registration.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace corvex::demo::testing {

TTempFolder::TTempFolder() {
    // create_directory answers false for a name that exists, so a folder
    // planted or left over is never taken as ours.
    std::random_device seed;
    std::error_code failure;
    const auto base = std::filesystem::temp_directory_path(failure);
    for (int attempt = 0; attempt < 100 && path_.empty() && !failure; ++attempt) {
        const auto candidate = base / ("corvexdemo-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        if (std::filesystem::create_directory(candidate, failure)) path_ = candidate;
    }
    // The tests' keys and files are nobody else's business (Linux: 0700, as
    // mkdtemp made it; Windows: the temporary folder is the user's already).
    if (!path_.empty()) std::filesystem::permissions(path_, std::filesystem::perms::owner_all, failure);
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
