// The settings dialog, driven through its controls; key generation and the
// address list come from a real SocketLibrary object.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "../core/scratch_folder.h"
#include "demo/core/ini_file.h"
#include "demo/qt/info_form.h"
#include "demo/qt/settings_form.h"
#include "dialog_driver.h"
#include "registration_library.h"

namespace corvex::demo {
namespace {

using testing::FileText;
using testing::TMessageCatcher;
using testing::TScratchFolder;
using testing::WhenModal;
using testing::WriteFileText;

// Converts a QString to the std::u16string form that TSettings fields and the library's strings
// use.
std::u16string W(const QString& text) { return text.toStdU16String(); }

// Each test gets its own scratch folder as home, so the configuration file and the protector's key
// stay private to that test.
class SettingsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // Done first, so the file set and protector made next are made with the scratch folder as
        // home.
        folder_.BecomeHome();
        files_ = DemoFilesFor("corvexdemo");
        protector_ = MakeUserProtector();
    }
    void TearDown() override {
        // Releases the library only if a test asked for one; CreateRegisteredLibrary hands over a
        // new object that the caller owns.
        if (library_ != nullptr) library_->Release();
    }
    // Created on first use, so only the tests that need key generation or the address list
    // register the library.
    ISocketLibrary* Library() {
        if (library_ == nullptr) library_ = testing::CreateRegisteredLibrary();
        return library_;
    }
    // The library may be null, as in the failed-generation test; info_ is shared so tests can
    // inspect the info box afterwards.
    std::unique_ptr<TfSettings> MakeDialog(ISocketLibrary* library = nullptr) {
        return std::make_unique<TfSettings>(library, files_, *protector_, info_);
    }
    // Shows the dialog, runs `steps` inside it, and answers its result.
    static int WhileShown(TfSettings& dialog, const std::function<void()>& steps) {
        // The step runs inside exec's loop. If the steps left the dialog open, Cancel closes it so
        // exec returns, so the result is Accepted only when the steps' OK closed it.
        WhenModal([&](QWidget*) {
            steps();
            if (dialog.isVisible()) dialog.btnCancel->click();
        });
        return dialog.exec();
    }
    // Opens the file afresh each time; the "<missing>" default tells an absent key apart from an
    // empty value.
    std::u16string Stored(std::u16string_view section, std::u16string_view key) const {
        TIniFile file;
        EXPECT_TRUE(file.Open(files_.configuration));
        return file.ReadString(section, key, u"<missing>");
    }

    TScratchFolder folder_;
    TDemoFiles files_;
    std::unique_ptr<TProtector> protector_;
    TfInfo info_;
    ISocketLibrary* library_ = nullptr;
};

// The defaults apply with no configuration file and no library.
TEST_F(SettingsDialog, StartsWithTheDesignedControlsAndDefaults) {
    auto dialog = MakeDialog();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Settings"));
    ASSERT_EQ(dialog->PageControl->count(), 2);
    EXPECT_EQ(dialog->PageControl->tabText(0), QStringLiteral(" Options "));
    EXPECT_EQ(dialog->PageControl->tabText(1), QStringLiteral(" Security "));
    EXPECT_EQ(dialog->PageControl->currentIndex(), 0);
    const struct {
        const char* name;
        const char* text;
    } edits[] = {{"edPort", "2222"}, {"edProtocol", "QUORVANE_SOCKETS"}, {"edSrvAddr", "0.0.0.0"},
                 {"edClnAddr", "0.0.0.0"}, {"edSocksAddr", ""}, {"edSocksPort", ""}, {"edSocksUser", ""},
                 {"edSocksPass", ""}, {"edFingerprint", ""}, {"edSecret", ""}};
    // Each edit is found by its object name and must hold the listed default text.
    for (const auto& row : edits) {
        auto* edit = dialog->findChild<QLineEdit*>(QLatin1String(row.name));
        ASSERT_NE(edit, nullptr) << row.name;
        EXPECT_EQ(edit->text(), QString::fromUtf8(row.text)) << row.name;
    }
    EXPECT_TRUE(dialog->edProtocol->isReadOnly());
    EXPECT_EQ(dialog->Protocol(), QStringLiteral("QUORVANE_SOCKETS"));
    EXPECT_EQ(dialog->edSecret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->edSocksPass->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog->radSock4->isChecked());
    EXPECT_TRUE(dialog->radPlain->isChecked());
    EXPECT_FALSE(dialog->chkFileCompression->isChecked());
    EXPECT_FALSE(dialog->UseFileCompression());
    EXPECT_FALSE(dialog->chkAllowGuests->isChecked());
    EXPECT_EQ(dialog->chkAllowGuests->text(), QStringLiteral("Allow sign-in without a user name (Guest)"));
    EXPECT_FALSE(dialog->btnRemove->isEnabled());
    EXPECT_TRUE(dialog->btnOk->isDefault());
    EXPECT_TRUE(dialog->mmPublic->isReadOnly());
    EXPECT_TRUE(dialog->mmPrivate->isReadOnly());
    EXPECT_EQ(dialog->btnMyIP->text(), QStringLiteral("What is my IP address ?"));
}

