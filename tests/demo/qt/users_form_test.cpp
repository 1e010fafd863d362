// The users dialog, driven through its buttons and the input box.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "../core/scratch_folder.h"
#include "demo/qt/input_box2.h"
#include "demo/qt/users_form.h"
#include "dialog_driver.h"

namespace corvex::demo {
namespace {

using testing::FileText;
using testing::TMessageCatcher;
using testing::TScratchFolder;
using testing::WhenModal;

class UsersDialog : public ::testing::Test {
protected:
    // The files DemoFilesFor names and the protector are made only after the scratch folder has
    // become home.
    void SetUp() override {
        folder_.BecomeHome();
        files_ = DemoFilesFor("corvexdemo");
        protector_ = MakeUserProtector();
    }

    // Runs `steps` inside the shown dialog, then closes it with Ok or Cancel.
    void WhileShown(TfUsers& dialog, const std::function<void()>& steps, bool ok) {
        // The callback is registered before exec(), so it runs while the dialog is shown. Its
        // closing click is what makes exec() return.
        WhenModal([&](QWidget*) {
            steps();
            (ok ? dialog.btnOk : dialog.btnCancel)->click();
        });
        dialog.exec();
    }

    // Clicks `button` of the users dialog and answers the input box it opens.
    static void AnswerInputBox(QPushButton* button, const QString& name, const QString& password, bool ok = true) {
        // The active modal widget at this moment is the users dialog itself, passed along as the
        // second argument.
        WhenModal(
            [=](QWidget* box) {
                auto* input = qobject_cast<TfrmInpBox2*>(box);
                ASSERT_NE(input, nullptr);
                EXPECT_EQ(input->windowTitle(), QStringLiteral("New user"));
                input->Edit1->setText(name);
                input->Edit2->setText(password);
                (ok ? input->btnOk : input->btnCancel)->click();
                // A box still visible after Ok means the entry was refused and a message shown;
                // Cancel closes it so that button->click() can return.
                if (input->isVisible()) input->btnCancel->click();  // refused: leave it
            },
            QApplication::activeModalWidget());
        // Must come after WhenModal, so the handler is already in place when the input box opens.
        button->click();
    }

    static QStringList Names(const TfUsers& dialog) {
        QStringList names;
        // Column 0 holds the user name; column 1 holds the masked password.
        for (int i = 0; i < dialog.lvUsers->topLevelItemCount(); ++i) names << dialog.lvUsers->topLevelItem(i)->text(0);
        return names;
    }

    static void Select(TfUsers& dialog, int row) { dialog.lvUsers->setCurrentItem(dialog.lvUsers->topLevelItem(row)); }

