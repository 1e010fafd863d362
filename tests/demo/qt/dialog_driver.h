// Driving modal dialogs from a test: a step runs as soon as a modal box
// (other than `outer`) is active, from inside that box's own event loop.
// Schedule the step for a nested box before clicking the button that opens it.
//
// A box that never appears is a failure, reported after a generous deadline
// (never a measured duration), and every open modal box is then closed so
// the test ends instead of hanging.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>

#include "demo/qt/message_box.h"

namespace corvex::demo::testing {

inline void WhenModal(std::function<void(QWidget*)> step, QWidget* outer = nullptr) {
    auto* poll = new QTimer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QObject::connect(poll, &QTimer::timeout, [poll, step = std::move(step), outer, deadline] {
        QWidget* box = QApplication::activeModalWidget();
        if (box != nullptr && box != outer && box->isVisible()) {
            poll->deleteLater();
            poll->stop();
            step(box);
        } else if (std::chrono::steady_clock::now() > deadline) {
            poll->deleteLater();
            poll->stop();
            ADD_FAILURE() << "no modal box appeared";
            while (QWidget* open = QApplication::activeModalWidget()) open->close();
        }
    });
    poll->start(5);
}

struct TRecordedMessage {
    TMessageIcon icon;
    QString caption, text;
};

// Catches every message box while it lives.
class TMessageCatcher {
public:
    TMessageCatcher() {
        SetMessageRecorder([this](TMessageIcon icon, const QString& caption, const QString& text) {
            messages.push_back({icon, caption, text});
        });
    }
    ~TMessageCatcher() { SetMessageRecorder({}); }
    TMessageCatcher(const TMessageCatcher&) = delete;
    TMessageCatcher& operator=(const TMessageCatcher&) = delete;

    std::vector<TRecordedMessage> messages;
};

}  // namespace corvex::demo::testing
