// CFlowControl: the flow control of one pipe, both directions; time in,
// reports out, no I/O.
//
// Receiving: the pipe reads its socket in chunks of the bulk size and hands
// every cart taken off the stream to Received. A full bulk of cart bytes is
// reported to the peer (DoneBulk), and the bulk is retuned from how long the
// bulk took to arrive (BulkSize report, TuneBulkSize). A pipe that has not
// reported for kIdleBulkMs reports whatever has arrived, possibly nothing, and
// halves its bulk, so a sender waiting for room never hangs on a bulk that
// will not fill.
//
// Sending: cart bytes cut count as in flight until the peer reports them done;
// new carts are cut only within the room (the peer's bulk size less half of
// what is in flight), which the peer's rate limit caps further: at most the
// rate in cart bytes per one-second window, handed out as half of what remains
// of the window's budget per cut, never below 4 bytes.
//
// Okays: a packet sent with need-okay is awaited until the peer's okay for its
// code confirms the oldest awaited packet of that code.
//
// Cart bytes are whole carts, head included, counted alike on both ends.
// Values from the peer are taken as they are, but all arithmetic on them runs
// in 64 bits and is clamped, so no report can overflow a counter.
//
// Ownership: a value owned by its pipe. Thread: the engine's thread. Failure:
// none beyond allocation. `now` is the millisecond tick (deadline.h).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/deadline.h"

namespace corvex {

// Both ends start with this bulk and window.
inline constexpr std::int32_t kSmallestBulk = 1024;
inline constexpr std::int32_t kLargestBulk = 1048576;
// A pipe whose last done-bulk report is this old reports anyway and halves its bulk.
inline constexpr std::uint32_t kIdleBulkMs = 8888;
// Width of the windows the send-rate cap counts bytes in.
inline constexpr std::uint32_t kRateWindowMs = 1000;

// How a receiver retunes its bulk size from the time a full bulk took to
// arrive: it grows while bulks arrive in under about a quarter second and
// shrinks when they take longer than about half a second; it shrinks only
// while above 1 KiB and grows only while below 1 MiB, so it stays between half
// a KiB and 2 MiB. The new size for `bulk` when a full bulk took
// `ms_per_bulk` milliseconds, or 0 to leave it as it is.
std::int32_t TuneBulkSize(std::uint32_t ms_per_bulk, std::int32_t bulk);

// A report for the peer: its sack code (kSackDoneBulk or kSackBulkSize) and value.
struct TFlowReport {
    std::int32_t code = 0;
    std::int32_t value = 0;
};

// The reports one step asks the pipe to send, in order (never more than two).
class TFlowReports {
public:
    void Add(std::int32_t code, std::int32_t value) { items_[count_++] = {code, value}; }
    const TFlowReport* begin() const { return items_.data(); }
    const TFlowReport* end() const { return items_.data() + count_; }
    bool empty() const { return count_ == 0; }

private:
    std::array<TFlowReport, 2> items_{};
    std::size_t count_ = 0;
};

// A packet sent with need-okay whose acknowledgement has not arrived yet.
struct TOkay {
    std::int32_t Code = 0;   // application code + 1000 of the packet awaited
    std::int32_t Size = 0;   // bytes of the packet's fields as queued
    std::uint32_t Time = 0;  // tick when the packet was queued
};

class CFlowControl {
public:
    // --- receiving ---
    std::int32_t BulkSize() const { return bulk_size_; }
    void SetBulkSize(std::int32_t bytes) { bulk_size_ = bytes; }
    // A cart of `cart_bytes` was taken off the stream.
    TFlowReports Received(std::int32_t cart_bytes, std::uint32_t now);
    // Reports what has arrived since the last report and restarts the idle clock.
    TFlowReports ReportReceived(std::uint32_t now);
    // When the idle report is due (the schedule's deadline of an established pipe).
    TDeadline IdleReportDeadline() const { return {last_report_time_, kIdleBulkMs}; }
    // The idle report with its halving, once that deadline is reached; nothing before.
    TFlowReports CheckIdle(std::uint32_t now);

    // --- sending ---
    std::int32_t SendWindow() const { return send_window_; }
    void SetSendWindow(std::int32_t bytes) { send_window_ = bytes; }
    std::int64_t InFlight() const { return in_flight_; }
    std::int32_t RateCap() const { return rate_cap_; }
    // The peer's reports.
    void PeerDoneBulk(std::int32_t bytes);
    // A new cap (0: none) starts a fresh window.
    void PeerRateLimit(std::int32_t rate);
    // Room for the next cut: the window less half of what is in flight, capped by the rate.
    std::int64_t Room(std::uint32_t now);
    // Room as the host is told it (the free room of a pipe): the window, capped by the rate.
    std::int64_t FreeRoom(std::uint32_t now) { return CapByRate(send_window_, now); }
    // `cart_bytes` were cut: they are in flight and count toward the rate.
    void Cut(std::size_t cart_bytes);

    // --- okays ---
    void AwaitOkay(std::int32_t code, std::size_t size, std::uint32_t now);
    // Confirms the oldest awaited packet of `code`; false when none waits.
    bool ConfirmOkay(std::int32_t code);
    // Awaited packets, oldest first.
    const std::vector<TOkay>& Okays() const { return okays_; }
    // How many packets of `code` are awaited, and their bytes (kEveryCode:
    // of every code), each clamped to 2^31 - 1.
    static constexpr std::int32_t kEveryCode = 0;
    std::int32_t AwaitedCount(std::int32_t code) const;
    std::int32_t AwaitedSize(std::int32_t code) const;

private:
    TFlowReports Retune(std::uint32_t now, TFlowReports reports);
    std::int64_t CapByRate(std::int64_t value, std::uint32_t now);

    std::int32_t bulk_size_ = kSmallestBulk;
    std::int32_t bulk_received_ = 0;
    // 0 until the first report, so an established pipe reports once at once.
    std::uint32_t last_report_time_ = 0;
    std::uint32_t last_bulk_time_ = 0;

    std::int32_t send_window_ = kSmallestBulk;
    std::int64_t in_flight_ = 0;
    std::int32_t rate_cap_ = 0;
    std::uint32_t rate_window_start_ = 0;
    std::uint32_t rate_bytes_ = 0;

    std::vector<TOkay> okays_;
};

}  // namespace corvex
