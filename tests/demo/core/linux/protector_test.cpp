/*
 * Tests how MakeUserProtector seals values with Protect, opens them with Unprotect, and where it
 * keeps the key. KeyFileStore covers the key file kept under a scratch home: its Base64 output,
 * its file modes, and its refusal of key files that are spoiled. SecretService starts a private
 * session bus and a keyring daemon once per suite, holds them in static members shared by every
 * test, and selects the store through CORVEX_DEMO_KEYSTORE. SecretServiceAbsent checks that the
 * forced mode fails and that "auto" falls back to the file. The environment belongs to the whole
 * process, so each test sets again the variables it relies on.
 */
#include "demo/core/protector.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/text.h"
#include "file_mode.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

using testing::FileText;
using testing::ModeOf;
using testing::TScratchFolder;
using testing::WriteFileText;

// Converts to UTF-8 for gtest messages and for checking the Base64 alphabet one character at a
// time.
std::string Ascii(std::u16string_view text) { return platform::WideToUtf8(text); }

class KeyFileStore : public ::testing::Test {
protected:
    // Each test gets its own scratch home, so KeyFile() starts absent and no key from another test
    // is seen.
    void SetUp() override { folder_.BecomeHome(); }
    TScratchFolder folder_;
};

TEST_F(KeyFileStore, SealsValuesAsBase64ThatOpensOnlyUnderTheSameKey) {
    auto protector = MakeUserProtector();
    const std::u16string value = u"Söme secret, 秘密 and \U0001F511";
    const auto sealed = protector->Protect(value);
    ASSERT_FALSE(sealed.empty()) << Ascii(protector->LastError());
    // find_first_not_of returns npos only when every character is a Base64 letter, a digit, '+',
    // '/' or '=' padding.
    EXPECT_EQ(Ascii(sealed).find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Sealing the same value twice must give different text.
    EXPECT_NE(protector->Protect(value), sealed) << "a fresh nonce for every value";
    EXPECT_EQ(protector->Unprotect(sealed), value);
    // A protector made afresh has to read the stored key back from disk to open the text.
    EXPECT_EQ(MakeUserProtector()->Unprotect(sealed), value) << "the key is kept for the next run";

    // 0100600 & 07777 is 0600: the file-type bits are masked off to match ModeOf, which keeps only
    // the permission bits.
    EXPECT_EQ(ModeOf(folder_.KeyFile()), 0100600u & 07777);
    // The key file holds exactly 32 bytes; a single extra byte is refused further down as "does
    // not hold a key".
    EXPECT_EQ(std::filesystem::file_size(folder_.KeyFile()), 32u);
    EXPECT_EQ(ModeOf(folder_.KeyFile().parent_path()), 0700u);
}

TEST_F(KeyFileStore, ValuesThatAreNotOursDoNotOpenAndLoadAsTheyStand) {
    auto protector = MakeUserProtector();
    const auto sealed = protector->Protect(u"secret");
    ASSERT_FALSE(sealed.empty());
    std::u16string tampered = sealed;
    // Swaps one character for another Base64 letter, so the text still decodes but must not open.
    tampered[10] = tampered[10] == u'A' ? u'B' : u'A';

    // Sealing under a second scratch home makes MakeUserProtector create a different key; folder_
    // is then made home again.
    TScratchFolder otherUser;  // the same text sealed under another key
    otherUser.BecomeHome();
    const auto foreign = MakeUserProtector()->Protect(u"secret");
    folder_.BecomeHome();

    // Every text that Unprotect rejects must come back from LoadProtected unchanged, so settings
    // stored as clear text still load as they were written.
    for (const std::u16string& stored : {std::u16string(u"clear text"), tampered, foreign,
                                         std::u16string(u"QUJD"), sealed.substr(0, 20), std::u16string(u"é=")}) {
        EXPECT_EQ(protector->Unprotect(stored), std::nullopt) << Ascii(stored);
        EXPECT_EQ(LoadProtected(*protector, stored), stored);
    }
    EXPECT_EQ(LoadProtected(*protector, sealed), u"secret");
    // An empty stored value loads as empty.
    EXPECT_EQ(LoadProtected(*protector, u""), u"");
}

// Unprotect on a fresh home must not create the key file, even for text that is valid Base64.
TEST_F(KeyFileStore, ReadingClearTextNeverMakesAKey) {
    EXPECT_EQ(MakeUserProtector()->Unprotect(u"clear"), std::nullopt);
    EXPECT_EQ(MakeUserProtector()->Unprotect(u"QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVpBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWg=="),
              std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder_.KeyFile()));
}

