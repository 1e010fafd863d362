// A folder of its own for one test, removed afterwards, and (Linux) the
// environment that points the demonstration program's files into it
// (configuration home, download folder, home) with the key file store chosen,
// so no test touches the user's real files or keyring.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "registration.h"

namespace corvex::demo::testing {

inline std::string Utf8(std::u16string_view text) { return platform::WideToUtf8(text); }

class TScratchFolder {
public:
    TScratchFolder() { EXPECT_FALSE(folder_.path().empty()) << "no scratch folder"; }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return folder_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return Path() / name; }

    // Linux: the XDG folders of the program inside this folder, and the key
    // file store. Windows: nothing to point, the tests name their files and
    // the protector's key is the user's logon secret.
    void BecomeHome() const;
    // Linux: the key file store's file once BecomeHome ran.
    std::filesystem::path KeyFile() const { return Path() / "config" / "corvexdemo" / "protection.key"; }

private:
    TTempFolder folder_;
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
