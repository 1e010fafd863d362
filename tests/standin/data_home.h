// Points XDG_DATA_HOME at a fresh temporary folder for the life of the
// object, so class registration in tests never touches the real home.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace corvex::standin::test {

// Copying is deleted, since two copies would each restore the variable and remove the same folder.
class TemporaryDataHome {
public:
    TemporaryDataHome() {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer
        // that ends in those six characters.
        std::string pattern = (std::filesystem::temp_directory_path() / "standin-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        // On failure root_ stays empty; EXPECT_FALSE records a test failure but construction goes
        // on.
        root_ = made != nullptr ? made : "";
        EXPECT_FALSE(root_.empty());
        // The earlier value is kept only if the variable was set, so the destructor knows whether
        // to restore it or unset it.
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    }
    ~TemporaryDataHome() {
        if (old_)
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ignored;
        // The error_code overload makes a failed removal quiet instead of throwing from the
        // destructor.
        std::filesystem::remove_all(root_, ignored);
    }
    TemporaryDataHome(const TemporaryDataHome&) = delete;
    TemporaryDataHome& operator=(const TemporaryDataHome&) = delete;

    std::string root() const { return root_; }
    // Only root_ is created here; data and the folders below it are left for the code under test
    // to make.
    std::string dataHome() const { return root_ + "/data"; }
    std::string folder() const { return dataHome() + "/corvex"; }
    std::string file() const { return folder() + "/classes.ini"; }

private:
    std::string root_;
    std::optional<std::string> old_;
};

}  // namespace corvex::standin::test