// Public mode with no keys: OK is refused with one error box and the dialog stays open, so
// WhileShown cancels it, exec returns Rejected, and the file is never created.
TEST_F(SettingsDialog, PublicKeysWithoutAKeyPairKeepTheDialogOpen) {
    auto dialog = MakeDialog();
    TMessageCatcher catcher;
    bool stayedOpen = false;
    const int result = WhileShown(*dialog, [&] {
        dialog->radPublic->click();
        dialog->btnOk->click();
        stayedOpen = dialog->isVisible();
    });
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_EQ(catcher.messages.size(), 1u);
    EXPECT_EQ(catcher.messages[0].text, QStringLiteral("No Public/Private keys"));
    EXPECT_EQ(catcher.messages[0].caption, QStringLiteral("Error!"));
    EXPECT_EQ(catcher.messages[0].icon, TMessageIcon::Error);
    EXPECT_FALSE(std::filesystem::exists(files_.configuration)) << "nothing saved";
}

// Three showings: the first is confirmed with OK, the second is cancelled, and the third must show
// the confirmed values again, not the cancelled 4444, secret mode or unchecked guests.
TEST_F(SettingsDialog, CancelForgetsTheEditAndReopeningShowsTheStoredValues) {
    auto dialog = MakeDialog();
    EXPECT_EQ(WhileShown(*dialog, [&] {
                  dialog->edPort->setText(QStringLiteral("3333"));
                  dialog->chkAllowGuests->setChecked(true);
                  dialog->btnOk->click();
              }),
              QDialog::Accepted);
    EXPECT_EQ(dialog->Settings().port, u"3333");
    // The checked guests option is stored as "1".
    EXPECT_EQ(Stored(u"Options", u"AllowGuests"), u"1");

    WhileShown(*dialog, [&] {
        dialog->edPort->setText(QStringLiteral("4444"));
        dialog->radSecret->click();
        dialog->chkAllowGuests->setChecked(false);
    });
    EXPECT_EQ(dialog->Settings().port, u"3333") << "the settings in force are the confirmed ones";
    WhileShown(*dialog, [&] {
        EXPECT_EQ(dialog->edPort->text(), QStringLiteral("3333"));
        EXPECT_TRUE(dialog->radPlain->isChecked());
        EXPECT_TRUE(dialog->chkAllowGuests->isChecked());
    });
}

TEST_F(SettingsDialog, SocksUserAndPasswordSavedAreLoadedBackAndThePasswordIsProtected) {
    auto dialog = MakeDialog();
    WhileShown(*dialog, [&] {
        dialog->edSocksAddr->setText(QStringLiteral("proxy.example"));
        dialog->edSocksPort->setText(QStringLiteral("1080"));
        dialog->edSocksUser->setText(QStringLiteral("proxy user"));
        dialog->edSocksPass->setText(QStringLiteral("SOCKS-PASSWORD"));
        dialog->radSocks5->click();
        dialog->btnOk->click();
    });
    // A new dialog reads the file back, so every value here has come through the file.
    auto fresh = MakeDialog();
    EXPECT_EQ(fresh->edSocksAddr->text(), QStringLiteral("proxy.example"));
    EXPECT_EQ(fresh->edSocksPort->text(), QStringLiteral("1080"));
    EXPECT_EQ(fresh->edSocksUser->text(), QStringLiteral("proxy user"));
    EXPECT_EQ(fresh->edSocksPass->text(), QStringLiteral("SOCKS-PASSWORD"));
    EXPECT_TRUE(fresh->radSocks5->isChecked());
    EXPECT_EQ(fresh->Settings().socksPass, u"SOCKS-PASSWORD");
    // The raw file bytes must not contain the SOCKS password in clear text.
    EXPECT_EQ(FileText(files_.configuration).find("SOCKS-PASSWORD"), std::string::npos);
}

