// Standard input read line by line on a thread of its own, handed to the
// facade's thread through its message queue, so the program waits in one
// place (the message loop) on every platform.
//
// Thread: Start and Take on the owning thread; the reader thread only reads
// and posts. The reader cannot be interrupted inside a blocking read, so it is
// detached: Stop makes it drop anything it reads later, and the process may
// end while it still waits for input.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/message_queue.h"

namespace corvex::cli {

class InputReader {
public:
    // `arrived` runs on the owning thread whenever lines or the end of input
    // are waiting.
    explicit InputReader(std::function<void()> arrived);
    ~InputReader();
    InputReader(const InputReader&) = delete;
    InputReader& operator=(const InputReader&) = delete;

    void Start();
    // Moves the lines read so far into `lines` (UTF-8, without line ends);
    // true once the input has ended and every line was taken.
    bool Take(std::deque<std::string>& lines);

private:
    struct Shared {
        std::mutex lock;
        std::deque<std::string> lines;
        bool ended = false;
        bool stopped = false;
        bool posted = false;  // one wake-up message while lines wait
        platform::MessageWindow* window = nullptr;
    };
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<platform::MessageWindow> window_;
};

}  // namespace corvex::cli
