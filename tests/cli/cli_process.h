// Runs the built corvex-cli as a process, as a user or a script would: the
// arguments, a file as standard input, standard output and error captured in
// files of a scratch folder. std::system is the one way to start a process
// that every platform's standard library offers; its shell (sh, or cmd.exe on
// Windows) gives the same redirections with both.
#pragma once
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace corvex::cli::testing {

// True when corvex-cli was built for Windows (and the tests run under Wine).
bool WindowsBuild();

struct CliResult {
    int status = -1;
    std::string out, err;
};

// A fresh folder under the system's temporary folder, removed with the object.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // root / name as UTF-8 text, for command-line arguments.
    std::string Path(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::filesystem::path root_;
};

// Runs corvex-cli with `arguments`; `input` is its whole standard input.
// `tag` names the capture files (tag.in, tag.out, tag.err) in the scratch.
// POSIX: with `pidFile`, the process id goes there (the shell execs the program).
CliResult RunCli(const Scratch& scratch, const std::string& tag, const std::vector<std::string>& arguments,
                 const std::string& input = {}, const std::string& pidFile = {});

// Runs corvex-cli with its standard streams on a pseudo-terminal (through the
// `script` program of util-linux), stopped after at most
// 5 seconds; `out` holds everything written to the terminal, which is what a
// test of prompts needs. Status -1 when no `script` program is available
// (Windows, or a system without it): the caller skips.
// `input`, when given, is typed in, then the end of input.
CliResult RunOnTerminal(const Scratch& scratch, const std::string& tag, const std::vector<std::string>& arguments,
                        const std::string& input = {});

// Waits until the captured output of a running listener announces its port;
// 0 after `seconds` without one.
int WaitForListeningPort(const Scratch& scratch, const std::string& tag, int seconds);

inline constexpr const char* kLimit = "60";  // seconds: a stuck peer fails the test instead of hanging it

// A listener process (--once, no input, on 127.0.0.1, downloads in
// scratch/received; --json unless `json` is false) started on a free port,
// with `arguments` added.
class ListenerProcess {
public:
    ListenerProcess(const Scratch& scratch, const std::vector<std::string>& arguments, const char* limit = kLimit,
                    bool json = true);
    ~ListenerProcess();  // waits for the process
    ListenerProcess(const ListenerProcess&) = delete;
    ListenerProcess& operator=(const ListenerProcess&) = delete;

    int port() const { return port_; }  // 0 when none was announced
    CliResult Wait();
    // Sends a signal (a number, as the kill command takes it) to the running
    // process; false where processes cannot be signalled (Windows).
    bool Signal(int number) const;

private:
    const Scratch& scratch_;
    std::future<CliResult> process_;
    int port_ = 0;
};

struct PairResult {
    CliResult listener, connector;
};

// Starts a ListenerProcess, then a connector with `input`.
PairResult RunPair(const Scratch& scratch, std::vector<std::string> listenArgs, std::vector<std::string> connectArgs,
                   const std::string& input, const char* listenerLimit = kLimit);

// `count` bytes from a fixed pseudo-random sequence (seeded), compressible
// only where `text` asks for repeated words.
std::string TestBytes(std::size_t count, std::uint32_t seed, bool text = false);

// Lines of JSON events whose "event" field is `name`.
std::vector<std::string> EventLines(const std::string& output, const std::string& name);

}  // namespace corvex::cli::testing
