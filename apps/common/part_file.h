// A received file on its way into the downloads folder. Its bytes go into a
// new temporary file in that folder (created exclusively, never through a
// link), which takes its final name only when it is complete: the first free
// one of "name.ext", "name (1).ext", "name (2).ext", ... An existing file is
// never replaced, and an unfinished one never shows under a final name.
//
// Ownership: the object owns the temporary file and removes it unless it was
// committed, also when it is destroyed. Thread: one caller at a time.
// Failure: false with `error` saying why; the temporary file is gone then.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace corvex::apps {

class PartFile {
public:
    PartFile() = default;
    ~PartFile() { Discard(); }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool Create(const std::string& folder, std::string& error);
    bool Write(const std::uint8_t* data, std::size_t size);
    // Closes the file and gives it the first free form of `name`; `stored`
    // is the name it got (UTF-8, without the folder).
    bool Commit(const std::string& name, std::string& stored, std::string& error);
    // Closes and removes an unfinished file; nothing when there is none.
    void Discard();

private:
    std::FILE* file_ = nullptr;
    std::string folder_;
    std::string path_;  // UTF-8 path of the temporary file
};

// The n-th alternative of a file name: "report.pdf", "report (1).pdf", ...
// (n = 0 gives the name itself).
std::string NumberedName(const std::string& name, int n);

}  // namespace corvex::apps
