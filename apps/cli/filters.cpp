// compress and decompress: stream filters over the chunked compressed format.
// Compression works chunk by chunk, so memory stays small for any input. The
// decompressor writes to a temporary file beside the output and renames it
// only when the whole input decoded; towards standard output it holds the
// result until the end, so damaged input never leaves partial output.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "cli/exit_status.h"
#include "cli/offline_commands.h"
#include "common/paths.h"
#include "platform/files.h"
#include "library/compression.h"
#include "platform/console.h"
#include "platform/random.h"

namespace corvex::cli {

using apps::PathFromUtf8;
using apps::PathToUtf8;
namespace {

namespace fs = std::filesystem;

// Both Input and Output treat an empty name or "-" as the standard stream.
bool ToStandardStream(const std::string& name) { return name.empty() || name == "-"; }

// The input: a file or standard input, read in binary.
class Input {
public:
    bool Open(const std::string& name, std::string& error) {
        if (ToStandardStream(name)) {
            stream_ = &std::cin;
            return true;
        }
        // Opened in binary so that no line-end translation alters the bytes of the frames.
        file_.open(PathFromUtf8(name), std::ios::binary);
        if (!file_) {
            error = "cannot open " + name;
            return false;
        }
        stream_ = &file_;
        return true;
    }
    // Reads up to `count` bytes; the number read. Sets `failed` on a read error.
    std::size_t Read(std::uint8_t* bytes, std::size_t count, bool& failed) {
        // A short count at the end of input is normal. Only bad() counts as failure; reaching end
        // of file sets eof and fail, but not `failed`.
        stream_->read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
        failed = stream_->bad();
        return static_cast<std::size_t>(stream_->gcount());
    }

private:
    std::ifstream file_;
    // Points either at std::cin or at file_, so file_ must live as long as reads go through it.
    std::istream* stream_ = nullptr;
};

// The output: a temporary file renamed over the target on Commit, or standard
// output (held in memory until Commit when `holdUntilCommit`).
class Output {
public:
    // Because of this destructor, every early return in RunCompress or RunDecompress removes the
    // temporary file.
    ~Output() { Discard(); }

    // Without `replace` an existing output is refused, now and at Commit.
    bool Open(const std::string& name, bool holdUntilCommit, bool replace, std::string& error) {
        // Standard output has no existence check and no temporary file; `replace` has no effect
        // here.
        if (ToStandardStream(name)) {
            toStdout_ = true;
            hold_ = holdUntilCommit;
            return true;
        }
        target_ = PathFromUtf8(name);
        replace_ = replace;
        std::error_code ignored;
        // symlink_status makes a link at the target count as existing even when it points nowhere.
        // A status error is ignored and treated as not existing.
        if (!replace && fs::exists(fs::symlink_status(target_, ignored))) {
            error = name + " exists; give --force to replace it";
            return false;
        }
        platform::Guid guid = platform::NewGuidV4();
        std::string suffix = ".part-";
        // Takes the low four bits of each of the first six GUID bytes as hex digits, giving a name
        // such as "out.bin.part-3fa0c1" beside the target.
        for (int i = 0; i < 6; ++i) suffix += "0123456789abcdef"[guid[static_cast<std::size_t>(i)] & 15];
        temporary_ = target_;
        temporary_ += PathFromUtf8(suffix);
        file_.open(temporary_, std::ios::binary | std::ios::trunc);
        if (!file_) {
            error = "cannot create " + name;
            // An empty temporary_ tells Discard there is nothing to remove.
            temporary_.clear();
            return false;
        }
        return true;
    }

    void Write(const std::uint8_t* bytes, std::size_t count) {
        const char* text = reinterpret_cast<const char*>(bytes);
        // Held standard output grows in memory. Unheld standard output goes out immediately, and
        // file output goes to the temporary file.
        if (toStdout_ && hold_) held_.append(text, count);
        else if (toStdout_) std::cout.write(text, static_cast<std::streamsize>(count));
        else file_.write(text, static_cast<std::streamsize>(count));
    }

    bool Commit(std::string& error) {
        if (toStdout_) {
            // When output is not held, held_ is empty, and only the flush and the stream check
            // matter.
            std::cout.write(held_.data(), static_cast<std::streamsize>(held_.size()));
            std::cout.flush();
            if (!std::cout) error = "cannot write to standard output";
            return static_cast<bool>(std::cout);
        }
        // Closing flushes the file. A failure from any earlier write or from the flush leaves the
        // stream failed, and that is caught here before any rename.
        file_.close();
        if (!file_) {
            error = "cannot write " + PathToUtf8(target_);
            return false;
        }
        if (!replace_) {
            bool taken = false;
            // A rename that refuses an existing name catches a file that appeared after Open.
            // `taken` separates that case from other rename errors.
            if (!platform::RenameToNewName(PathToUtf8(temporary_), PathToUtf8(target_), taken, error)) {
                error = PathToUtf8(target_) + (taken ? " appeared meanwhile; give --force to replace it" : ": " + error);
                return false;
            }
            temporary_.clear();
            return true;
        }
        std::error_code failure;
        fs::rename(temporary_, target_, failure);
        if (failure) {  // some systems refuse to rename over an existing file
            // Between this remove and the second rename, the target name is briefly absent.
            fs::remove(target_, failure);
            fs::rename(temporary_, target_, failure);
        }
        if (failure) {
            error = "cannot create " + PathToUtf8(target_) + ": " + failure.message();
            return false;
        }
        temporary_.clear();
        return true;
    }