    TScratchFolder folder_;
    TDemoFiles files_;
    std::unique_ptr<TProtector> protector_;
};

TEST_F(UsersDialog, AnAddedUserIsSavedAtOnceWithTheRequestNameTrimmedAndInAnyCase) {
    TfUsers dialog(files_, *protector_);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Users"));
    EXPECT_EQ(dialog.lvUsers->headerItem()->text(0), QStringLiteral("Username"));
    EXPECT_EQ(dialog.lvUsers->headerItem()->text(1), QStringLiteral("Password"));
    WhileShown(dialog, [&] {
        AnswerInputBox(dialog.btnAdd, QStringLiteral("alice"), QStringLiteral("ALICE-PASSWORD"));
        ASSERT_EQ(Names(dialog), QStringList{QStringLiteral("alice")});
        // Column 1 shows a fixed mask, never the password.
        EXPECT_EQ(dialog.lvUsers->topLevelItem(0)->text(1), QStringLiteral("********")) << "masked";
    }, false);  // Cancel: the add was saved already

    // A fresh dialog reads the file, so this proves the add reached disk despite Cancel.
    TfUsers reopened(files_, *protector_);  // a fresh dialog reads the file
    // Lookup trims and ignores case: "  ALICE " finds the entry saved as "alice".
    EXPECT_EQ(reopened.GetPassword(u"  ALICE "), u"ALICE-PASSWORD");
    EXPECT_EQ(reopened.GetPassword(u"bob"), u"");
    // The stored file must not contain the password text.
    EXPECT_EQ(FileText(files_.users).find("ALICE-PASSWORD"), std::string::npos) << "never in the clear";
}

TEST_F(UsersDialog, TwoUsersOfTheSameNameGiveTheFirstPassword) {
    TfUsers dialog(files_, *protector_);
    WhileShown(dialog, [&] {
        AnswerInputBox(dialog.btnAdd, QStringLiteral("carol"), QStringLiteral("first"));
        // The name differs only in case, so it counts as the same user.
        AnswerInputBox(dialog.btnAdd, QStringLiteral("CAROL"), QStringLiteral("second"));
    }, true);
    EXPECT_EQ(dialog.GetPassword(u"Carol"), u"first");
}

TEST_F(UsersDialog, ABlankNameOrPasswordIsRefusedAndNothingIsAdded) {
    TfUsers dialog(files_, *protector_);
    TMessageCatcher catcher;
    WhileShown(dialog, [&] {
        // A name of spaces counts as empty, as does a password of spaces below.
        AnswerInputBox(dialog.btnAdd, QStringLiteral("   "), QStringLiteral("pw"));
        AnswerInputBox(dialog.btnAdd, QStringLiteral("dave"), QStringLiteral("  "));
        EXPECT_TRUE(Names(dialog).isEmpty());
    }, true);
    // One message per refusal, so there are exactly two.
    ASSERT_EQ(catcher.messages.size(), 2u);
    for (const auto& message : catcher.messages) EXPECT_EQ(message.text, QStringLiteral("There is an empty field"));
    EXPECT_EQ(dialog.GetPassword(u"dave"), u"");
}

TEST_F(UsersDialog, ANameTheFileCannotHoldIsRefusedWithAReason) {
    TfUsers dialog(files_, *protector_);
    TMessageCatcher catcher;
    WhileShown(dialog, [&] {
        AnswerInputBox(dialog.btnAdd, QStringLiteral("root=x"), QStringLiteral("pw"));
        EXPECT_TRUE(Names(dialog).isEmpty());
    }, true);
    ASSERT_EQ(catcher.messages.size(), 1u);
    // The reason names the character the file cannot hold, quoted.
    EXPECT_NE(catcher.messages[0].text.indexOf(QStringLiteral("\"=\"")), -1);
}

TEST_F(UsersDialog, RemoveThenCancelBringsTheUserBackAndRemoveThenOkDoesNot) {
    TfUsers dialog(files_, *protector_);
    WhileShown(dialog, [&] { AnswerInputBox(dialog.btnAdd, QStringLiteral("erin"), QStringLiteral("pw")); }, true);

    WhileShown(dialog, [&] {
        // Remove and Edit are enabled only while a row is selected.
        EXPECT_FALSE(dialog.btnRemove->isEnabled()) << "nothing selected";
        EXPECT_FALSE(dialog.btnEdit->isEnabled());
        Select(dialog, 0);
        EXPECT_TRUE(dialog.btnRemove->isEnabled());
        EXPECT_TRUE(dialog.btnEdit->isEnabled());
        // Remove takes the row out of the list only; the file changes at the next save, which Ok
        // performs.
        dialog.btnRemove->click();
        EXPECT_TRUE(Names(dialog).isEmpty());
        EXPECT_FALSE(dialog.btnRemove->isEnabled());
    }, false);
    EXPECT_EQ(dialog.GetPassword(u"erin"), u"pw") << "a removal reaches the file only at the next save";

    WhileShown(dialog, [&] {
        // Reshowing the same dialog rebuilds its list from saved data, so the cancelled removal is
        // undone.
        EXPECT_EQ(Names(dialog), QStringList{QStringLiteral("erin")}) << "back after Cancel";
        Select(dialog, 0);
        dialog.btnRemove->click();
    }, true);
    EXPECT_EQ(dialog.GetPassword(u"erin"), u"");
    // A fresh dialog confirms the removal reached the file.
    EXPECT_EQ(TfUsers(files_, *protector_).GetPassword(u"erin"), u"");
}

TEST_F(UsersDialog, AnEditIsSavedAtOnceSoCancelKeepsIt) {
    TfUsers dialog(files_, *protector_);
    WhileShown(dialog, [&] { AnswerInputBox(dialog.btnAdd, QStringLiteral("frank"), QStringLiteral("old")); }, true);
    WhileShown(dialog, [&] {
        Select(dialog, 0);
        // Edit reuses the input box titled "New user"; the new password is saved as soon as it is
        // accepted.
        AnswerInputBox(dialog.btnEdit, QStringLiteral("frank"), QStringLiteral("new"));
    }, false);
    EXPECT_EQ(dialog.GetPassword(u"frank"), u"new");
    EXPECT_EQ(TfUsers(files_, *protector_).GetPassword(u"frank"), u"new");

    WhileShown(dialog, [&] {
        Select(dialog, 0);
        // The fourth argument cancels the input box instead of accepting it.
        AnswerInputBox(dialog.btnEdit, QStringLiteral("frank"), QStringLiteral("cancelled"), false);
    }, true);
    EXPECT_EQ(dialog.GetPassword(u"frank"), u"new") << "a cancelled edit changes nothing";
}

}  // namespace
}  // namespace corvex::demo
