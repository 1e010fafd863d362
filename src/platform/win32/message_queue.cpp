// On Windows the hidden window is a message-only window on the creating thread;
// the thread's own message queue carries the messages.
#include <windows.h>

#include <atomic>

#include "platform/message_queue.h"

namespace corvex::platform {
namespace {

constexpr wchar_t kClassName[] = L"CorvexMessageWindow";

// Library messages posted and not yet dispatched, in the whole process. Lets
// MessagesPending answer without a system call in the common case (it is asked
// once per exponent bit of a long computation); a count that includes another
// thread's windows only costs one needless dispatch.
std::atomic<long> library_messages_waiting{0};

// Other messages of the thread (input, paint, the host's own posts) are looked
// for at most every few milliseconds: the system query is slow under some
// implementations, and a few milliseconds is far below what a user notices.
constexpr ULONGLONG kSystemQueueCheckMs = 4;

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    auto* handler = reinterpret_cast<MessageWindow::Handler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The library's private messages are WM_USER and above; the rest is the system's.
    if (message >= WM_USER) library_messages_waiting.fetch_sub(1, std::memory_order_relaxed);
    if (handler != nullptr && message >= WM_USER) {
        // Copy: the handler may destroy its own window.
        MessageWindow::Handler call = *handler;
        call(message, first, second);
        return 0;
    }
    return DefWindowProcW(window, message, first, second);
}

void RegisterWindowClass() {
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = WindowProcedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = kClassName;
        return RegisterClassExW(&window_class) != 0;
    }();
    static_cast<void>(registered);
}

}  // namespace

struct MessageWindow::Impl {
    HWND window = nullptr;
    Handler handler;
};

MessageWindow::MessageWindow(Handler handler) : impl_(new Impl{nullptr, std::move(handler)}) {
    RegisterWindowClass();
    impl_->window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    if (impl_->window != nullptr) SetWindowLongPtrW(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&impl_->handler));
}

MessageWindow::~MessageWindow() {
    if (impl_->window != nullptr) {
        SetWindowLongPtrW(impl_->window, GWLP_USERDATA, 0);
        DestroyWindow(impl_->window);
    }
}

bool MessageWindow::Post(std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
    if (impl_->window == nullptr) return false;
    library_messages_waiting.fetch_add(1, std::memory_order_relaxed);
    if (PostMessageW(impl_->window, message, first, second) != 0) return true;
    library_messages_waiting.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

bool MessagesPending() {
    if (library_messages_waiting.load(std::memory_order_relaxed) > 0) return true;
    thread_local ULONGLONG last_check = 0;
    ULONGLONG now = GetTickCount64();
    if (now - last_check < kSystemQueueCheckMs) return false;
    last_check = now;
    return HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
}

void DispatchPending() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Leave the quit request for the loop that owns it.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The queue is empty: messages dropped with a destroyed window no longer count.
    library_messages_waiting.store(0, std::memory_order_relaxed);
}

void ProcessMessages() { DispatchPending(); }

void Run() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void QuitRun() { PostQuitMessage(0); }

int MessageQueueFd() { return -1; }

}  // namespace corvex::platform
