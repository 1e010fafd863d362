/*
 * Builds real main windows over prepared files and drives their dialogs without a user. TWindow
 * saves the settings and a user list through a protector into a temporary folder before the main
 * window is created over them. TSameFilesAs shares that folder and its paths, so a second window
 * reads what the first saved. WhileModal keeps its actions in one static queue and posts one
 * message per action to a message-only window, so whichever loop next dispatches this thread's
 * messages, a dialog's modal loop included, runs them in order. TBoxRecorder records boxes through
 * a callback, and the other helpers read texts back from controls.
 */
#include "window_fixture.h"

#include <gtest/gtest.h>

#include <deque>

#include "demo/core/ini_file.h"
#include "demo/win32/connect_form.h"
#include "demo/win32/list_view.h"
#include "free_port.h"
#include "pump.h"

namespace corvex::demo::testing {
namespace {

void StartCommonControls() {
    // Initialised once per process through the function-local static; each later call only checks
    // the stored result again.
    static const bool started = [] {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES |
                                                           ICC_TAB_CLASSES | ICC_BAR_CLASSES};
        return InitCommonControlsEx(&controls) != FALSE;
    }();
    EXPECT_TRUE(started);
}

// The actions of WhileModal, run one per posted message by a message-only window.
constexpr UINT kRunAction = WM_APP + 7;
std::deque<std::function<void()>>& Actions() {
    static std::deque<std::function<void()>> actions;
    return actions;
}

// Each posted message runs one action from the front. The action is moved out and popped before it
// runs, because it may queue more actions or open a dialog whose modal loop dispatches the next
// message re-entrantly.
LRESULT CALLBACK ActionWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunAction) return DefWindowProcW(window, message, wParam, lParam);
    if (Actions().empty()) return 0;
    const std::function<void()> action = std::move(Actions().front());
    Actions().pop_front();
    action();
    return 0;
}

HWND ActionWindow() {
    // Created once. HWND_MESSAGE makes it a message-only window that is never shown, whose posted
    // messages are dispatched by any message loop running on this thread.
    static const HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ActionWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"CorvexDemoTestActions";
        RegisterClassW(&windowClass);
        return CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               windowClass.hInstance, nullptr);
    }();
    return window;
}

}  // namespace

TBoxRecorder::TBoxRecorder() {
    SetMessageRecorder([this](TBoxIcon icon, const std::u16string& caption, const std::u16string& text) {
        boxes.push_back({icon, caption, text});
    });
}

// Installs an empty callback, so the lambda capturing this does not stay in place after the
// recorder is gone.
TBoxRecorder::~TBoxRecorder() { SetMessageRecorder({}); }

// The caption must match exactly; the text is matched only by its start.
bool TBoxRecorder::Has(std::u16string_view caption, std::u16string_view textStart) const {
    for (const TBoxRecord& box : boxes)
        if (box.caption == caption && box.text.starts_with(textStart)) return true;
    return false;
}

TWindow::TWindow(const TSettings& settings, std::vector<TUser> users)
    : folder_(std::make_shared<TTempFolder>()), files_(std::make_shared<TDemoFiles>()) {
    EXPECT_TRUE(RegisterLibrary());
    *files_ = {folder() / "corvexdemo.conf", folder() / "corvexdemo.user", folder() / "settings.ini",
               folder() / "Downloads"};
    // Settings and users are saved through this protector before Open, because the main window is
    // built over these files.
    protector_ = MakeUserProtector();
    TIniFile configuration;
    EXPECT_TRUE(configuration.Open(files_->configuration));
    EXPECT_TRUE(SaveSettings(settings, *protector_, configuration));
    EXPECT_TRUE(configuration.Save());
    TUserList list;
    list.Replace(std::move(users));
    EXPECT_TRUE(list.Save(files_->users, *protector_));
    Open();
}

// Sharing folder_ and files_ keeps the temporary folder alive as long as either window lives; only
// the protector and the main window are new.
TWindow::TWindow(TSameFilesAs same) : folder_(same.other.folder_), files_(same.other.files_) {
    protector_ = MakeUserProtector();
    Open();
}

void TWindow::Open() {
    StartCommonControls();
    window_ = std::make_unique<TfMain>(*files_, *protector_);
    // On failure the start result is printed in hex and the window is not shown.
    EXPECT_TRUE(window_->Ready()) << std::hex << window_->StartResult();
    if (window_->Ready()) window_->Show();
}

TWindow::~TWindow() { window_.reset(); }

int FreePort() { return FreeLoopbackPort(); }

bool WaitFor(const std::function<bool()>& done, int timeoutMs) { return PumpUntil(done, timeoutMs); }

// One message is posted per action, so messages and actions pair up and run in queue order.
void WhileModal(std::function<void()> action) {
    Actions().push_back(std::move(action));
    PostMessageW(ActionWindow(), kRunAction, 0, 0);
}

HWND FindForm(std::u16string_view caption) {
    struct TSearch {
        std::u16string_view caption;
        HWND found = nullptr;
    } search{caption};
    // Walks the top-level windows of this thread. Returning FALSE from the callback stops at the
    // first visible window whose text equals the caption.
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM state) -> BOOL {
            auto& search = *reinterpret_cast<TSearch*>(state);
            if (!IsWindowVisible(window) || TextOf(window) != search.caption) return TRUE;
            search.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void ConnectThroughDialog(TfMain& window, int port, std::u16string_view user, std::u16string_view password) {
    TfConnect& dialog = *window.fConnect;
    WhileModal([&dialog, port, user = std::u16string(user), password = std::u16string(password)] {
        SetText(dialog.edHost, u"127.0.0.1");
        SetText(dialog.edPort, U16(std::to_wstring(port)));
        SetText(dialog.edUsername, user);
        SetText(dialog.edPassword, password);
        Click(dialog.btnOk);
    });
    Click(window.btnConnect);
}

std::u16string PanelText(HWND statusBar, int panel) {
    // The low word of SB_GETTEXTLENGTH is the text length. One extra element leaves room for the
    // terminator, which resize then drops.
    const auto length = LOWORD(SendMessageW(statusBar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(panel), 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(panel), reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return U16(text);
}

std::u16string Cell(HWND list, int row, int column) { return CellText(list, row, column); }

std::u16string LastStatus(HWND list, std::u16string_view operation) {
    // Scans from the last row up, so the newest row with this operation in column 1 gives its
    // column 3; the result is empty when no row matches.
    for (int row = RowCount(list) - 1; row >= 0; --row)
        if (CellText(list, row, 1) == operation) return CellText(list, row, 3);
    return {};
}

}  // namespace corvex::demo::testing