TEST_F(SettingsDialog, AClearTextSecretKeyLoadsAndIsProtectedAfterOk) {
    // A secret written in clear text still loads, because what cannot be unprotected loads
    // unchanged; after OK it must be stored protected.
    WriteFileText(files_.configuration, "[Security]\r\nMode=1\r\nSecretKey=clear secret\r\n");
    auto dialog = MakeDialog();
    EXPECT_TRUE(dialog->radSecret->isChecked());
    EXPECT_EQ(dialog->edSecret->text(), QStringLiteral("clear secret"));
    WhileShown(*dialog, [&] { dialog->btnOk->click(); });
    const auto stored = Stored(u"Security", u"SecretKey");
    EXPECT_NE(stored, u"clear secret");
    EXPECT_EQ(protector_->Unprotect(stored), u"clear secret");
}

// Mode=1 is read at construction; the file is then rewritten with 7 before the dialog is shown,
// and both the radio button and Settings().mode must keep mode 1.
TEST_F(SettingsDialog, AModeOutsideZeroToTwoLeavesTheRadioButtons) {
    WriteFileText(files_.configuration, "[Security]\r\nMode=1\r\n");
    auto dialog = MakeDialog();
    ASSERT_TRUE(dialog->radSecret->isChecked());
    WriteFileText(files_.configuration, "[Security]\r\nMode=7\r\n");
    WhileShown(*dialog, [&] { EXPECT_TRUE(dialog->radSecret->isChecked()); });
    EXPECT_EQ(dialog->Settings().mode, 1);
}

// Before each click, a fingerprint entry is added and Remove is enabled, so the click itself must
// disable Remove. Key controls are enabled only in public mode, the secret edit only in secret
// mode.
TEST_F(SettingsDialog, ModeButtonsEnableTheirControls) {
    auto dialog = MakeDialog();
    QWidget* keyControls[] = {dialog->lblPublic, dialog->mmPublic, dialog->lblPrivate, dialog->mmPrivate,
                              dialog->lblFingerprint, dialog->edFingerprint, dialog->lstFingerprints,
                              dialog->btnGenerate, dialog->btnClear, dialog->btnAdd};
    const struct {
        QRadioButton* mode;
        bool keys, secret;
    } cases[] = {{dialog->radPublic, true, false}, {dialog->radSecret, false, true}, {dialog->radPlain, false, false}};
    dialog->show();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mode->text().toStdString());
        dialog->lstFingerprints->addItem(QStringLiteral("x"));
        dialog->btnRemove->setEnabled(true);
        row.mode->click();
        for (QWidget* control : keyControls) EXPECT_EQ(control->isEnabled(), row.keys) << control->objectName().toStdString();
        EXPECT_EQ(dialog->edSecret->isEnabled(), row.secret);
        EXPECT_FALSE(dialog->btnRemove->isEnabled()) << "Remove waits for a selection";
    }
    dialog->hide();
}

// The nested WhenModal passes the settings dialog as outer, so its step waits for the input box
// instead of firing on the settings dialog.
TEST_F(SettingsDialog, FingerprintsAreAddedUnchangedRemovedAndStoredAsCommaText) {
    auto dialog = MakeDialog();
    WhileShown(*dialog, [&] {
        dialog->radPublic->click();
        // One entry uses the Base64 characters '+', '/' and '='; the other has a blank and a
        // comma. Both must be stored unchanged.
        for (const QString& entered : {QStringLiteral("q2bd+/0Aa=="), QStringLiteral("with blank, comma")}) {
            WhenModal([entered](QWidget* box) {
                auto* query = qobject_cast<QInputDialog*>(box);
                ASSERT_NE(query, nullptr);
                EXPECT_EQ(query->windowTitle(), QStringLiteral("Add"));
                EXPECT_EQ(query->labelText(), QStringLiteral("Fingerprint"));
                query->setTextValue(entered);
                query->accept();
            }, dialog.get());
            dialog->btnAdd->click();
        }
        // Rejecting the third query must add nothing, leaving two entries.
        WhenModal([](QWidget* box) { qobject_cast<QDialog*>(box)->reject(); }, dialog.get());
        dialog->btnAdd->click();  // cancelled: nothing added
        ASSERT_EQ(dialog->lstFingerprints->count(), 2);

        // Gives public mode a key before OK; without one, OK is refused, as the earlier test
        // shows.
        dialog->mmPublic->setPlainText(QStringLiteral("public"));
        dialog->lstFingerprints->addItem(QStringLiteral("to remove"));
        // Selecting row 2 enables Remove; removing that row disables it again.
        dialog->lstFingerprints->setCurrentRow(2);
        EXPECT_TRUE(dialog->btnRemove->isEnabled());
        dialog->btnRemove->click();
        EXPECT_FALSE(dialog->btnRemove->isEnabled());
        dialog->btnOk->click();
    });
    // As comma text, the plain entry stands bare and the one with a blank and a comma is quoted.
    EXPECT_EQ(Stored(u"Security", u"RemoteFingerprints"), u"q2bd+/0Aa==,\"with blank, comma\"");
    const std::vector<std::u16string> expected{u"q2bd+/0Aa==", u"with blank, comma"};
    EXPECT_EQ(dialog->Settings().remoteFingerprints, expected);
}

