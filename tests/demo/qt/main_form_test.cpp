// The main window's controls, captions and defaults, and its stored position.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "demo/core/ini_file.h"
#include "window_fixture.h"

namespace corvex::demo::testing {
namespace {

// The window fixture builds the main form from default settings; dereferencing it gives the form.
TEST(MainForm, ControlsCarryTheirNamesCaptionsAndDefaults) {
    TWindow window{TSettings{}};
    TfMain& form = *window;
    EXPECT_EQ(form.windowTitle(), "QUORVANE Socket Library");
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());  // fixed size
    const struct {
        const char* name;
        const char* caption;
        bool enabled;
    } buttons[] = {
        {"btnListen", "Listen", true},    {"btnConnect", "Connect", true},      {"btnCancel", "Cancel", false},
        {"btnDisconnect", "Disconnect", false}, {"btnSettings", "Settings", true}, {"btnUsers", "Users", true},
        {"btnExit", "Exit", true},        {"btnBrowse", "Browse", true},        {"btnSend", "Send", true},
        {"btnAbort", "Abort", false},     {"btnChat", "Send", true},            {"btnAlert", "Send", true},
    };
    // Each button is found by its object name; btnSend, btnChat and btnAlert all read "Send", so
    // the name is what tells them apart.
    for (const auto& b : buttons) {
        const auto* button = form.findChild<QPushButton*>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->text(), b.caption) << b.name;
        EXPECT_EQ(button->isEnabled(), b.enabled) << b.name;
    }
    EXPECT_TRUE(form.btnListen->isCheckable());

    const struct {
        QTreeWidget* list;
        QStringList columns;
        QList<int> widths;
    } lists[] = {
        {form.lvPeers, {"Username", "IP", "Port", "Connection"}, {150, 120, 90, 120}},
        {form.lvTransfers, {"File", "Operation", "Username", "Status"}, {120, 70, 80, 150}},
    };
    // Each header caption and column width is checked by index, and clicking anywhere in a row
    // selects the whole row.
    for (const auto& l : lists) {
        for (int i = 0; i < l.columns.size(); ++i) {
            EXPECT_EQ(l.list->headerItem()->text(i), l.columns[i]);
            EXPECT_EQ(l.list->columnWidth(i), l.widths[i]);
        }
        EXPECT_EQ(l.list->selectionBehavior(), QAbstractItemView::SelectRows);
    }
    EXPECT_TRUE(form.mmChat->isReadOnly());
    EXPECT_EQ(form.Timer1->interval(), 200);
    EXPECT_EQ(form.dlgOpen->windowTitle(), "Choose a file");
    // After showing, the status bar reads the library's state.
    EXPECT_EQ(form.StatusPanels[0]->text(), " Encryption: OFF");
    EXPECT_EQ(form.StatusPanels[1]->text(), " Server: OFF");
    EXPECT_EQ(form.StatusPanels[2]->text(), " No active connection");
    // The minimum widths of the three panels, in order.
    EXPECT_EQ(form.StatusPanels[0]->minimumWidth(), 120);
    EXPECT_EQ(form.StatusPanels[1]->minimumWidth(), 99);
    EXPECT_EQ(form.StatusPanels[2]->minimumWidth(), 140);
}

TEST(MainForm, ThePositionIsKeptInTheConfigurationFile) {
    // The library must be registered before TfMain is built directly rather than through the
    // fixture.
    ASSERT_TRUE(RegisterLibrary());
    TTempFolder folder;
    const TDemoFiles files{folder.path() / "corvexdemo.conf", folder.path() / "corvexdemo.user",
                           folder.path() / "settings.ini", folder.path() / "Downloads"};
    TIniFile stored;
    ASSERT_TRUE(stored.Open(files.configuration));
    // The [Last] Left and Top values are written before the form exists, so the form starts at
    // 123,45.
    stored.WriteInteger(u"Last", u"Left", 123);
    stored.WriteInteger(u"Last", u"Top", 45);
    ASSERT_TRUE(stored.Save());
    const auto protector = MakeUserProtector();
    {
        // Scoped so the form's destructor, which stores the new position, runs before the file is
        // read again.
        TfMain form(files, *protector);
        EXPECT_EQ(form.pos(), QPoint(123, 45));
        form.move(200, 60);
    }
    TIniFile saved;
    ASSERT_TRUE(saved.Open(files.configuration));
    EXPECT_EQ(saved.ReadInteger(u"Last", u"Left", 0), 200);
    EXPECT_EQ(saved.ReadInteger(u"Last", u"Top", 0), 60);
}

// With no peer, the chat line is kept, one box reports it, and nothing is added to the chat log.
TEST(MainForm, AChatWithoutPeersSaysSoAndKeepsTheLine) {
    TBoxRecorder boxes;
    TWindow window{TSettings{}};
    window->edChat->setText("nobody hears this");
    window->btnChat->click();
    EXPECT_TRUE(boxes.HasText("There is no connected peer!"));
    EXPECT_EQ(window->edChat->text(), "nobody hears this");
    EXPECT_TRUE(window->mmChat->toPlainText().isEmpty());
}

TEST(MainForm, ListeningOnABusyPortFails) {
    TBoxRecorder boxes;
    TSettings settings;
    settings.port = QString::number(FreePort()).toStdU16String();
    // Both windows use the same free port: the first listens, so the second must fail with an
    // error box.
    TWindow first(settings), second(settings);
    first->btnListen->click();
    ASSERT_EQ(first->StatusPanels[1]->text(), " Server: ON");
    second->btnListen->click();
    EXPECT_TRUE(boxes.Has("Error!", "Cannot start listening"));
    EXPECT_TRUE(second->btnListen->isChecked());  // the button stays down
    EXPECT_EQ(second->StatusPanels[1]->text(), " Server: OFF");
}

}  // namespace
}  // namespace corvex::demo::testing
