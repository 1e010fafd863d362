// Compression and decompression speed of TQVDefObj beside zlib and libdeflate,
// on the same 32 KiB chunks of a mixed corpus (text, source code, a binary,
// random and repetitive data), measured alternately in one run, chunk by
// chunk, in thread CPU time. Decompression
// peers decode the very same bit streams: each coded payload with its three
// block-header bits in front. The table gives sizes and speeds per kind; the
// headline under it sets ours beside zlib and libdeflate at level 6 on the
// mixed corpus, size and speed both.
// A digest of all our frames closes the output: a faster compressor must
// print the same one, since every byte it writes is fixed by the format.
//   bench_compress_speed [rounds, default 11]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <time.h>
#include <vector>

#include "compress/qvdef.h"

using namespace corvex;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kChunk = 32768;

Bytes ReadFile(const std::filesystem::path& path, std::size_t limit) {
    std::ifstream file(path, std::ios::binary);
    Bytes bytes(limit);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// Regular files under folder whose name ends in suffix (any when empty),
// in path order, concatenated up to limit bytes.
Bytes Gather(const std::filesystem::path& folder, const std::string& suffix, std::size_t limit, Bytes all = {}) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(error) && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        if (all.size() >= limit) break;
        Bytes part = ReadFile(path, limit - all.size());
        all.insert(all.end(), part.begin(), part.end());
        if (all.size() >= limit) break;
    }
    return all;
}

struct TKind {
    std::string name;
    std::vector<Bytes> chunks;
};

std::vector<TKind> Corpus() {
    std::mt19937 random(2026);
    Bytes noise(1 << 20);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Bytes repetitive;
    const std::string line = "2026-12-15 13:40:39 peer 10.0.0.7 sent packet code 20 size 512 ok\n";
    while (repetitive.size() < (1 << 20)) {
        repetitive.insert(repetitive.end(), line.begin(), line.end());
        repetitive.push_back(static_cast<std::uint8_t>('0' + random() % 10));
    }
    std::vector<std::pair<std::string, Bytes>> sources = {
        {"text", Gather("/usr/share/doc", "copyright", 4 << 20, Gather("/usr/share/common-licenses", "", 4 << 20))},
        {"source", Gather("/usr/include", ".h", 4 << 20)},
        {"binary", ReadFile("/usr/bin/cmake", 4 << 20)},
        {"random", noise},
        {"repetitive", repetitive},
    };
    std::vector<TKind> kinds;
    for (auto& [name, bytes] : sources) {
        TKind kind{name, {}};
        for (std::size_t at = 0; at + kChunk <= bytes.size(); at += kChunk)
            kind.chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(at + kChunk));
        if (!kind.chunks.empty()) kinds.push_back(std::move(kind));
    }
    return kinds;
}

// CPU time of this thread: on a shared machine, time spent by other programs
// while ours waits for a core is not counted against whichever call was running.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& work) {
    const double start = ThreadSeconds();
    work();
    return ThreadSeconds() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Bytes WithBlockHeader(const std::uint8_t* payload, std::size_t size) {
    Bytes stream(size + 1);
    unsigned carry = 0b101;  // BFINAL = 1, BTYPE = 2
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned word = carry | static_cast<unsigned>(payload[i]) << 3;
        stream[i] = static_cast<std::uint8_t>(word);
        carry = word >> 8;
    }
    stream[size] = static_cast<std::uint8_t>(carry);
    return stream;
}

void Fail(const char* what) {
    std::fprintf(stderr, "bench_compress_speed: %s\n", what);
    std::exit(1);
}

class TZlibDeflater {
public:
    explicit TZlibDeflater(int level) {
        if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflateInit2");
        out_.resize(deflateBound(&z_, kChunk));
    }
    ~TZlibDeflater() { deflateEnd(&z_); }
    std::size_t Compress(const Bytes& chunk) {
        deflateReset(&z_);
        z_.next_in = const_cast<std::uint8_t*>(chunk.data());
        z_.avail_in = static_cast<uInt>(chunk.size());
        z_.next_out = out_.data();
        z_.avail_out = static_cast<uInt>(out_.size());
        if (deflate(&z_, Z_FINISH) != Z_STREAM_END) Fail("deflate");
        return z_.total_out;
    }

private:
    z_stream z_{};
    Bytes out_;
};

class TZlibInflater {
public:
    TZlibInflater() {
        if (inflateInit2(&z_, -15) != Z_OK) Fail("inflateInit2");
    }
    ~TZlibInflater() { inflateEnd(&z_); }
    std::size_t Decompress(const Bytes& stream, std::uint8_t* out, std::size_t room) {
        inflateReset(&z_);
        z_.next_in = const_cast<std::uint8_t*>(stream.data());
        z_.avail_in = static_cast<uInt>(stream.size());
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(room);
        if (inflate(&z_, Z_FINISH) != Z_STREAM_END) Fail("inflate");
        return z_.total_out;
    }

private:
    z_stream z_{};
};

