// Main windows of corvexdemo in one test process, each with its own files in
// a temporary folder, a real SocketLibrary object made through activation,
// and every message box recorded instead of shown.
#pragma once
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "demo/core/protector.h"
#include "demo/core/settings.h"
#include "demo/core/users.h"
#include "demo/qt/main_form.h"
#include "demo/qt/message_box.h"
#include "registration.h"
#include "test_keys.h"

class QTreeWidget;

namespace corvex::demo::testing {

struct TBoxRecord {
    TMessageIcon icon;
    QString caption, text;
};

// Records every box while it lives.
class TBoxRecorder {
public:
    TBoxRecorder();
    ~TBoxRecorder();
    bool Has(const QString& caption, const QString& textStart) const;
    // Whatever the caption (the program's own title where the box names none).
    bool HasText(const QString& text) const;
    std::vector<TBoxRecord> boxes;
};

// A window constructed over files written beforehand.
class TWindow {
public:
    explicit TWindow(const TSettings& settings, std::vector<TUser> users = {{u"ann", u"pw"}});
    ~TWindow();
    TfMain& operator*() { return *window_; }
    TfMain* operator->() { return window_.get(); }
    const TDemoFiles& files() const { return files_; }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    TTempFolder folder_;
    TDemoFiles files_;
    std::unique_ptr<TProtector> protector_;
    std::unique_ptr<TfMain> window_;
};

// A port nobody listens on at the moment.
int FreePort();
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 60000);

// Clicks Connect and fills the connect dialog while it is up.
void ConnectThroughDialog(TfMain& window, const QString& host, int port, const QString& user, const QString& password);

// The status text of the last row of a transfer list with this operation.
QString LastStatus(QTreeWidget* list, const QString& operation);

}  // namespace corvex::demo::testing
