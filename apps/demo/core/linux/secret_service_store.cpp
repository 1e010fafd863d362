// Linux: the protection key in the desktop's Secret Service, through libsecret.
#include <libsecret/secret.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "demo/core/linux/key_store.h"

namespace corvex::demo {
namespace {

// Long enough for the user to unlock the keyring when the desktop asks, short
// enough that a service that never answers does not freeze the program for good.
constexpr auto kAnswerDeadline = std::chrono::seconds(25);

const SecretSchema kSchema = {
    "org.corvex.demo.ProtectionKey",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr const char* kApplication = "corvexdemo";
constexpr const char* kLabel = "corvexdemo protection key";

// Without a session bus, GLib would try to start one for us (and may wait on
// an X server to do it): a program without a bus has no Secret Service.
bool SessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    return runtime != nullptr && runtime[0] == '/' &&
           std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

// Cancels a call that has not returned by the deadline; the sync calls of
// libsecret give up with G_IO_ERROR_CANCELLED then.
class TDeadline {
public:
    TDeadline() : cancellable_(g_cancellable_new()), watcher_([this] { Watch(); }) {}
    ~TDeadline() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    GCancellable* Cancellable() const { return cancellable_; }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, kAnswerDeadline, [this] { return done_; })) g_cancellable_cancel(cancellable_);
    }
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread watcher_;
};

// No Secret Service on the bus (nothing owns or can start its name) is the
// one failure that lets another store take the key's place.
bool ServiceAbsent(const GError* error) {
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND))
        return true;
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool absent = remote != nullptr && (g_str_equal(remote, "org.freedesktop.DBus.Error.ServiceUnknown") ||
                                              g_str_equal(remote, "org.freedesktop.DBus.Error.NameHasNoOwner"));
    g_free(remote);
    return absent;
}

std::string Reason(const char* what, const GError* error) {
    return std::string("The Secret Service ") + what + ": " + (error != nullptr ? error->message : "no answer");
}

// A bus that is named but cannot be reached (a stale address left in the
// environment, say) has no Secret Service either.
bool SessionBusReachable(std::string& error) {
    if (!SessionBusNamed()) {
        error = "There is no session bus, so no Secret Service";
        return false;
    }
    GError* failure = nullptr;
    GDBusConnection* bus = nullptr;
    {
        TDeadline deadline;
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.Cancellable(), &failure);
    }
    if (bus != nullptr) {
        // GLib hands out the connection it made first, which is closed for
        // good once that bus has gone (the session ended).
        const bool open = !g_dbus_connection_is_closed(bus);
        g_object_unref(bus);
        if (!open) error = "The session bus has gone, so no Secret Service";
        return open;
    }
    error = std::string("The session bus cannot be reached, so no Secret Service: ") +
            (failure != nullptr ? failure->message : "no answer");
    if (failure != nullptr) g_error_free(failure);
    return false;
}

class TSecretServiceStore final : public TKeyStore {
public:
    TKeyLookup Find(unsigned char* key, std::string& error) override {
        if (!SessionBusReachable(error)) return TKeyLookup::Unavailable;
        GError* failure = nullptr;
        gchar* text = nullptr;
        {
            TDeadline deadline;
            text = secret_password_lookup_nonpageable_sync(&kSchema, deadline.Cancellable(), &failure, "application",
                                                           kApplication, nullptr);
        }
        if (failure != nullptr) {
            const auto lookup = ServiceAbsent(failure) ? TKeyLookup::Unavailable : TKeyLookup::Refused;
            error = Reason("did not give the key", failure);
            g_error_free(failure);
            return lookup;
        }
        if (text == nullptr) return TKeyLookup::Missing;
        std::size_t size = 0;
        const bool decoded = sodium_base642bin(key, kKeySize, text, std::strlen(text), nullptr, &size, nullptr,
                                               sodium_base64_VARIANT_ORIGINAL) == 0 &&
                             size == kKeySize;
        secret_password_free(text);  // wipes it
        if (decoded) return TKeyLookup::Found;
        error = "The Secret Service holds a protection key of another form";
        return TKeyLookup::Refused;
    }

    bool Create(const unsigned char* key, std::string& error) override {
        if (!SessionBusReachable(error)) return false;
        constexpr std::size_t kTextSize = sodium_base64_ENCODED_LEN(kKeySize, sodium_base64_VARIANT_ORIGINAL);
        auto* text = static_cast<char*>(sodium_malloc(kTextSize));
        if (text == nullptr) {
            error = "No memory for the key";
            return false;
        }
        sodium_bin2base64(text, kTextSize, key, kKeySize, sodium_base64_VARIANT_ORIGINAL);
        GError* failure = nullptr;
        gboolean stored = FALSE;
        {
            TDeadline deadline;
            stored = secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, kLabel, text,
                                                deadline.Cancellable(), &failure, "application", kApplication, nullptr);
        }
        sodium_free(text);  // wipes it
        if (stored) return true;
        error = Reason("did not keep the key", failure);
        if (failure != nullptr) g_error_free(failure);
        return false;
    }
};

}  // namespace

std::unique_ptr<TKeyStore> MakeSecretServiceStore() { return std::make_unique<TSecretServiceStore>(); }

}  // namespace corvex::demo