    // Leaves nothing behind: the temporary file goes, held bytes are dropped.
    void Discard() {
        // Held bytes are dropped first, so a held standard output also ends with nothing written.
        held_.clear();
        if (temporary_.empty()) return;
        // The file is closed before removal, since some systems will not remove a file that is
        // still open.
        file_.close();
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        temporary_.clear();
    }

private:
    bool toStdout_ = false;
    bool hold_ = false;
    bool replace_ = false;
    std::string held_;
    fs::path target_, temporary_;
    std::ofstream file_;
};

// Returning the status lets callers report and exit in one statement: return Fail(...).
int Fail(int status, const std::string& message) {
    std::cerr << "corvex-cli: " << message << "\n";
    return status;
}

}  // namespace

int RunCompress(const Options& options) {
    // Binary standard streams keep piped input and output from having line ends translated.
    platform::UseBinaryStandardStreams();
    Input input;
    Output output;
    std::string error;
    if (!input.Open(options.input, error)) return Fail(kExitNoInput, error);
    // Compression does not hold its output, so towards standard output each frame is written as
    // soon as it is made.
    if (!output.Open(options.output, false, options.force, error)) return Fail(kExitCannotCreate, error);
    auto codec = std::make_unique<TQVDefObj>();
    auto frame = std::make_unique<TQVDefObj::TFrameBuffer>();
    for (;;) {
        bool failed = false;
        // Each read fills at most one chunk. At the end of input a short read is followed by a
        // read that returns 0, which ends the loop.
        std::int32_t size =
            static_cast<std::int32_t>(input.Read(frame->data(), compress::kMaxChunkBytes, failed));
        if (failed) return Fail(kExitNoInput, "cannot read the input");
        if (size == 0) break;
        codec->CompressChunk(*frame, size, 1);
        // Two-byte length, low byte first; for example, 300 is written as 0x2C, 0x01.
        // RunDecompress reads it back the same way.
        const std::uint8_t length[compress::kFrameLengthBytes] = {static_cast<std::uint8_t>(size),
                                                                  static_cast<std::uint8_t>(size >> 8)};
        output.Write(length, sizeof length);
        output.Write(frame->data(), static_cast<std::size_t>(size));
    }
    if (!output.Commit(error)) return Fail(kExitIoError, error);
    return kExitOk;
}

int RunDecompress(const Options& options) {
    platform::UseBinaryStandardStreams();
    Input input;
    Output output;
    std::string error;
    if (!input.Open(options.input, error)) return Fail(kExitNoInput, error);
    // Holding standard output until Commit means damaged input never leaves partial output on the
    // stream.
    if (!output.Open(options.output, true, options.force, error)) return Fail(kExitCannotCreate, error);
    auto codec = std::make_unique<TQVDefObj>();
    auto frame = std::make_unique<TQVDefObj::TFrameBuffer>();
    // `offset` counts the input bytes consumed so far, and `index` counts frames from 1; both
    // appear only in damage messages.
    std::uint64_t offset = 0;
    for (std::uint64_t index = 1;; ++index) {
        std::uint8_t length[compress::kFrameLengthBytes];
        bool failed = false;
        const std::size_t got = input.Read(length, sizeof length, failed);
        if (failed) return Fail(kExitNoInput, "cannot read the input");
        // Zero bytes where a length would start is the normal end, so an empty input decompresses
        // to an empty output.
        if (got == 0) break;
        // Drops whatever was written or held before reporting, so damaged input leaves neither a
        // temporary file nor held bytes.
        const auto damaged = [&](const std::string& why) {
            output.Discard();
            return Fail(kExitDamagedInput, "damaged compressed input: frame " + std::to_string(index) +
                                               " at byte " + std::to_string(offset) + " " + why +
                                               "; no output written");
        };
        if (got < sizeof length) return damaged("is cut off in its length field");
        std::int32_t frameLength = length[0] | length[1] << 8;
        // Lengths outside the format's bounds are rejected before any read, so a bad length can
        // never read past the frame buffer.
        if (frameLength < compress::kMinFrameBytes || frameLength > compress::kMaxFrameBytes)
            return damaged("has an impossible length of " + std::to_string(frameLength) + " bytes");
        const std::size_t body = input.Read(frame->data(), static_cast<std::size_t>(frameLength), failed);
        if (failed) return Fail(kExitNoInput, "cannot read the input");
        if (body < static_cast<std::size_t>(frameLength)) return damaged("is cut off");
        if (codec->DecompressChunk(*frame, frameLength) != compress::kChunkOk) return damaged("does not decode");
        output.Write(frame->data(), static_cast<std::size_t>(frameLength));
        // `offset` advances only after a frame decodes, so a message names the byte where the
        // failing frame starts; for example, "frame 3 at byte 1210".
        offset += sizeof length + body;
    }
    if (!output.Commit(error)) return Fail(kExitIoError, error);
    return kExitOk;
}

}  // namespace corvex::cli
