// The small dialogs: the two-field input box, the info and About boxes, the
// connect dialog and the message boxes.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "../core/scratch_folder.h"
#include "demo/core/ini_file.h"
#include "demo/qt/about_form.h"
#include "demo/qt/connect_form.h"
#include "demo/qt/info_form.h"
#include "demo/qt/input_box2.h"
#include "dialog_driver.h"

namespace corvex::demo {
namespace {

using testing::FileText;
using testing::TMessageCatcher;
using testing::TScratchFolder;
using testing::WhenModal;
using testing::WriteFileText;

// The cast returns null when the active modal box is some other widget; that case is recorded as a
// non-fatal failure.
TfrmInpBox2* AsInputBox(QWidget* box) {
    auto* input = qobject_cast<TfrmInpBox2*>(box);
    EXPECT_NE(input, nullptr) << "the active box is no TfrmInpBox2";
    return input;
}

// WhenModal is scheduled before InputBox2 because InputBox2 blocks in the box's own event loop,
// and the step runs from inside that loop.
TEST(InputBox2, ShowsCaptionsAndValuesAndReturnsTheEditsUntrimmed) {
    QString name = QStringLiteral("old name"), password = QStringLiteral("old password");
    WhenModal([](QWidget* box) {
        auto* input = AsInputBox(box);
        EXPECT_EQ(input->windowTitle(), QStringLiteral("New user"));
        EXPECT_EQ(input->Label1->text(), QStringLiteral("Username:"));
        EXPECT_EQ(input->Label2->text(), QStringLiteral("Password:"));
        EXPECT_EQ(input->Edit1->text(), QStringLiteral("old name"));
        EXPECT_EQ(input->Edit2->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(input->btnOk->isDefault());
        // Leading and trailing blanks are typed so the test can show they come back untrimmed.
        input->Edit1->setText(QStringLiteral("  alice "));
        input->Edit2->setText(QStringLiteral(" secret "));
        input->btnOk->click();
    });
    // InputBox2 returns true on OK and writes the two edits into name and password, which are
    // passed by reference.
    EXPECT_TRUE(InputBox2(nullptr, QStringLiteral("New user"), QStringLiteral("Username:"),
                          QStringLiteral("Password:"), name, password));
    EXPECT_EQ(name, QStringLiteral("  alice "));
    EXPECT_EQ(password, QStringLiteral(" secret "));
}

// The rows are empty or blank-only values, with a tab in one of them, in each field and in both
// fields; every row must be refused with exactly one message.
TEST(InputBox2, ABlankFieldIsRefusedAndTheBoxStaysOpen) {
    const struct {
        const char* name;
        const char* password;
    } cases[] = {{"", "pw"}, {"   ", "pw"}, {"alice", ""}, {"alice", " \t "}, {"", ""}};
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string("name \"") + row.name + "\", password \"" + row.password + "\"");
        // A new catcher for each row, so one row's message is not counted in the next; its
        // destructor clears the recorder.
        TMessageCatcher catcher;
        bool stayedOpen = false;
        WhenModal([&](QWidget* box) {
            auto* input = AsInputBox(box);
            input->Edit1->setText(QString::fromUtf8(row.name));
            input->Edit2->setText(QString::fromUtf8(row.password));
            input->btnOk->click();
            // Read right after the click, still inside the box's loop: a refused OK leaves the box
            // visible.
            stayedOpen = input->isVisible();
            // Cancel then closes the box, so InputBox2 returns false.
            input->btnCancel->click();
        });
        QString name, password;
        EXPECT_FALSE(InputBox2(nullptr, QStringLiteral("New user"), QStringLiteral("Username:"),
                               QStringLiteral("Password:"), name, password));
        EXPECT_TRUE(stayedOpen);
        ASSERT_EQ(catcher.messages.size(), 1u);
        EXPECT_EQ(catcher.messages[0].text, QStringLiteral("There is an empty field"));
        EXPECT_TRUE(catcher.messages[0].caption.isEmpty()) << "no caption of its own";
        EXPECT_EQ(name, QString::fromUtf8(row.name)) << "the edits are copied back whatever the outcome";
    }
}

// Escape acts as Cancel, and the typed text is still copied back into name.
TEST(InputBox2, EscapeCancelsAndStillCopiesTheEditsBack) {
    WhenModal([](QWidget* box) {
        auto* input = AsInputBox(box);
        input->Edit1->setText(QStringLiteral("typed"));
        QTest::keyClick(input, Qt::Key_Escape);
    });
    QString name, password;
    EXPECT_FALSE(InputBox2(nullptr, QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b"), name, password));
    EXPECT_EQ(name, QStringLiteral("typed"));
}

// Checked before and after ShowInfo: the constructor sets the default caption and message, and
// ShowInfo replaces both.
TEST(InfoBox, StaysOnTopWithItsBoldBlueMessageAndShowsAtOnce) {
    TfInfo info;
    EXPECT_EQ(info.objectName(), QStringLiteral("TfInfo"));
    EXPECT_EQ(info.windowTitle(), QStringLiteral("Just a second..."));
    EXPECT_EQ(info.lblMsg->text(), QStringLiteral("Signing out... Please wait!"));
    EXPECT_TRUE(info.lblMsg->font().bold());
    EXPECT_EQ(info.lblMsg->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_EQ(info.lblMsg->textFormat(), Qt::PlainText);
    // Stays on top and has no close button.
    EXPECT_TRUE(info.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(info.windowFlags() & Qt::WindowCloseButtonHint);

    info.ShowInfo(QStringLiteral("Just a second..."), QStringLiteral("Generating new keys..."));
    EXPECT_TRUE(info.isVisible()) << "visible before the caller's long call starts";
    EXPECT_FALSE(info.isModal()) << "shown without waiting";
    EXPECT_EQ(info.lblMsg->text(), QStringLiteral("Generating new keys..."));
    // Hidden so the box is not left on screen when the test ends.
    info.hide();
}

TEST(AboutBox, NamesTheProductVersionAndReleaseDate) {
    TfAbout about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Quorvane Secure Socket Library"));
    QStringList lines;
    // Every label is collected, and each one must be centred horizontally.
    for (auto* label : about.findChildren<QLabel*>()) {
        lines << label->text();
        EXPECT_TRUE(label->alignment() & Qt::AlignHCenter) << label->text().toStdString();
    }
    EXPECT_TRUE(lines.contains(QStringLiteral("Quorvane Secure Socket Library")));
    // Exactly one line must match, such as "Version: 1.2.3"; "Version: 1.2" would not.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Version: \\d+\\.\\d+\\.\\d+$"))).size(), 1) << lines.join('|').toStdString();
    // Four digits, two and two, separated by dashes.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Release date: \\d{4}-\\d\\d-\\d\\d$"))).size(), 1);
    auto* ok = about.findChild<QPushButton*>(QStringLiteral("btnOk"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isDefault());
    // Shown without exec, so the click returns at once and sets the result to Accepted.
    about.show();
    ok->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

// Each test gets a fresh scratch folder; Ini() names the settings file inside it.
class ConnectDialog : public ::testing::Test {
protected:
    std::filesystem::path Ini() const { return folder_ / "settings.ini"; }
    TScratchFolder folder_;
};

TEST_F(ConnectDialog, StartsWithTheDefaultsAndWritesHostAndPortBackButNeverTheUserOrPassword) {
    {
        // The dialog is scoped so its destructor, which is what writes the file, runs before the
        // file is read.
        TfConnect dialog(Ini());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("New connection"));
        EXPECT_EQ(dialog.edHost->text(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(dialog.edPort->text(), QStringLiteral("2222"));
        EXPECT_EQ(dialog.edPassword->echoMode(), QLineEdit::Password);
        dialog.edHost->setText(QStringLiteral("peer.example"));
        dialog.edPort->setText(QStringLiteral("4000"));
        dialog.edUsername->setText(QStringLiteral("USERNAME-TYPED"));
        dialog.edPassword->setText(QStringLiteral("PASSWORD-TYPED"));
    }
    const std::string text = FileText(Ini());
    // The exact bytes: only the [Connect] section with Host and Port and CRLF line ends; the typed
    // user name and password are absent.
    EXPECT_EQ(text, "[Connect]\r\nHost=peer.example\r\nPort=4000\r\n");
    TfConnect again(Ini());
    EXPECT_EQ(again.edHost->text(), QStringLiteral("peer.example"));
    EXPECT_EQ(again.edPort->text(), QStringLiteral("4000"));
    EXPECT_TRUE(again.edUsername->text().isEmpty());
    EXPECT_TRUE(again.edPassword->text().isEmpty());
}

TEST_F(ConnectDialog, KeepsTheOtherContentOfItsFileAndCannotBeMadeToForgeKeys) {
    // The [Other] section must survive the write, and the missing Port key must come back as its
    // default.
    WriteFileText(Ini(), "[Other]\r\nKeep=1\r\n[Connect]\r\nHost=a\r\n");
    {
        TfConnect dialog(Ini());
        EXPECT_EQ(dialog.edPort->text(), QStringLiteral("2222")) << "a missing key gives its default";
        // The value carries a line break and a section header; only the text before the first
        // break, "b", may come back, and no [Evil] section may appear.
        dialog.edHost->setText(QStringLiteral("b\r\n[Evil]\r\nX=1"));
    }
    TIniFile file;
    ASSERT_TRUE(file.Open(Ini()));
    EXPECT_EQ(file.ReadString(u"Other", u"Keep", u""), u"1");
    EXPECT_EQ(file.ReadString(u"Connect", u"Host", u""), u"b");
    EXPECT_FALSE(file.ValueExists(u"Evil", u"X"));
}

TEST_F(ConnectDialog, AFileThatCannotBeOpenedIsNeitherReadNorWritten) {
    // A folder at the file's path cannot be opened as a file: the dialog shows the defaults, and
    // the folder must still be there afterwards.
    std::filesystem::create_directory(Ini());
    {
        TfConnect dialog(Ini());
        EXPECT_EQ(dialog.edHost->text(), QStringLiteral("127.0.0.1"));
        dialog.edHost->setText(QStringLiteral("changed"));
    }
    EXPECT_TRUE(std::filesystem::is_directory(Ini()));
}

// With the catcher alive the box is only recorded; once the catcher is gone the recorder is
// cleared, so the second call shows a real modal box for WhenModal to inspect and close.
TEST(MessageBoxes, TheRecorderSeesEachBoxAndRealBoxesComeBackWithoutIt) {
    {
        TMessageCatcher catcher;
        ShowMessage(nullptr, TMessageIcon::Warning, QStringLiteral("Information"), QStringLiteral("<b>not bold</b>"), true);
        ASSERT_EQ(catcher.messages.size(), 1u);
        EXPECT_EQ(catcher.messages[0].icon, TMessageIcon::Warning);
        EXPECT_EQ(catcher.messages[0].caption, QStringLiteral("Information"));
    }
    bool shownAsPlainText = false;
    WhenModal([&](QWidget* box) {
        // QMessageBox gives its text label the object name "qt_msgbox_label".
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        // The markup must appear literally, as plain text, not be rendered.
        shownAsPlainText = label != nullptr && label->textFormat() == Qt::PlainText &&
                           label->text() == QStringLiteral("<b>not bold</b>");
        EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
        box->close();
    });
    ShowMessage(nullptr, TMessageIcon::Warning, QStringLiteral("Information"), QStringLiteral("<b>not bold</b>"), true);
    EXPECT_TRUE(shownAsPlainText);
}

}  // namespace
}  // namespace corvex::demo
