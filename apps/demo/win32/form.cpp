/*
 * Builds top-level windows and their child controls in code, and routes their notifications to
 * stored functions. Each form's window carries a pointer to its TForm in GWLP_USERDATA, set at
 * WM_NCCREATE. WindowProc reads that pointer back and calls Dispatch, which tries the virtual
 * HandleMessage first, then the WM_COMMAND table keyed by control id and notification code, then
 * the WM_NOTIFY table keyed by control handle and code. CreateForm must run before any Add call,
 * because controls are created as children of window_. ShowModal runs a nested message loop until
 * Close sets a nonzero result.
 */
#include "demo/win32/form.h"

#include <commctrl.h>

#include <vector>

namespace corvex::demo {
namespace {

constexpr wchar_t kFormClass[] = L"CorvexDemoForm";

// Registers the shared window class once per process: the static's initializer runs on the first
// call only, so any later procedure passed in is ignored. The outcome is not looked at here; a
// class that failed to register makes CreateWindowExW fail and leaves window_ null.
void RegisterFormClass(WNDPROC procedure) {
    static const bool registered = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // A system colour index plus one is how a system colour is named as a class background
        // brush.
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kFormClass;
        windowClass.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        return RegisterClassExW(&windowClass) != 0;
    }();
    (void)registered;
}

}  // namespace

// Made once and kept for the life of the process; it falls back to the stock GUI font when the
// system metrics cannot be read.
HFONT FaceFont() {
    static const HFONT font = [] {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            return CreateFontIndirectW(&metrics.lfMessageFont);
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }();
    return font;
}

std::u16string TextOf(HWND window) {
    // One extra unit is allowed for the terminating null that GetWindowTextW writes. The string is
    // then cut to the count actually copied, so a failed read gives an empty text.
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return U16(text);
}

// The view is not null-terminated, so it is copied into a wstring before reaching the API.
void SetText(HWND window, std::u16string_view text) { SetWindowTextW(window, std::wstring(Wide(text)).c_str()); }

