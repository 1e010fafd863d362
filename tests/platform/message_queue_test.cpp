/*
 * Checks that handlers of a MessageWindow receive posted messages on the thread that dispatches,
 * whichever thread posted them. DispatchPending, ProcessMessages and Run drain the queue, and
 * MessagesPending and the POSIX descriptor report messages that are waiting. Handlers may dispatch
 * nested, and destroying a window discards what it had queued. On POSIX a forked child must get
 * wake-ups only for its own messages.
 */
#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/clock.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace corvex::platform {
namespace {

// Dispatches until `done` holds or about two seconds pass.
template <typename Done>
bool PumpUntil(Done done) {
    // Unsigned subtraction of TickCount values keeps the two-second limit correct even if the
    // counter wraps between readings.
    for (std::uint32_t start = TickCount(); TickCount() - start < 2000;) {
        DispatchPending();
        if (done()) return true;
        Sleep(1);
    }
    return false;
}

// All 1000 posts finish before any dispatch. The test checks that they are kept in posting order
// and that the handler runs on the dispatching thread, not the poster's.
TEST(MessageQueue, PostsFromAnotherThreadArriveInOrderOnTheOwner) {
    std::vector<std::uintptr_t> received;
    std::thread::id handler_thread;
    MessageWindow window([&](std::uint32_t message, std::uintptr_t first, std::intptr_t second) {
        EXPECT_EQ(message, 1025u);
        EXPECT_EQ(second, -static_cast<std::intptr_t>(first));
        handler_thread = std::this_thread::get_id();
        received.push_back(first);
    });
    std::thread poster([&] {
        for (std::uintptr_t i = 0; i < 1000; ++i)
            ASSERT_TRUE(window.Post(1025, i, -static_cast<std::intptr_t>(i)));
    });
    poster.join();
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1000; }));
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
    for (std::uintptr_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i], i);
}

// ProcessMessages inside the handler for 1025 dispatches what is queued at that moment. That is
// 1027, posted earlier, then 1026, posted from inside the handler; only then does the outer
// handler go on and push -1.
TEST(MessageQueue, NestedDispatchFromInsideAHandler) {
    std::vector<int> order;
    MessageWindow* self = nullptr;
    MessageWindow window([&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
        order.push_back(static_cast<int>(message));
        if (message == 1025) {
            self->Post(1026);
            ProcessMessages();  // a long computation letting the queue run
            order.push_back(-1);
        }
    });
    // self is set before the first post so the handler can post to its own window.
    self = &window;
    window.Post(1025);
    window.Post(1027);
    DispatchPending();
    EXPECT_EQ(order, (std::vector<int>{1025, 1027, 1026, -1}));
}

// The window is destroyed while 1025 is still queued, so the later dispatch must find nothing to
// call.
TEST(MessageQueue, DestroyedWindowDropsQueuedMessages) {
    int calls = 0;
    {
        MessageWindow window([&](std::uint32_t, std::uintptr_t, std::intptr_t) { ++calls; });
        window.Post(1025);
    }
    DispatchPending();
    EXPECT_EQ(calls, 0);
}

TEST(MessageQueue, RunReturnsAfterQuitRun) {
    int calls = 0;
    MessageWindow window([&](std::uint32_t message, std::uintptr_t, std::intptr_t) {
        ++calls;
        if (message == 1026) QuitRun();
    });
    // The short sleep lets the main thread enter Run before the posts. Run returns only when the
    // handler for 1026 calls QuitRun, after both calls.
    std::thread poster([&] {
        Sleep(20);
        window.Post(1025);
        window.Post(1026);
    });
    platform::Run();
    poster.join();
    EXPECT_EQ(calls, 2);
}

TEST(MessageQueue, PendingFollowsPostsAndDispatch) {
    MessageWindow window([](std::uint32_t, std::uintptr_t, std::intptr_t) {});
    DispatchPending();
    EXPECT_FALSE(MessagesPending());
    window.Post(1025);
    EXPECT_TRUE(MessagesPending());
    DispatchPending();
    EXPECT_FALSE(MessagesPending());
}

#ifndef _WIN32
bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

// The descriptor reads as readable while any message waits and not after dispatch. After two
// posts, one dispatch is still enough to clear it.
TEST(MessageQueue, DescriptorIsReadableExactlyWhileMessagesWait) {
    MessageWindow window([](std::uint32_t, std::uintptr_t, std::intptr_t) {});
    int fd = MessageQueueFd();
    ASSERT_GE(fd, 0);
    DispatchPending();
    EXPECT_FALSE(Readable(fd));
    EXPECT_FALSE(MessagesPending());
    window.Post(1025);
    window.Post(1025);
    EXPECT_TRUE(Readable(fd));
    EXPECT_TRUE(MessagesPending());
    DispatchPending();
    EXPECT_FALSE(Readable(fd));
    EXPECT_FALSE(MessagesPending());
}

// A child of fork() that uses the library must not share its wake-ups with
// the parent: taking each other's would leave one of them waiting.
TEST(MessageQueue, AForkedChildWakesOnlyForItsOwnMessages) {
    // Drains anything earlier tests left so that both processes start with an empty queue.
    MessageWindow window([](std::uint32_t, std::uintptr_t, std::intptr_t) {});
    DispatchPending();
    int go[2], verdict[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(verdict), 0);
    const pid_t child = fork();
    if (child == 0) {
        char byte = 0;
        // Blocks until the parent has posted 1025, so the child checks its wake-ups with the
        // parent's message already queued.
        if (read(go[0], &byte, 1) != 1) _exit(2);
        MessageWindow own([](std::uint32_t, std::uintptr_t, std::intptr_t) {});
        // The parent has posted by now; nothing waits here.
        char ok = !Readable(MessageQueueFd()) && !MessagesPending();
        own.Post(7);
        ok = ok && Readable(MessageQueueFd());
        DispatchPending();
        // The child reports through the pipe and exits with _exit, which skips the test
        // framework's teardown in the forked copy.
        _exit(write(verdict[1], &ok, 1) == 1 ? 0 : 2);
    }
    ASSERT_GT(child, 0);
    window.Post(1025);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    char ok = 0;
    ASSERT_EQ(read(verdict[0], &ok, 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(ok) << "the child woke for the parent's message";
    // The parent's descriptor must still be readable, which shows that the child did not consume
    // the parent's wake-up.
    EXPECT_TRUE(Readable(MessageQueueFd())) << "the child took the parent's wake-up";
    DispatchPending();
    for (int fd : {go[0], go[1], verdict[0], verdict[1]}) close(fd);
}
#endif

}  // namespace
}  // namespace corvex::platform
