#include "core/digest.h"

#include <bit>
#include <cstring>

namespace ormeau {

namespace {
constexpr std::uint64_t kMultiplier1 = 0x87C37B91114253D5ull;
constexpr std::uint64_t kMultiplier2 = 0x4CF5AD432745937Full;
}  // namespace

void Digest::Mix(std::uint64_t word) noexcept {
    state_ = std::rotl(state_ ^ (word * kMultiplier1), 31) * kMultiplier2;
}

void Digest::Add(std::string_view bytes) noexcept {
    length_ += bytes.size();
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (pendingBytes_ != 0 && left != 0) {
        pending_ |= std::uint64_t{static_cast<unsigned char>(*p++)} << (8 * pendingBytes_);
        --left;
        if (++pendingBytes_ == 8) {
            Mix(pending_);
            pending_ = 0;
            pendingBytes_ = 0;
        }
    }
    for (; left >= 8; left -= 8, p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        Mix(word);
    }
    for (; left != 0; --left) {
        pending_ |= std::uint64_t{static_cast<unsigned char>(*p++)} << (8 * pendingBytes_++);
    }
}

std::uint64_t Digest::Value() const noexcept {
    std::uint64_t h = state_ ^ (pending_ * kMultiplier1) ^ std::rotl(length_, 17);
    // The final mix of MurmurHash3: every bit of the state reaches every bit.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace ormeau
