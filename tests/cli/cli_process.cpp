/*
 * Starts the built corvex-cli through std::system and captures what it does as files in a Scratch
 * folder. Each run writes its standard input to tag.in, redirects output and error into tag.out
 * and tag.err, and reads them back once the command returns. Scratch is a randomly named temporary
 * folder that is deleted along with its object. ListenerProcess runs a listener on a background
 * thread with port 0 and polls that thread's capture file until the chosen port is printed; only
 * then can RunPair start a connector against it. A ListenerProcess holds a reference to its
 * Scratch, so the Scratch must outlive it.
 */
#include "cli_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "platform/random.h"

namespace corvex::cli::testing {
namespace {

namespace fs = std::filesystem;


// Under Wine, the build folder's POSIX path is reached through drive Z:.
std::string ProgramPath() {
    // For example, "/build/corvex-cli.exe" becomes "Z:\build\corvex-cli.exe". Paths that are empty
    // or do not start with '/' are left as they are.
    std::string path = CORVEX_CLI_PATH;
    if (WindowsBuild() && !path.empty() && path.front() == '/') {
        for (char& c : path)
            if (c == '/') c = '\\';
        path = "Z:" + path;
    }
    return path;
}

// Quotes are added without escaping, which keeps a path with spaces as one argument in both sh and
// cmd.exe.
std::string Quote(const std::string& argument) { return "\"" + argument + "\""; }

// std::system gives a wait status on POSIX (exit code in bits 8 to 15, low
// bits zero) and the exit code itself on Windows. Our statuses are below 256.
int ExitCode(int raw) {
    // POSIX exit status 2 arrives as 512 (0x200): its low byte is 0, so shifting right by 8 gives
    // 2. A Windows 2 stays 2. A POSIX death by signal leaves nonzero low bits and is returned as
    // the raw value.
    if (raw > 255 && (raw & 0xFF) == 0) return raw >> 8;
    return raw;
}

// Reads the whole file as binary; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// The tests are built for the same system as corvex-cli; its file name tells
// which one that is.
bool WindowsBuild() { return std::string_view(CORVEX_CLI_PATH).ends_with(".exe"); }

Scratch::Scratch() {
    const platform::Guid guid = platform::NewGuidV4();
    std::string name = "corvex-cli-test-";
    // Takes the low four bits of the first eight GUID bytes, giving eight hex digits, so separate
    // runs get separate folders.
    for (int i = 0; i < 8; ++i) name += "0123456789abcdef"[guid[static_cast<std::size_t>(i)] & 15];
    root_ = fs::temp_directory_path() / name;
    fs::create_directories(root_);
}

Scratch::~Scratch() {
    std::error_code ignored;
    // Uses the error_code overload so the destructor never throws; a folder that cannot be removed
    // is left behind.
    fs::remove_all(root_, ignored);
}

std::string Scratch::Path(const std::string& name) const {
    // Building the path from a u8string makes `name` count as UTF-8, and u8string() returns UTF-8
    // on every platform, which keeps non-ASCII names intact in the command line.
    const std::u8string text = (root_ / fs::path(std::u8string(name.begin(), name.end()))).u8string();
    return std::string(text.begin(), text.end());
}

void Scratch::Write(const std::string& name, const std::string& bytes) const {
    const fs::path path = root_ / name;
    // Creates parent folders first, so names such as "received/report.txt" can be written into a
    // fresh scratch.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Scratch::Read(const std::string& name) const { return ReadFile(root_ / name); }

bool Scratch::Exists(const std::string& name) const { return fs::exists(root_ / name); }

CliResult RunCli(const Scratch& scratch, const std::string& tag, const std::vector<std::string>& arguments,
                 const std::string& input, const std::string& pidFile) {
    scratch.Write(tag + ".in", input);
    // With pidFile on POSIX, the shell writes its own id ($$) and then execs the program, which
    // keeps that id; the file therefore names corvex-cli itself, and ListenerProcess::Signal
    // relies on this.
    std::string command = Quote(ProgramPath());
    for (const auto& argument : arguments) command += " " + Quote(argument);
    command += " < " + Quote(scratch.Path(tag + ".in")) + " > " + Quote(scratch.Path(tag + ".out")) + " 2> " +
               Quote(scratch.Path(tag + ".err"));
    // cmd.exe drops the first and the last quote of a line that starts with one.
    if (WindowsBuild()) command = "\"" + command + "\"";
    else if (!pidFile.empty()) command = "echo $$ > " + Quote(pidFile) + "; exec " + command;
    CliResult result;
    // std::system blocks until the command ends, which is why the capture files are complete when
    // they are read here.
    result.status = ExitCode(std::system(command.c_str()));
    result.out = scratch.Read(tag + ".out");
    result.err = scratch.Read(tag + ".err");
    return result;
}

CliResult RunOnTerminal(const Scratch& scratch, const std::string& tag, const std::vector<std::string>& arguments,
                        const std::string& input) {
    CliResult result;
    // Returns status -1 with empty output when the `script` program is unavailable; the header
    // tells callers to skip in that case.
    if (WindowsBuild() || std::system("command -v script >/dev/null 2>&1") != 0) return result;
    // Secrets from the environment would keep the program from asking.
    std::string inner = "env -u CORVEX_PASSWORD -u CORVEX_SOCKS_PASSWORD -u CORVEX_SECRET " + Quote(ProgramPath());
    for (const auto& argument : arguments) inner += " " + Quote(argument);
    std::string escaped;
    // The whole command goes inside single quotes, so each ' becomes '\'' (close the quote, add an
    // escaped quote, reopen). For example, it's becomes it'\''s.
    for (const char c : inner) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // The pseudo-terminal never reports the end of input to a program that
    // reads with echo off, so `timeout` bounds a prompt that waits forever.
    scratch.Write(tag + ".in", input);
    // script -q suppresses its own messages, -e passes on the child's exit code, -c runs the
    // command, and /dev/null discards the typescript. The output captured here is therefore what
    // the terminal showed.
    const std::string command = "timeout -s KILL 5 script -qec '" + escaped + "' /dev/null < " +
                                Quote(scratch.Path(tag + ".in")) + " > " +
                                Quote(scratch.Path(tag + ".out")) + " 2> " + Quote(scratch.Path(tag + ".err"));
    result.status = ExitCode(std::system(command.c_str()));
    result.out = scratch.Read(tag + ".out");
    result.err = scratch.Read(tag + ".err");
    return result;
}

int WaitForListeningPort(const Scratch& scratch, const std::string& tag, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Polls every 20 ms. The JSON form is read 7 characters past "port": (the length of
    // "\"port\":"), and atoi stops at the comma, so "port":40123, gives 40123.
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = scratch.Exists(tag + ".out") ? scratch.Read(tag + ".out") : std::string();
        const auto lines = EventLines(out, "listening");
        if (!lines.empty()) {
            const auto at = lines.front().find("\"port\":");
            if (at != std::string::npos) return std::atoi(lines.front().c_str() + at + 7);
        }
        // The plain-text form is parsed only once its line ends with a newline, so a number that
        // is still being written is never read; "Listening on port " is 18 characters long.
        if (const auto at = out.find("Listening on port "); at != std::string::npos && out.find('\n', at) != std::string::npos)
            return std::atoi(out.c_str() + at + 18);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

ListenerProcess::ListenerProcess(const Scratch& scratch, const std::vector<std::string>& arguments,
                                 const char* limit, bool json)
    : scratch_(scratch) {
    // With --port 0 the system picks the port, which is why it is read back from the output.
    // `limit` sets both the connect and the idle timeout.
    std::vector<std::string> listen = {"listen", "--port", "0", "--once", json ? "--json" : "--hold", "--no-input",
                                       "--connect-timeout", limit, "--idle-timeout", limit, "--bind", "127.0.0.1",
                                       "--downloads", scratch.Path("received")};
    listen.insert(listen.end(), arguments.begin(), arguments.end());
    // `listen` is captured by copy because the thread keeps running after the constructor's local
    // vector is gone.
    process_ = std::async(std::launch::async, [&scratch, listen] {
        return RunCli(scratch, "listener", listen, {}, scratch.Path("listener.pid"));
    });
    port_ = WaitForListeningPort(scratch, "listener", 30);
}

ListenerProcess::~ListenerProcess() {
    // Waiting here keeps the thread from outliving the Scratch. After Wait() the future is no
    // longer valid, and nothing is waited for.
    if (process_.valid()) process_.wait();
}

// Call at most once: get() leaves the future invalid.
CliResult ListenerProcess::Wait() { return process_.get(); }

bool ListenerProcess::Signal(int number) const {
    if (WindowsBuild() || !scratch_.Exists("listener.pid")) return false;
    // Reads the process id that RunCli's shell wrote; the result is true only when kill exits with
    // 0.
    const std::string command = "kill -" + std::to_string(number) + " $(cat " + Quote(scratch_.Path("listener.pid")) + ")";
    return std::system(command.c_str()) == 0;
}

PairResult RunPair(const Scratch& scratch, std::vector<std::string> listenArgs, std::vector<std::string> connectArgs,
                   const std::string& input, const char* listenerLimit) {
    ListenerProcess listener(scratch, listenArgs, listenerLimit);
    PairResult result;
    // When no port was announced, no connector is started. The listener is still waited for, so
    // its output reaches the result and its thread has ended.
    if (listener.port() == 0) {
        ADD_FAILURE() << "the listener announced no port";
        result.listener = listener.Wait();
        return result;
    }
    std::vector<std::string> connect = {"connect",       "127.0.0.1", std::to_string(listener.port()), "--json",
                                        "--idle-timeout", kLimit,      "--connect-timeout",             kLimit};
    connect.insert(connect.end(), connectArgs.begin(), connectArgs.end());
    result.connector = RunCli(scratch, "connector", connect, input);
    result.listener = listener.Wait();
    return result;
}

std::string TestBytes(std::size_t count, std::uint32_t seed, bool text) {
    // The same seed always gives the same bytes. Text mode appends whole words picked by random()
    // % 5, and binary mode appends the low byte of each 32-bit draw.
    std::mt19937 random(seed);
    static constexpr std::string_view kWords[] = {"corvex ", "session ", "packet ", "okay ", "piece\n"};
    std::string bytes;
    bytes.reserve(count + 16);
    while (bytes.size() < count) {
        if (text) bytes += kWords[random() % 5];
        else bytes += static_cast<char>(random());
    }
    // Cuts the overshoot from the last word, so the length is exactly `count`; for example, count
    // 10 in text mode may end in the middle of a word.
    bytes.resize(count);
    return bytes;
}

std::vector<std::string> EventLines(const std::string& output, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    std::string line;
    // Matching includes the closing quote, so name "file" does not match a "file-done" line. The
    // event must be the first key, written without spaces.
    const std::string wanted = "{\"event\":\"" + name + "\"";
    while (std::getline(in, line))
        if (line.starts_with(wanted)) lines.push_back(line);
    return lines;
}

}  // namespace corvex::cli::testing