// Compressed bytes: ours (with each frame's two header bytes), zlib-1, zlib-6, libdeflate-6.
struct TSizes {
    std::size_t ours = 0, z1 = 0, z6 = 0, l6 = 0;
    void Add(const TSizes& other) {
        ours += other.ours;
        z1 += other.z1;
        z6 += other.z6;
        l6 += other.l6;
    }
};

// speed: compression ours, zlib-6, libdeflate-6; decompression ours, zlib, libdeflate (MB/s).
void PrintRow(const std::string& name, std::size_t chunks, const TSizes& size, const std::array<double, 6>& speed) {
    std::printf("%-11s %6zu | %9zu %9zu %9zu %9zu | %8.1f %8.1f %8.1f %8.2fx | %8.1f %8.1f %8.1f %8.2fx %8.2fx\n",
                name.c_str(), chunks, size.ours, size.z1, size.z6, size.l6, speed[0], speed[1], speed[2],
                speed[0] / speed[1], speed[3], speed[4], speed[5], speed[3] / speed[4], speed[3] / speed[5]);
}

// The mixed corpus in three lines: each compressor's size (and its share of
// the input) and speeds, zlib-6 and libdeflate-6 beside ours.
void PrintHeadline(std::size_t input, const TSizes& size, const std::array<double, 6>& speed) {
    struct TLine {
        const char* name;  // null for ours, which has no ratio to itself
        std::size_t bytes;
        double compress, decompress;
    };
    const TLine lines[] = {{nullptr, size.ours, speed[0], speed[3]},
                           {"zlib-6", size.z6, speed[1], speed[4]},
                           {"libdeflate-6", size.l6, speed[2], speed[5]}};
    std::printf("\nheadline, mixed corpus (%zu bytes in); ratio = ours / that line\n", input);
    for (const TLine& line : lines) {
        const bool peer = line.name != nullptr;
        std::printf("  %-12s %9zu bytes (%5.1f%%)  compress %8.1f MB/s", peer ? line.name : "ours", line.bytes,
                    100.0 * double(line.bytes) / double(input), line.compress);
        if (peer) std::printf(" (ratio %5.2f)", speed[0] / line.compress);
        else std::printf("              ");
        std::printf("  decompress %8.1f MB/s", line.decompress);
        if (peer) std::printf(" (ratio %5.2f)", speed[3] / line.decompress);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    const std::vector<TKind> kinds = Corpus();
    auto codec = std::make_unique<TQVDefObj>();
    auto frame = std::make_unique<TQVDefObj::TFrameBuffer>();
    TZlibDeflater zlib1(1);
    TZlibDeflater zlib6(6);
    TZlibInflater inflater;
    libdeflate_compressor* libdeflate6 = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* libinflate = libdeflate_alloc_decompressor();
    Bytes scratch(kChunk + 1024);
    Bytes peer_out(kChunk);

    std::printf("32 KiB chunks; medians of %d alternating rounds; MB/s = input (uncompressed) MB per second\n\n", rounds);
    std::printf("%-11s %6s | %9s %9s %9s %9s | %8s %8s %8s %9s | %8s %8s %8s %9s %9s\n", "kind", "chunks", "ours",
                "zlib-1", "zlib-6", "ldef-6", "ours", "zlib-6", "ldef-6", "ours/z6", "ours", "inflate", "ldef",
                "ours/inf", "ours/ldef");
    std::printf("%-11s %6s | %9s %9s %9s %9s | %8s %8s %8s %9s | %8s %8s %8s %9s %9s\n", "", "", "bytes", "bytes",
                "bytes", "bytes", "comp", "comp", "comp", "", "decomp", "decomp", "decomp", "", "");

    // Seconds per round and implementation, summed over kinds: the mixed row.
    std::vector<std::array<double, 6>> mixed(static_cast<std::size_t>(rounds));
    std::size_t mixed_chunks = 0;
    TSizes mixed_sizes;
    std::uint64_t frames_digest = 0xCBF29CE484222325;  // FNV-1a
    for (const TKind& kind : kinds) {
        // Frames, sizes and the peers' streams, made once outside the timing.
        std::vector<Bytes> frames;
        std::vector<Bytes> streams;
        TSizes sizes;
        for (const Bytes& chunk : kind.chunks) {
            std::copy(chunk.begin(), chunk.end(), frame->begin());
            std::int32_t size = static_cast<std::int32_t>(chunk.size());
            if (codec->CompressChunk(*frame, size, 1) != 0) Fail("CompressChunk");
            frames.emplace_back(frame->begin(), frame->begin() + size);
            for (std::uint8_t byte : frames.back()) frames_digest = (frames_digest ^ byte) * 0x100000001B3;
            sizes.ours += static_cast<std::size_t>(size) + 2;
            sizes.z1 += zlib1.Compress(chunk);
            sizes.z6 += zlib6.Compress(chunk);
            const std::size_t l6 =
                libdeflate_deflate_compress(libdeflate6, chunk.data(), chunk.size(), scratch.data(), scratch.size());
            if (l6 == 0) Fail("libdeflate_deflate_compress");
            sizes.l6 += l6;
            if ((*frame)[0] != 0xCD) Fail("a full chunk was stored");
            streams.push_back(WithBlockHeader(frame->data() + 1, static_cast<std::size_t>(size) - 2));
        }
        const double megabytes = double(kind.chunks.size() * kChunk) / 1e6;

        // Every chunk is run by each implementation in turn, so all of them
        // see the same machine load; a round sums the times per implementation.
        std::vector<double> c_ours, c_z6, c_l6, d_ours, d_inf, d_l;
        std::size_t sink = 0;
        for (int r = 0; r < rounds; ++r) {
            double t_c_ours = 0, t_c_z6 = 0, t_c_l6 = 0, t_d_ours = 0, t_d_inf = 0, t_d_l = 0;
            for (std::size_t i = 0; i < kind.chunks.size(); ++i) {
                const Bytes& chunk = kind.chunks[i];
                t_c_ours += Seconds([&] {
                    std::memcpy(frame->data(), chunk.data(), chunk.size());
                    std::int32_t size = static_cast<std::int32_t>(chunk.size());
                    codec->CompressChunk(*frame, size, 1);
                    sink += static_cast<std::size_t>(size);
                });
                t_c_z6 += Seconds([&] { sink += zlib6.Compress(chunk); });
                t_c_l6 += Seconds([&] {
                    sink += libdeflate_deflate_compress(libdeflate6, chunk.data(), chunk.size(), scratch.data(),
                                                        scratch.size());
                });
                const Bytes& f = frames[i];
                const Bytes& s = streams[i];
                t_d_ours += Seconds([&] {
                    std::memcpy(frame->data(), f.data(), f.size());
                    std::int32_t length = static_cast<std::int32_t>(f.size());
                    if (codec->DecompressChunk(*frame, length) != 0) Fail("DecompressChunk");
                    sink += static_cast<std::size_t>(length);
                });
                t_d_inf += Seconds([&] { sink += inflater.Decompress(s, peer_out.data(), peer_out.size()); });
                t_d_l += Seconds([&] {
                    std::size_t produced = 0;
                    if (libdeflate_deflate_decompress(libinflate, s.data(), s.size(), peer_out.data(), peer_out.size(),
                                                      &produced) != LIBDEFLATE_SUCCESS)
                        Fail("libdeflate");
                    sink += produced;
                });
            }
            const std::array<double, 6> times = {t_c_ours, t_c_z6, t_c_l6, t_d_ours, t_d_inf, t_d_l};
            for (std::size_t k = 0; k < times.size(); ++k) mixed[static_cast<std::size_t>(r)][k] += times[k];
            c_ours.push_back(megabytes / t_c_ours);
            c_z6.push_back(megabytes / t_c_z6);
            c_l6.push_back(megabytes / t_c_l6);
            d_ours.push_back(megabytes / t_d_ours);
            d_inf.push_back(megabytes / t_d_inf);
            d_l.push_back(megabytes / t_d_l);
        }
        if (sink == 1) std::puts("");
        PrintRow(kind.name, kind.chunks.size(), sizes,
                 {Median(c_ours), Median(c_z6), Median(c_l6), Median(d_ours), Median(d_inf), Median(d_l)});
        mixed_chunks += kind.chunks.size();
        mixed_sizes.Add(sizes);
    }
    std::array<double, 6> mixed_speed{};
    for (std::size_t k = 0; k < mixed_speed.size(); ++k) {
        std::vector<double> speeds;
        for (const auto& round : mixed) speeds.push_back(double(mixed_chunks * kChunk) / 1e6 / round[k]);
        mixed_speed[k] = Median(speeds);
    }
    PrintRow("mixed", mixed_chunks, mixed_sizes, mixed_speed);
    PrintHeadline(mixed_chunks * kChunk, mixed_sizes, mixed_speed);
    std::printf("\nour frames, FNV-1a digest: %016llx\n", static_cast<unsigned long long>(frames_digest));
    libdeflate_free_compressor(libdeflate6);
    libdeflate_free_decompressor(libinflate);
}
