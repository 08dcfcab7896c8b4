/*
 * Sums a stream in 32-byte stripes, whatever the sizes of the pieces given. Add carries an
 * incomplete stripe over to the next call in pending_, and MixStripe folds the whole ones into the
 * lanes. Value finishes on copies, so adding may go on after it.
 */
#include "core/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/final_mix.h"

namespace ormeau {

namespace {

constexpr std::uint64_t kMultiplier1 = 0x87C37B91114253D5ull;
constexpr std::uint64_t kMultiplier2 = 0x4CF5AD432745937Full;

std::uint64_t Mix(std::uint64_t lane, std::uint64_t word) noexcept {
    return std::rotl(lane ^ (word * kMultiplier1), 31) * kMultiplier2;
}

}  // namespace

void Digest::MixStripe(const char* stripe) noexcept {
    for (int lane = 0; lane < 4; ++lane) {
        std::uint64_t word;
        // Copied because a stripe may start at any address; the word takes the machine's byte
        // order.
        std::memcpy(&word, stripe + 8 * lane, 8);
        lanes_[lane] = Mix(lanes_[lane], word);
    }
}

void Digest::Add(std::string_view bytes) noexcept {
    length_ += bytes.size();
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // With 20 bytes pending, a piece of 50 gives 12 to complete that stripe, then one whole
    // stripe, and leaves 6 pending.
    if (pendingBytes_ != 0) {
        const std::size_t take = std::min(left, kStripe - pendingBytes_);
        std::memcpy(pending_ + pendingBytes_, p, take);
        pendingBytes_ += take;
        p += take;
        left -= take;
        if (pendingBytes_ < kStripe) return;
        MixStripe(pending_);
        pendingBytes_ = 0;
    }
    for (; left >= kStripe; left -= kStripe, p += kStripe) MixStripe(p);
    if (left != 0) std::memcpy(pending_, p, left);
    pendingBytes_ = left;
}

std::uint64_t Digest::Value() const noexcept {
    // The bytes of the last, partial stripe, zero-filled; the length tells
    // them apart from zero bytes.
    std::uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
    char last[kStripe] = {};
    std::memcpy(last, pending_, pendingBytes_);
    for (int lane = 0; lane < 4; ++lane) {
        std::uint64_t word;
        std::memcpy(&word, last + 8 * lane, 8);
        lanes[lane] = Mix(lanes[lane], word);
    }
    std::uint64_t h = std::rotl(length_, 17);
    // Chained through h, so that swapping two lanes changes the result.
    for (int lane = 0; lane < 4; ++lane) h = Mix(h, FinalMix(lanes[lane]));
    return FinalMix(h);
}

}  // namespace ormeau
