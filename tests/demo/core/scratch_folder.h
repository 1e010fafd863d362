// A folder of its own for one test, removed afterwards, and (Linux) the
// environment that points the demonstration program's files into it
// (configuration home, download folder, home) with the key file store chosen,
// so no test touches the user's real files or keyring.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace corvex::demo::testing {

class TScratchFolder {
public:
    TScratchFolder() {
        // create_directory answers false for a name that exists: a folder
        // left over or planted is never taken as ours.
        std::random_device seed;
        std::error_code failure;
        const auto base = std::filesystem::temp_directory_path(failure);
        for (int attempt = 0; attempt < 100 && path_.empty() && !failure; ++attempt) {
            auto candidate = base / ("corvexdemo-test-" + std::to_string(seed()) + "-" + std::to_string(seed()));
            if (std::filesystem::create_directory(candidate, failure)) path_ = candidate;
        }
        EXPECT_FALSE(path_.empty()) << "no scratch folder";
    }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Linux: the XDG folders of the program inside this folder, and the key
    // file store. Windows: nothing to point, the tests name their files and
    // the protector's key is the user's logon secret.
    void BecomeHome() const;
    // Linux: the key file store's file once BecomeHome ran.
    std::filesystem::path KeyFile() const { return path_ / "config" / "corvexdemo" / "protection.key"; }

private:
    std::filesystem::path path_;
};

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void WriteFileText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A value protected as the user's protector does, under a key the user's
// protector does not hold (Linux: another home's key file; Windows: another
// purpose's entropy): it must not open here.
std::u16string ProtectedUnderAnotherKey(std::u16string_view value);

// Makes the user's protector of `home` (after BecomeHome) unable to get its
// key; false where a test cannot do that to the platform's protection.
bool SpoilProtectionKey(const TScratchFolder& home);

}  // namespace corvex::demo::testing
