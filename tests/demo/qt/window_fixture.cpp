/*
 * Implements the helpers the window tests share. TBoxRecorder installs a message recorder for its
 * own lifetime and appends each box it is handed. TWindow writes settings and a user list into its
 * temporary folder, then builds and shows a main window that reads them. ConnectThroughDialog
 * queues the dialog's answers before clicking Connect, WaitFor spins the event loop until a
 * condition holds, and LastStatus reads a transfer list from the bottom up.
 */
#include "window_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "demo/core/ini_file.h"
#include "demo/core/users.h"
#include "demo/qt/connect_form.h"
#include "free_port.h"

namespace corvex::demo::testing {
TBoxRecorder::TBoxRecorder() {
    // The callback captures this, so the destructor must clear the recorder before the object goes
    // away.
    SetMessageRecorder([this](TMessageIcon icon, const QString& caption, const QString& text) {
        boxes.push_back({icon, caption, text});
    });
}

TBoxRecorder::~TBoxRecorder() { SetMessageRecorder({}); }

// Matches on the caption and a prefix of the text, so variable endings such as addresses do not
// matter.
bool TBoxRecorder::Has(const QString& caption, const QString& textStart) const {
    for (const TBoxRecord& box : boxes)
        if (box.caption == caption && box.text.startsWith(textStart)) return true;
    return false;
}

bool TBoxRecorder::HasText(const QString& text) const {
    for (const TBoxRecord& box : boxes)
        if (box.text == text) return true;
    return false;
}

TWindow::TWindow(const TSettings& settings, std::vector<TUser> users) {
    // Registration must succeed before the window can create its library object.
    EXPECT_TRUE(RegisterLibrary());
    // The user's key for protected values in a file of this run, no Secret Service.
    setenv("CORVEX_DEMO_KEYSTORE", "file", 1);
    // setenv is process-wide, so each TWindow points the config home at its own folder just before
    // making its protector; a later window overwrites the value for the whole process.
    setenv("XDG_CONFIG_HOME", (folder_.path() / "config").c_str(), 1);
    files_ = {folder_.path() / "corvexdemo.conf", folder_.path() / "corvexdemo.user", folder_.path() / "settings.ini",
              folder_.path() / "Downloads"};
    protector_ = MakeUserProtector();
    TIniFile configuration;
    EXPECT_TRUE(configuration.Open(files_.configuration));
    // The settings and users are written before the window is built, so TfMain reads them at
    // startup.
    SaveSettings(settings, *protector_, configuration);
    EXPECT_TRUE(configuration.Save());
    TUserList list;
    list.Replace(std::move(users));
    EXPECT_TRUE(list.Save(files_.users, *protector_));
    window_ = std::make_unique<TfMain>(files_, *protector_);
    // On failure, the start result is printed in hex.
    EXPECT_TRUE(window_->Ready()) << std::hex << window_->StartResult();
    window_->show();
}

TWindow::~TWindow() { window_.reset(); }

int FreePort() { return testing::FreeLoopbackPort(); }

// Spins the event loop until done returns true; returns false if the timeout passes first.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

void ConnectThroughDialog(TfMain& window, const QString& host, int port, const QString& user, const QString& password) {
    TfConnect* dialog = window.fConnect;
    // Queued on the dialog, this fires once the Connect click opens the dialog's event loop, fills
    // the fields and accepts it.
    QTimer::singleShot(0, dialog, [=] {
        dialog->edHost->setText(host);
        dialog->edPort->setText(QString::number(port));
        dialog->edUsername->setText(user);
        dialog->edPassword->setText(password);
        dialog->accept();
    });
    window.btnConnect->click();
}

QString LastStatus(QTreeWidget* list, const QString& operation) {
    // Scanning from the bottom finds the newest row whose column 1 matches; an empty string means
    // no such row.
    for (int i = list->topLevelItemCount() - 1; i >= 0; --i)
        if (list->topLevelItem(i)->text(1) == operation) return list->topLevelItem(i)->text(3);
    return {};
}

}  // namespace corvex::demo::testing