void Click(HWND button) {
    // BM_CLICK fakes a press and release of the mouse, which is lost when the
    // button cannot take the capture (a window not yet mapped on the display,
    // another one active). A check box's click toggles it and tells the form,
    // which is done here directly; other buttons keep BM_CLICK (radio buttons
    // also clear the others of their group that way).
    const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
    if (type != BS_AUTOCHECKBOX) {
        SendMessageW(button, BM_CLICK, 0, 0);
        return;
    }
    // A disabled check box ignores the call, as it would ignore the mouse.
    if (!IsWindowEnabled(button)) return;
    SetChecked(button, !IsChecked(button));
    // The control id in the low word and BN_CLICKED in the high word form the key that Dispatch
    // looks up in commands_.
    SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

// The indeterminate third state also reads as false.
bool IsChecked(HWND button) { return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void SetChecked(HWND button, bool checked) {
    SendMessageW(button, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Every form registers through here, so the class exists before CreateForm runs.
TForm::TForm() { RegisterFormClass(&TForm::WindowProc); }

// When this runs the derived class is already gone, so messages sent during DestroyWindow must not
// reach its HandleMessage. With the pointer cleared, WindowProc hands them to DefWindowProcW. The
// controls are destroyed along with the window, as its children.
TForm::~TForm() {
    if (window_ != nullptr) {
        // No more notifications into a form that is going.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

void TForm::CreateForm(HWND owner, std::u16string_view caption, int width, int height, DWORD style, DWORD exStyle,
                       bool centred) {
    // A style of 0 picks the modal dialog frame; the main form passes its own style.
    if (style == 0) style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    RECT frame{0, 0, width, height};
    // Turns the client size into the outer size, including borders and caption, so width and
    // height are the usable area.
    AdjustWindowRectEx(&frame, style, FALSE, exStyle | WS_EX_DLGMODALFRAME);
    const int outerWidth = frame.right - frame.left, outerHeight = frame.bottom - frame.top;
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
    if (centred) {
        // For example, a 1920-pixel-wide screen and an outer width of 436 give x = (1920 - 436) /
        // 2 = 742.
        x = (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2;
    }
    // this is passed as the creation parameter, which WindowProc picks up at WM_NCCREATE.
    // WS_EX_CONTROLPARENT lets Tab move among the child controls. Without WS_VISIBLE in the style,
    // the window starts hidden.
    window_ = CreateWindowExW(exStyle | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kFormClass,
                              std::wstring(Wide(caption)).c_str(), style, x, y, outerWidth, outerHeight, owner,
                              nullptr, GetModuleHandleW(nullptr), this);
}

HWND TForm::AddControl(const wchar_t* windowClass, std::u16string_view text, DWORD style, int x, int y, int width,
                       int height, int id, DWORD exStyle) {
    // An id of 0 takes the next automatic one (100, 101, ...). Ids are the first half of the
    // commands_ key, so two controls of one form sharing an id would share their handlers.
    if (id == 0) id = nextId_++;
    HWND control = CreateWindowExW(exStyle, windowClass, std::wstring(Wide(text)).c_str(),
                                   WS_CHILD | WS_VISIBLE | style, x, y, width, height, window_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr),
                                   nullptr);
    // FALSE means no repaint now; the form is still hidden while it is being built.
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FaceFont()), FALSE);
    return control;
}

HWND TForm::AddButton(std::u16string_view caption, int x, int y, int width, int height,
                      std::function<void()> onClick, int id, DWORD style) {
    // The default push style marks this as the button IsDialogMessageW presses on Enter.
    if (id == IDOK) style = (style & ~DWORD{BS_PUSHBUTTON}) | BS_DEFPUSHBUTTON;
    HWND button = AddControl(WC_BUTTONW, caption, style | WS_TABSTOP, x, y, width, height, id);
    // An empty function registers nothing. An IDCANCEL button made that way still closes the form
    // through the IDCANCEL fallback in Dispatch.
    if (onClick) OnCommand(button, BN_CLICKED, std::move(onClick));
    return button;
}

HWND TForm::AddLabel(std::u16string_view text, int x, int y, int width, int height, DWORD style) {
    // SS_NOPREFIX: an "&" in a text is shown, not taken as a mnemonic.
    return AddControl(WC_STATICW, text, style | SS_NOPREFIX, x, y, width, height);
}

HWND TForm::AddEdit(std::u16string_view text, int x, int y, int width, int height, DWORD style) {
    return AddControl(WC_EDITW, text, style | WS_TABSTOP, x, y, width, height, 0, WS_EX_CLIENTEDGE);
}

HWND TForm::AddGroup(std::u16string_view caption, int x, int y, int width, int height) {
    return AddControl(WC_BUTTONW, caption, BS_GROUPBOX, x, y, width, height);
}

HWND TForm::AddReportList(int x, int y, int width, int height,
                          std::initializer_list<std::pair<const wchar_t*, int>> columns) {
    HWND list = AddControl(WC_LISTVIEWW, u"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP, x, y,
                           width, height, 0, WS_EX_CLIENTEDGE);
    // Columns are inserted left to right in the order given, each with its width in pixels.
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    int index = 0;
    for (const auto& [title, columnWidth] : columns) {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        // The insert only reads the title; the const_cast fits the API's non-const field.
        column.pszText = const_cast<wchar_t*>(title);
        column.cx = columnWidth;
        ListView_InsertColumn(list, index++, &column);
    }
    return list;
}

void TForm::OnCommand(HWND control, WORD notification, std::function<void()> handler) {
    // Keyed by id, not by handle. A later registration for the same control and code replaces the
    // earlier one.
    commands_[{GetDlgCtrlID(control), notification}] = std::move(handler);
}

void TForm::OnNotify(HWND control, UINT code, std::function<void(NMHDR&, LRESULT&)> handler) {
    // Keyed by the sender's handle and code, which is what WM_NOTIFY's header carries.
    notifies_[{control, code}] = std::move(handler);
}

// The base class handles nothing, so every message goes on to the tables and to DefWindowProcW.
bool TForm::HandleMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

int TForm::ShowModal() {
    // A window that was never created ends at once with IDCANCEL.
    if (window_ == nullptr) return IDCANCEL;
    HWND owner = GetWindow(window_, GW_OWNER);
    // The owner's earlier state is remembered, so an owner that was already disabled stays
    // disabled afterwards.
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    // Disabling the owner is what makes this modal: input to the owner is refused, while every
    // other window of the thread still gets its messages.
    if (owner != nullptr) EnableWindow(owner, FALSE);
    modal_ = true;
    // 0 means the loop is running. Close stores IDOK or IDCANCEL, both nonzero, which ends the
    // loop once the message that caused it has been handled.
    modalResult_ = 0;
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    MSG message;
    while (modalResult_ == 0) {
        // nullptr takes the messages of every window of the thread, not only this form's.
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            // The program is ending: hand the quit on to the outer loop.
            if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
            modalResult_ = IDCANCEL;
            break;
        }
        // IsDialogMessageW handles Tab, Enter and Escape for the form and dispatches the message
        // itself when it takes it.
        if (!IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    modal_ = false;
    // The owner comes back before the dialog goes, so it takes the activation.
    if (owner != nullptr) EnableWindow(owner, ownerWasEnabled);
    // Hidden, not destroyed: the same form can be shown again, and its controls can still be read
    // after the call.
    ShowWindow(window_, SW_HIDE);
    return modalResult_;
}

void TForm::Close(int result) {
    if (modal_)
        modalResult_ = result;
    else
        ShowWindow(window_, SW_HIDE);
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE is where the creation parameter first arrives. Messages sent before it find no
    // pointer and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return form->Dispatch(message, wParam, lParam);
}

LRESULT TForm::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleMessage(message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_COMMAND: {
            // LOWORD is the control id and HIWORD the notification, matching how OnCommand stored
            // them.
            const auto handler = commands_.find({LOWORD(wParam), HIWORD(wParam)});
            if (handler != commands_.end()) {
                // A copy: the handler may replace itself or close the form.
                const std::function<void()> run = handler->second;
                run();
                return 0;
            }
            // Escape in a dialog without a Cancel button.
            if (LOWORD(wParam) == IDCANCEL) CloseRequested();
            return 0;
        }
        case WM_NOTIFY: {
            // lParam of WM_NOTIFY points to the sender's header. Handlers that need more cast it
            // to the larger structure that begins with that header.
            auto& header = *reinterpret_cast<NMHDR*>(lParam);
            const auto handler = notifies_.find({header.hwndFrom, header.code});
            // An unregistered notification goes on to DefWindowProcW.
            if (handler == notifies_.end()) break;
            const std::function<void(NMHDR&, LRESULT&)> run = handler->second;
            run(header, result);
            return result;
        }
        case WM_CLOSE:
            // WM_CLOSE is kept from DefWindowProcW, which would destroy the window; CloseRequested
            // decides what happens instead.
            CloseRequested();
            return 0;
        default: break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace corvex::demo
