// The settings and users dialogs of the Win32 face, driven through their
// controls: what they save is loaded back by the next window over the same
// files, and protected values never stand in the files in the clear.
#include <gtest/gtest.h>

#include "demo/win32/input_box2.h"
#include "demo/win32/list_view.h"
#include "demo/win32/settings_form.h"
#include "demo/win32/users_form.h"
#include "scratch_folder.h"
#include "window_fixture.h"

namespace corvex::demo::testing {
namespace {

// The recorder is declared before the window, so it is installed before the window opens. Members
// are destroyed in reverse order, so it also outlives the window, and every box the window raises
// lands in boxes.
class Forms : public ::testing::Test {
protected:
    TBoxRecorder boxes;
    TWindow window;
};

TEST_F(Forms, SettingsSavedThroughTheDialogLoadBackAndSecretsAreNotInTheClear) {
    TfSettings& settings = *window->fSettings;
    // WhileModal only queues the action. The action runs inside the settings dialog's own modal
    // loop, which the click on btnSettings below opens, so the queuing must come first and the
    // click returns once btnOk has closed the dialog.
    WhileModal([&] {
        settings.ShowPage(1);
        Click(settings.radSecret);
        SetText(settings.edSecret, u"shared-secret-4711");
        settings.ShowPage(0);
        SetText(settings.edPort, u"3456");
        SetText(settings.edSocksAddr, u"proxy.example");
        SetText(settings.edSocksUser, u"proxy-user");
        SetText(settings.edSocksPass, u"proxy-pass-0815");
        Click(settings.radSocks5);
        Click(settings.btnOk);
    });
    Click(window->btnSettings);
    EXPECT_EQ(PanelText(window->StatusBar, 0), u" Encryption: ON");

    // Both protected values are searched for verbatim in the saved configuration. The proxy user
    // name must still stand there as plain SocksUser=proxy-user, so only the protected fields are
    // hidden.
    const std::string stored = FileText(window.files().configuration);
    for (const char* secret : {"shared-secret-4711", "proxy-pass-0815"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret << " in the clear:\n" << stored;
    EXPECT_NE(stored.find("SocksUser=proxy-user"), std::string::npos) << stored;

    // A second window over the same files shows what a restart reads: the secrets must come back
    // exactly as typed, and radSock4 must be unchecked beside radSocks5.
    TWindow next(TWindow::TSameFilesAs{window});
    const TfSettings& loaded = *next->fSettings;
    EXPECT_TRUE(IsChecked(loaded.radSecret));
    EXPECT_EQ(TextOf(loaded.edSecret), u"shared-secret-4711");
    EXPECT_EQ(TextOf(loaded.edSocksPass), u"proxy-pass-0815");
    EXPECT_EQ(TextOf(loaded.edPort), u"3456");
    EXPECT_TRUE(IsChecked(loaded.radSocks5));
    EXPECT_FALSE(IsChecked(loaded.radSock4));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(Forms, PublicKeysWithoutAKeyPairKeepTheDialogOpen) {
    TfSettings& settings = *window->fSettings;
    bool stayedOpen = false;
    WhileModal([&] {
        Click(settings.radPublic);
        // Choosing public keys enables Generate and disables the shared-secret edit before OK is
        // tried without a key pair.
        EXPECT_TRUE(IsWindowEnabled(settings.btnGenerate));
        EXPECT_FALSE(IsWindowEnabled(settings.edSecret));
        Click(settings.btnOk);
    });
    // This second action can run only if a modal loop is still serving after OK. It records
    // whether the settings dialog is still modal, then cancels it so the click below can return.
    WhileModal([&] {
        stayedOpen = settings.IsModal();
        Click(settings.btnCancel);
    });
    Click(window->btnSettings);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(boxes.Has(u"Error!", u"No Public/Private keys"));
}

TEST_F(Forms, GenerateFillsTheKeyPairAndShowsOnlyThatAPrivateKeyIsThere) {
    TfSettings& settings = *window->fSettings;
    WhileModal([&] {
        Click(settings.radPublic);
        Click(settings.btnGenerate);
        Click(settings.btnOk);
    });
    Click(window->btnSettings);
    EXPECT_FALSE(TextOf(settings.mmPublic).empty());
    EXPECT_EQ(TextOf(settings.mmPrivate), u"(a private key is present)");
    EXPECT_FALSE(TextOf(settings.edFingerprint).empty());
    // With a generated pair and radPublic the saved mode is 2, and the private key, in UTF-8, must
    // not appear in the configuration file.
    EXPECT_EQ(settings.Settings().mode, 2);
    const std::string stored = FileText(window.files().configuration);
    EXPECT_EQ(stored.find(Utf8(settings.Settings().privateKey)), std::string::npos) << "private key in the clear";
}

// Add a user through the input box inside the users dialog, as a user would.
void AddUser(TfMain& main, std::u16string_view name, std::u16string_view password) {
    TfUsers& users = *main.fUsers;
    // Three actions run in order. Add in the users dialog opens the input box, the second fills
    // and confirms that box in its own modal loop, and the third presses OK once the users dialog
    // serves again. All three are queued before the click on btnUsers opens the users dialog.
    WhileModal([&users] { Click(users.btnAdd); });
    WhileModal([name = std::u16string(name), password = std::u16string(password)] {
        HWND box = FindForm(u"New user");
        // A failing ASSERT returns only from this lambda, not from AddUser.
        ASSERT_NE(box, nullptr);
        SetText(GetDlgItem(box, TfrmInpBox2::kEdit1), name);
        SetText(GetDlgItem(box, TfrmInpBox2::kEdit2), password);
        Click(GetDlgItem(box, IDOK));
    });
    WhileModal([&users] { Click(users.btnOk); });
    Click(main.btnUsers);
}

TEST_F(Forms, UsersAddedThroughTheInputBoxAreFoundAndStoredProtected) {
    AddUser(*window, u"Bob", u"pass-for-bob-42");
    // The name is found with a different case and surrounding spaces; it stands in the file as
    // typed, while the password does not.
    EXPECT_EQ(window->fUsers->GetPassword(u" BOB "), u"pass-for-bob-42");
    const std::string stored = FileText(window.files().users);
    EXPECT_NE(stored.find("Bob="), std::string::npos) << stored;
    EXPECT_EQ(stored.find("pass-for-bob-42"), std::string::npos) << "password in the clear:\n" << stored;

    TWindow next(TWindow::TSameFilesAs{window});
    EXPECT_EQ(next->fUsers->GetPassword(u"bob"), u"pass-for-bob-42");
    // ann with pw is the user every TWindow writes by default.
    EXPECT_EQ(next->fUsers->GetPassword(u"ann"), u"pw");
    EXPECT_EQ(RowCount(next->fUsers->lvUsers), 0);  // rows are filled when the dialog shows
}

TEST_F(Forms, TheInputBoxRefusesABlankField) {
    TfUsers& users = *window->fUsers;
    bool stayedOpen = false;
    WhileModal([&users] { Click(users.btnAdd); });
    WhileModal([] {
        HWND box = FindForm(u"New user");
        ASSERT_NE(box, nullptr);
        SetText(GetDlgItem(box, TfrmInpBox2::kEdit1), u"carl");
        SetText(GetDlgItem(box, TfrmInpBox2::kEdit2), u"   ");
        Click(GetDlgItem(box, IDOK));
    });
    // Runs in the input box if the blank field kept it open; otherwise no New user window is found
    // and stayedOpen stays false.
    WhileModal([&stayedOpen] {
        HWND box = FindForm(u"New user");
        stayedOpen = box != nullptr;
        if (box != nullptr) Click(GetDlgItem(box, IDCANCEL));
    });
    WhileModal([&users] { Click(users.btnCancel); });
    Click(window->btnUsers);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(boxes.Has(u"QV Socket Library", u"There is an empty field"));
    // carl was never added, so his password reads back empty.
    EXPECT_EQ(window->fUsers->GetPassword(u"carl"), u"");
}

}  // namespace
}  // namespace corvex::demo::testing
