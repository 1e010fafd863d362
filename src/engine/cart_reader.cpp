#include "engine/cart_reader.h"

namespace corvex {

void CCartReader::Append(const std::uint8_t* bytes, std::size_t count) {
    if (refusal_ == TDropReason::kNone) bytes_.append(bytes, count);
}

std::uint8_t* CCartReader::PrepareAppend(std::size_t count) {
    prepared_ = bytes_.size();
    bytes_.resize(prepared_ + count);
    return bytes_.data() + prepared_;
}

void CCartReader::CommitAppend(std::size_t filled) {
    // A refused stream keeps nothing more; the prepared room is given back.
    bytes_.resize(refusal_ == TDropReason::kNone ? prepared_ + filled : prepared_);
}

CCartReader::TStatus CCartReader::Refuse(TDropReason reason) {
    refusal_ = reason;
    return TStatus::kRefused;
}

CCartReader::TStatus CCartReader::Next(const TCartLimits& limits, TCartView& cart) {
    skipped_ = 0;
    if (refusal_ != TDropReason::kNone) return TStatus::kRefused;
    if (bytes_.size() < kCartMarkerSize) return TStatus::kNeedMore;
    const std::int64_t marker = JarFindMarker(bytes_, kCartMarker);
    // What cannot begin a marker is dropped now, so it is never scanned
    // again; the last three bytes may be a marker's beginning.
    const std::size_t garbage = marker < 0 ? bytes_.size() - (kCartMarkerSize - 1) : std::size_t(marker);
    without_marker_ += garbage;
    bytes_.drop_front(garbage);
    // The kept bytes count too: the bound is met while garbage arrives.
    if (without_marker_ + (marker < 0 ? bytes_.size() : 0) > limits.max_bytes_without_marker)
        return Refuse(TDropReason::kNoMarkerWithinBound);
    if (marker < 0) return TStatus::kNeedMore;
    skipped_ = without_marker_;
    without_marker_ = 0;
    if (bytes_.size() < kCartPrefixSize) return TStatus::kNeedMore;
    const std::uint32_t length = LoadLe32(bytes_.data() + 5);
    if (length < 4) return Refuse(TDropReason::kCartLengthTooSmall);
    if (length > limits.max_cart_length) return Refuse(TDropReason::kCartLengthTooLarge);
    if (bytes_.size() < kCartPrefixSize + length) return TStatus::kNeedMore;
    cart.flags = bytes_[4];
    cart.code = static_cast<std::int32_t>(LoadLe32(bytes_.data() + kCartPrefixSize));
    cart.chunk = bytes_.data() + kCartHeadSize;
    cart.chunk_size = length - 4;
    cart.wire_size = kCartPrefixSize + length;
    pending_ = cart.wire_size;
    return TStatus::kCart;
}

void CCartReader::Consume() {
    bytes_.drop_front(pending_);
    pending_ = 0;
}

}  // namespace corvex