TEST_F(SettingsDialog, GenerateFillsTheKeysAndShowsOnlyThatAPrivateKeyIsThere) {
    ISocketLibrary* library = Library();
    ASSERT_NE(library, nullptr);
    auto dialog = MakeDialog(library);
    TMessageCatcher catcher;
    WhileShown(*dialog, [&] {
        // Switches to the Security tab (index 1).
        dialog->PageControl->setCurrentIndex(1);
        dialog->radPublic->click();
        dialog->btnGenerate->click();
        // The info box is shown during generation and hidden afterwards, keeping its caption and
        // text.
        EXPECT_FALSE(info_.isVisible()) << "the info box is hidden after";
        EXPECT_EQ(info_.lblMsg->text(), QStringLiteral("Generating new keys..."));
        EXPECT_EQ(info_.windowTitle(), QStringLiteral("Just a second..."));
        dialog->btnOk->click();
    });
    // messages[0] is read only when the list is not empty, to print it in the failure.
    ASSERT_TRUE(catcher.messages.empty()) << catcher.messages[0].text.toStdString();
    const TSettings& confirmed = dialog->Settings();
    ASSERT_FALSE(confirmed.publicKey.empty());
    ASSERT_FALSE(confirmed.privateKey.empty());
    EXPECT_EQ(W(dialog->mmPublic->toPlainText()), confirmed.publicKey);

    // The fingerprint is recomputed by the library from the confirmed public key and must equal
    // the shown one, 24 characters long; both strings are freed afterwards.
    BSTR publicKey = SysAllocStringLen(confirmed.publicKey.data(), static_cast<UINT>(confirmed.publicKey.size()));
    BSTR fingerprint = nullptr;
    library->TakeFingerprint(publicKey, &fingerprint);
    EXPECT_EQ(W(dialog->edFingerprint->text()), std::u16string(fingerprint, SysStringLen(fingerprint)));
    EXPECT_EQ(dialog->edFingerprint->text().size(), 24);
    SysFreeString(publicKey);
    SysFreeString(fingerprint);

    const QString shown = dialog->mmPrivate->toPlainText();
    EXPECT_FALSE(shown.isEmpty()) << "the presence of the private key shows";
    // The memo shows only that a private key exists: even its first 16 characters must not appear
    // there.
    EXPECT_EQ(shown.indexOf(QString::fromStdU16String(confirmed.privateKey.substr(0, 16))), -1) << "never its text";
    // The file must not hold the private key in clear text either.
    EXPECT_EQ(FileText(files_.configuration).find(QString::fromStdU16String(confirmed.privateKey).toStdString()),
              std::string::npos);

    // A reopened dialog gets the same private key back by unprotecting the stored value.
    auto reopened = MakeDialog(library);
    EXPECT_EQ(reopened->Settings().privateKey, confirmed.privateKey) << "the private key is stored protected";
    EXPECT_EQ(reopened->mmPrivate->toPlainText(), shown);

    // Clear empties the public key, the private-key memo and the fingerprint.
    reopened->btnClear->click();
    EXPECT_TRUE(reopened->mmPublic->toPlainText().isEmpty());
    EXPECT_TRUE(reopened->mmPrivate->toPlainText().isEmpty());
    EXPECT_TRUE(reopened->edFingerprint->text().isEmpty());
}

