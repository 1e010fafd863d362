// Linux: the scratch folder as the program's XDG home, with the key file store.
#include <stdlib.h>

#include <optional>

#include "demo/core/protector.h"
#include "../core/scratch_folder.h"

namespace corvex::demo::testing {
namespace {

// Puts a variable back as it was when the object was made.
class TKeptVariable {
public:
    explicit TKeptVariable(const char* name) : name_(name) {
        if (const char* value = ::getenv(name)) value_ = value;
    }
    ~TKeptVariable() {
        if (value_) ::setenv(name_, value_->c_str(), 1);
        else ::unsetenv(name_);
    }
    TKeptVariable(const TKeptVariable&) = delete;
    TKeptVariable& operator=(const TKeptVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> value_;
};

}  // namespace

void TScratchFolder::BecomeHome() const {
    ::setenv("HOME", (Path() / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (Path() / "config").c_str(), 1);
    ::unsetenv("XDG_DOWNLOAD_DIR");
    ::setenv("CORVEX_DEMO_KEYSTORE", "file", 1);
}

std::u16string ProtectedUnderAnotherKey(std::u16string_view value) {
    const TKeptVariable home("HOME"), config("XDG_CONFIG_HOME"), download("XDG_DOWNLOAD_DIR"),
        store("CORVEX_DEMO_KEYSTORE");
    TScratchFolder otherUser;
    otherUser.BecomeHome();
    return MakeUserProtector()->Protect(value);
}

bool SpoilProtectionKey(const TScratchFolder& home) {
    // A key file that others may read is refused, never used or replaced.
    std::error_code failure;
    std::filesystem::permissions(home.KeyFile(), std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add, failure);
    return !failure;
}

}  // namespace corvex::demo::testing
