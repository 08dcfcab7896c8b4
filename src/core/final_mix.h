// The final mix of MurmurHash3: every bit of a 64-bit value reaches every bit
// of the result. The digests of a file's bytes (digest.h) and of the entries
// (entry_digest.h) end with it.
#pragma once

#include <cstdint>

namespace ormeau {

constexpr std::uint64_t FinalMix(std::uint64_t h) noexcept {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

}  // namespace ormeau