// With no library, generation fails with one error box, the previous public key and fingerprint
// stay, and the info box ends hidden.
TEST_F(SettingsDialog, AFailedGenerationSaysSoAndLeavesThePreviousKeys) {
    WriteFileText(files_.configuration, "[Security]\r\nPublicKey=old public\r\nLocalFingerprint=old print\r\n");
    auto dialog = MakeDialog(nullptr);  // no library: no key can be made
    TMessageCatcher catcher;
    dialog->radPublic->click();
    dialog->btnGenerate->click();
    ASSERT_EQ(catcher.messages.size(), 1u);
    EXPECT_EQ(catcher.messages[0].text, QStringLiteral("Error generating Public/Private keys"));
    EXPECT_EQ(catcher.messages[0].caption, QStringLiteral("Error!"));
    EXPECT_EQ(dialog->mmPublic->toPlainText(), QStringLiteral("old public"));
    EXPECT_EQ(dialog->edFingerprint->text(), QStringLiteral("old print"));
    EXPECT_FALSE(info_.isVisible());
}

TEST_F(SettingsDialog, MyIpShowsTheLibrarysAddressList) {
    ISocketLibrary* library = Library();
    ASSERT_NE(library, nullptr);
    // The expected list comes straight from the library; the dialog's box must show exactly this
    // text, and the list must not be empty, so the match is not trivial.
    BSTR addresses = nullptr;
    library->get_LocalIPList(&addresses);
    const QString expected = QString::fromStdU16String(std::u16string(addresses, SysStringLen(addresses)));
    SysFreeString(addresses);
    auto dialog = MakeDialog(library);
    TMessageCatcher catcher;
    dialog->btnMyIP->click();
    ASSERT_EQ(catcher.messages.size(), 1u);
    EXPECT_EQ(catcher.messages[0].caption, QStringLiteral("IP Address"));
    EXPECT_EQ(catcher.messages[0].text, expected);
    EXPECT_FALSE(expected.isEmpty());
}

TEST_F(SettingsDialog, ASecretThatCannotBeProtectedIsNotSavedAndTheUserIsTold) {
    auto dialog = MakeDialog();
    WhileShown(*dialog, [&] {
        dialog->radSecret->click();
        dialog->edSecret->setText(QStringLiteral("first secret"));
        dialog->btnOk->click();
    });
    const auto before = Stored(u"Security", u"SecretKey");
    // After the key file is made readable by others, the protector made next is expected to
    // refuse, and its error must mention other users.
    std::filesystem::permissions(folder_.KeyFile(), std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    auto refusing = MakeUserProtector();
    TfSettings second(nullptr, files_, *refusing, info_);
    TMessageCatcher catcher;
    WhileShown(second, [&] {
        second.edSecret->setText(QStringLiteral("SECOND-SECRET"));
        second.btnOk->click();
    });
    ASSERT_EQ(catcher.messages.size(), 1u);
    EXPECT_EQ(catcher.messages[0].icon, TMessageIcon::Error);
    EXPECT_NE(catcher.messages[0].text.indexOf(QStringLiteral("other users")), -1) << catcher.messages[0].text.toStdString();
    // The secret stored by the first save stays as it was, and the new secret never reaches the
    // file.
    EXPECT_EQ(Stored(u"Security", u"SecretKey"), before);
    EXPECT_EQ(FileText(files_.configuration).find("SECOND-SECRET"), std::string::npos);
}

TEST_F(SettingsDialog, AConfigurationFileThatCannotBeWrittenIsReportedAndTheSettingsStayInForce) {
    // A folder at the file's path makes the save fail: one message reports it, yet the edited port
    // 6000 is still in force.
    std::filesystem::create_directories(files_.configuration);  // a folder where the file should be
    auto dialog = MakeDialog();
    TMessageCatcher catcher;
    WhileShown(*dialog, [&] {
        dialog->edPort->setText(QStringLiteral("6000"));
        dialog->btnOk->click();
    });
    ASSERT_EQ(catcher.messages.size(), 1u);
    EXPECT_TRUE(catcher.messages[0].text.startsWith(QStringLiteral("The settings could not be saved to ")));
    EXPECT_EQ(dialog->Settings().port, u"6000");
    EXPECT_TRUE(std::filesystem::is_directory(files_.configuration));
}

}  // namespace
}  // namespace corvex::demo
