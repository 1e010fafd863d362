// An INI file held in memory: sections of key=value lines, names matched
// without regard to letter case, as the demonstration program's ".conf" and
// "settings.ini" files are read and written on every platform. The file is
// UTF-8 text; lines may end with CR LF or LF, and CR LF is written. Lines that
// are neither a "[section]" nor hold a "=" are kept out of the model (and so
// dropped at the next save); a key's value is everything after its first "=".
//
// Ownership: the object owns its copy of the file; nothing reaches the disk
// before Save. Thread: one caller at a time. Failure: Open and Save answer
// false (Open then leaves the object empty); reads of missing keys or of
// values that are no number give the default.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvex::demo {

class TIniFile {
public:
    // Reads the file at `path`. A file that does not exist yet opens empty
    // and succeeds (it is created at Save); one that exists and cannot be
    // read, is no regular file, or is larger than 1 MiB fails.
    bool Open(const std::filesystem::path& path);

    std::u16string ReadString(std::u16string_view section, std::u16string_view key,
                              std::u16string_view fallback) const;
    // True when the section holds the key (even with an empty value).
    bool ValueExists(std::u16string_view section, std::u16string_view key) const;
    // Decimal with an optional sign; anything else (or a value beyond 32 bits) gives `fallback`.
    int ReadInteger(std::u16string_view section, std::u16string_view key, int fallback) const;
    // "1"/"0" as written; any other number is true, a non-number gives `fallback`.
    bool ReadBool(std::u16string_view section, std::u16string_view key, bool fallback) const;

    // Values with a line break cannot be stored in one line: they are cut at
    // the first CR or LF.
    void WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value);
    void WriteInteger(std::u16string_view section, std::u16string_view key, int value);
    void WriteBool(std::u16string_view section, std::u16string_view key, bool value);

    // Writes the whole file to the path given to Open: a temporary file in the
    // same folder (created with the folder when missing, readable by the user
    // only) renamed over the old one, so a failed save leaves the old file.
    bool Save();

    // The largest file Open reads: the program's files are a few lines, and a
    // bigger one is not ours (or is an attempt to make the program crawl).
    static constexpr std::uintmax_t kMaxFileSize = 1024 * 1024;

private:
    struct Entry {
        std::u16string key, value;
    };
    struct Section {
        std::u16string name;
        std::vector<Entry> entries;
    };
    std::filesystem::path path_;
    std::vector<Section> sections_;
};

// The whole-file reading and writing the demonstration program's text files
// share (the INI files and the user file).
//
// Reads the file at `path` into `bytes`: false when it cannot be read, is no
// regular file or is larger than `limit`. `missing` is set when nothing exists
// at `path`.
bool ReadSmallFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& bytes, bool& missing);
// Writes `bytes` as the whole file at `path`: a new temporary file in the same
// folder (the folder created when missing), readable and writable by the user
// only from its creation on, flushed to disk and renamed over the old file, so
// a failed save leaves the old file as it was. Platform files implement it.
bool SavePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// The lines of a UTF-8 text: a leading byte order mark is skipped, lines end
// with LF or CR LF, a last line without an ending counts, malformed UTF-8
// becomes U+FFFD.
std::vector<std::u16string> TextFileLines(std::string_view bytes);
// The lines as UTF-8, each ending with CR LF.
std::string TextFileBytes(const std::vector<std::u16string>& lines);

}  // namespace corvex::demo