// Every way the key file can be unsafe: the key in it is never used, and no
// other key replaces it (that would orphan every value sealed under it).
TEST_F(KeyFileStore, AnUnsafeKeyFileIsRefusedAndLeftAlone) {
    const auto sealed = MakeUserProtector()->Protect(u"secret");
    ASSERT_FALSE(sealed.empty());
    // Keeps the good key bytes so each case can rebuild a sound key file before spoiling it.
    const std::string key = FileText(folder_.KeyFile());
    const auto keyFile = folder_.KeyFile();
    const auto elsewhere = folder_ / "elsewhere.key";

    const struct {
        const char* name;
        std::function<void()> spoil;
        const char* reason;
    } cases[] = {
        {"ReadableByOthers", [&] { std::filesystem::permissions(keyFile, std::filesystem::perms::others_read,
                                                                std::filesystem::perm_options::add); },
         "other users"},
        {"ReadableByTheGroup", [&] { std::filesystem::permissions(keyFile, std::filesystem::perms::group_read,
                                                                  std::filesystem::perm_options::add); },
         "other users"},
        {"SymbolicLinkToAPrivateKey",
         [&] {
             std::filesystem::rename(keyFile, elsewhere);
             std::filesystem::create_symlink(elsewhere, keyFile);
         },
         "symbolic link"},
        {"Folder",
         [&] {
             std::filesystem::remove(keyFile);
             std::filesystem::create_directory(keyFile);
         },
         "regular file"},
        {"WrongSize", [&] { WriteFileText(keyFile, key + "x"); }, "does not hold a key"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // remove_all, because the Folder case leaves a directory at the key path; elsewhere is
        // cleared after the symbolic-link case.
        std::filesystem::remove_all(keyFile);
        std::filesystem::remove(elsewhere);
        WriteFileText(keyFile, key);
        // Owner read and write only, 0600, the mode the first test expects, so only row.spoil
        // makes the file unsafe.
        std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        row.spoil();

        auto protector = MakeUserProtector();
        EXPECT_EQ(protector->Unprotect(sealed), std::nullopt);
        // An empty result marks a failed Protect.
        EXPECT_EQ(protector->Protect(u"new secret"), u"") << "nothing is sealed under a key we cannot trust";
        // LastError must name the reason that belongs to the row.
        EXPECT_NE(Ascii(protector->LastError()).find(row.reason), std::string::npos) << Ascii(protector->LastError());
        // symlink_status does not follow a link, so a link left in place counts as still there.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(keyFile))) << "and nothing replaced it";
    }
}

// A private session bus with a Secret Service (gnome-keyring, unlocked with a
// password given on its standard input) for this suite; both stopped after.
class SecretService : public ::testing::Test {
protected:
    // Runs once for the suite; any failed step leaves ready_ false, so each test then fails at
    // SetUp with a hint instead of hanging.
    static void SetUpTestSuite() {
        runtime_ = new TScratchFolder;
        // owner_all makes the runtime folder 0700.
        std::filesystem::permissions(runtime_->Path(), std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_->Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (runtime_->Path() / "data").c_str(), 1);
        // The bus address is exported before the keyring is forked, so the child inherits it and
        // registers on this private bus.
        if (!StartBus()) return;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
        if (!StartKeyring()) return;
        // The keyring can be used only once the Secret Service name has an owner on the bus.
        ready_ = WaitForName("org.freedesktop.secrets");
    }
    // The keyring is stopped before the bus it is registered on.
    static void TearDownTestSuite() {
        Stop(keyringPid_);
        Stop(busPid_);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        delete runtime_;
    }
    // Other tests in the binary unset or change the bus address and the keystore, so both are set
    // again before every test.
    void SetUp() override {
        ASSERT_TRUE(ready_) << "no private Secret Service: dbus-daemon and gnome-keyring (scripts/install-deps)";
        folder_.BecomeHome();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
        ::setenv("CORVEX_DEMO_KEYSTORE", "secret-service", 1);
    }

    TScratchFolder folder_;

private:
    static bool StartBus() {
        // The daemon prints its address and then its pid, one per line, and the two fgets calls
        // read them in that order.
        std::FILE* output = ::popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
        if (output == nullptr) return false;
        char address[512] = {}, pid[32] = {};
        const bool read = std::fgets(address, sizeof address, output) && std::fgets(pid, sizeof pid, output);
        ::pclose(output);
        if (!read) return false;
        busAddress_ = address;
        // Strips the trailing newline: find_last_not_of gives the index of the last real
        // character, and erasing from one past it drops the rest.
        busAddress_.erase(busAddress_.find_last_not_of("\r\n") + 1);
        // atoi gives 0 for text that is not a number, which the busPid_ > 0 check rejects.
        busPid_ = std::atoi(pid);
        return busPid_ > 0;
    }
    // The read end of the pipe becomes the child's standard input, where the --unlock daemon reads
    // its password.
    static bool StartKeyring() {
        int input[2];
        if (::pipe(input) != 0) return false;
        keyringPid_ = ::fork();
        // Child branch: if execlp fails, _exit(127) keeps the child from running on into the test
        // code.
        if (keyringPid_ == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
                     "--components=secrets", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        const char password[] = "test keyring password";
        // Sends the password without its terminating NUL; closing the write end afterwards gives
        // the daemon end of input.
        const bool written = ::write(input[1], password, sizeof password - 1) == sizeof password - 1;
        ::close(input[1]);
        // fork returns -1 on failure, which the keyringPid_ > 0 check catches.
        return keyringPid_ > 0 && written;
    }
    // Asks the bus every 50 ms, for up to 30 seconds, whether the name has an owner, and looks for
    // "boolean true" in the printed reply; errors are sent to /dev/null.
    static bool WaitForName(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::string ask = "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                                "org.freedesktop.DBus.NameHasOwner string:" + name + " 2>/dev/null";
        while (std::chrono::steady_clock::now() < deadline) {
            std::string reply;
            if (std::FILE* output = ::popen(ask.c_str(), "r")) {
                for (char buffer[256]; std::fgets(buffer, sizeof buffer, output);) reply += buffer;
                ::pclose(output);
            }
            if (reply.find("boolean true") != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Resetting pid to 0 makes a second Stop on the same pid do nothing.
    static void Stop(pid_t& pid) {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);  // the bus forked away from us: not our child, so this returns at once
        pid = 0;
    }

    // Static, so the bus, keyring and runtime folder are shared by every test in the suite;
    // runtime_ lives on the heap from SetUpTestSuite until TearDownTestSuite deletes it.
    static inline TScratchFolder* runtime_ = nullptr;
    static inline std::string busAddress_;
    static inline pid_t busPid_ = 0;
    static inline pid_t keyringPid_ = 0;
    static inline bool ready_ = false;
};

// With the secret-service store the key lives only in the service: a new protector and "auto" both
// open the value, the file store cannot, and no key file appears.
TEST_F(SecretService, KeepsTheKeyAndNoKeyFileIsMade) {
    auto protector = MakeUserProtector();
    const auto sealed = protector->Protect(u"secret in the keyring");
    ASSERT_FALSE(sealed.empty()) << Ascii(protector->LastError());
    EXPECT_EQ(protector->Unprotect(sealed), u"secret in the keyring");
    EXPECT_EQ(MakeUserProtector()->Unprotect(sealed), u"secret in the keyring") << "the service kept the key";
    EXPECT_FALSE(std::filesystem::exists(folder_.KeyFile()));

    ::setenv("CORVEX_DEMO_KEYSTORE", "auto", 1);
    EXPECT_EQ(MakeUserProtector()->Unprotect(sealed), u"secret in the keyring") << "auto finds it there";
    ::setenv("CORVEX_DEMO_KEYSTORE", "file", 1);
    EXPECT_EQ(MakeUserProtector()->Unprotect(sealed), std::nullopt) << "the file store has no key of it";
}

// "auto" keeps using a key file that already exists, but in a home without one it puts the new key
// in the service, where the secret-service mode then finds it.
TEST_F(SecretService, AutoKeepsUsingAKeyFileAndPutsANewKeyInTheService) {
    ::setenv("CORVEX_DEMO_KEYSTORE", "file", 1);
    const auto sealedUnderFile = MakeUserProtector()->Protect(u"older secret");
    ASSERT_FALSE(sealedUnderFile.empty());
    ::setenv("CORVEX_DEMO_KEYSTORE", "auto", 1);
    EXPECT_EQ(MakeUserProtector()->Unprotect(sealedUnderFile), u"older secret");

    TScratchFolder fresh;  // no key file: a new key is the service's
    fresh.BecomeHome();
    ::setenv("CORVEX_DEMO_KEYSTORE", "auto", 1);
    const auto sealed = MakeUserProtector()->Protect(u"new secret");
    ASSERT_FALSE(sealed.empty());
    EXPECT_FALSE(std::filesystem::exists(fresh.KeyFile()));
    ::setenv("CORVEX_DEMO_KEYSTORE", "secret-service", 1);
    EXPECT_EQ(MakeUserProtector()->Unprotect(sealed), u"new secret");
}

// With no bus address and no bus socket in the runtime folder, forced secret-service mode fails
// with "no session bus" and writes no file, while "auto" creates the key file and works.
TEST(SecretServiceAbsent, ForcedWithoutASessionBusFailsAtOnceAndAutoFallsBackToTheFile) {
    TScratchFolder folder;
    folder.BecomeHome();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);  // no "bus" socket in it
    ::setenv("CORVEX_DEMO_KEYSTORE", "secret-service", 1);
    auto forced = MakeUserProtector();
    EXPECT_EQ(forced->Protect(u"secret"), u"");
    EXPECT_NE(Ascii(forced->LastError()).find("no session bus"), std::string::npos) << Ascii(forced->LastError());
    EXPECT_FALSE(std::filesystem::exists(folder.KeyFile()));

    ::setenv("CORVEX_DEMO_KEYSTORE", "auto", 1);
    auto automatic = MakeUserProtector();
    const auto sealed = automatic->Protect(u"secret");
    ASSERT_FALSE(sealed.empty()) << Ascii(automatic->LastError());
    EXPECT_TRUE(std::filesystem::exists(folder.KeyFile()));
    EXPECT_EQ(automatic->Unprotect(sealed), u"secret");
}

// An address that names a socket which does not exist is treated like no service, so "auto" makes
// a key file.
TEST(SecretServiceAbsent, AStaleBusAddressCountsAsNoServiceSoAutoUsesTheFile) {
    TScratchFolder folder;
    folder.BecomeHome();
    const std::string stale = "unix:path=" + (folder / "no-bus-here").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", stale.c_str(), 1);
    ::setenv("CORVEX_DEMO_KEYSTORE", "auto", 1);
    auto automatic = MakeUserProtector();
    const auto sealed = automatic->Protect(u"secret");
    ASSERT_FALSE(sealed.empty()) << Ascii(automatic->LastError());
    EXPECT_TRUE(std::filesystem::exists(folder.KeyFile()));
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace corvex::demo
