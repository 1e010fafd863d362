// On Windows the hidden window is a message-only window on the creating thread;
// the thread's own message queue carries the messages.
#include <windows.h>

#include "platform/message_queue.h"

namespace corvex::platform {
namespace {

constexpr wchar_t kClassName[] = L"CorvexMessageWindow";

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM first, LPARAM second) {
    auto* handler = reinterpret_cast<MessageWindow::Handler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The library's private messages are WM_USER and above; the rest is the system's.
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
    return impl_->window != nullptr && PostMessageW(impl_->window, message, first, second) != 0;
}

bool MessagesPending() { return HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0; }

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
