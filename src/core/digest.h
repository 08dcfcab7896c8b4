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
    void Mix(std::uint64_t word) noexcept;

    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
    std::uint64_t pending_ = 0;  // the bytes of a word not yet whole
    unsigned pendingBytes_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace ormeau
