// A 64-bit digest of a stream of bytes, to tell whether a file changed since
// it was read or written. Not for security: it only has to differ when a
// program rewrites a file with other bytes of the same size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ormeau {

class Digest {
public:
    // The bytes may come in pieces of any size: the digest is that of their
    // concatenation.
    void Add(std::string_view bytes) noexcept;
    std::uint64_t Value() const noexcept;

    static std::uint64_t Of(std::string_view bytes) noexcept {
        Digest d;
        d.Add(bytes);
        return d.Value();
    }

private:
    // Bytes go in stripes of four words, one word to each of four lanes, so
    // that the processor works on the lanes at once: a list file of tens of
    // megabytes is summed at start-up.
    static constexpr std::size_t kStripe = 32;
    void MixStripe(const char* stripe) noexcept;

    std::uint64_t lanes_[4] = {0x9E3779B97F4A7C15ull, 0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull,
                               0x27D4EB2F165667C5ull};
    char pending_[kStripe] = {};  // the bytes of a stripe not yet whole
    std::size_t pendingBytes_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace ormeau
