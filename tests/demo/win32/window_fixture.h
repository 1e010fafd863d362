// Main windows of corvexdemo's Win32 face in one test program, each with its
// own files in a temporary folder, a real SocketLibrary object made through
// COM, and every message box recorded instead of shown. Dialogs are driven
// from inside their own modal loops, as a user acts on a dialog that is up.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/core/protector.h"
#include "demo/core/settings.h"
#include "demo/core/users.h"
#include "demo/win32/main_form.h"
#include "demo/win32/message_box.h"
#include "registration.h"
#include "test_keys.h"

namespace corvex::demo::testing {

struct TBoxRecord {
    TBoxIcon icon;
    std::u16string caption, text;
};

// Records every box while it lives.
class TBoxRecorder {
public:
    TBoxRecorder();
    ~TBoxRecorder();
    bool Has(std::u16string_view caption, std::u16string_view textStart) const;
    std::vector<TBoxRecord> boxes;
};

// A window made over files written beforehand, shown.
class TWindow {
public:
    explicit TWindow(const TSettings& settings = {}, std::vector<TUser> users = {{u"ann", u"pw"}});
    // A second window over the files of `other`: what the program's next start reads.
    struct TSameFilesAs {
        const TWindow& other;
    };
    explicit TWindow(TSameFilesAs same);
    ~TWindow();
    TfMain& operator*() { return *window_; }
    TfMain* operator->() { return window_.get(); }
    const TDemoFiles& files() const { return *files_; }
    const std::filesystem::path& folder() const { return folder_->path(); }

private:
    void Open();
    std::shared_ptr<TTempFolder> folder_;
    std::shared_ptr<TDemoFiles> files_;
    std::unique_ptr<TProtector> protector_;
    std::unique_ptr<TfMain> window_;
};

int FreePort();
// Serves this thread's messages (the library's passes and events, timers)
// until done() holds; false after a generous deadline.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000);

// Runs `action` from the next modal loop that serves messages (a dialog's),
// once those queued before it have run: actions queued in order run in
// order, each inside whatever dialog is up by then.
void WhileModal(std::function<void()> action);
// A visible window of this thread with this caption; null when none.
HWND FindForm(std::u16string_view caption);

// Clicks Connect and fills the connect dialog while it is up.
void ConnectThroughDialog(TfMain& window, int port, std::u16string_view user, std::u16string_view password);

// Texts read back from the controls.
std::u16string PanelText(HWND statusBar, int panel);
std::u16string Cell(HWND list, int row, int column);
// The status text of the last row of a transfer list with this operation.
std::u16string LastStatus(HWND list, std::u16string_view operation);

}  // namespace corvex::demo::testing
