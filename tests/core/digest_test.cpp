// The digest that tells whether a file changed since this window read or
// wrote it.
#include "core/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace ormeau {
namespace {

TEST(Digest, DependsOnEveryByteAndNotOnHowTheBytesAreCut) {
    std::string bytes(1000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const std::uint64_t whole = Digest::Of(bytes);
    for (std::size_t piece : {1u, 3u, 8u, 13u, 31u, 32u, 33u, 999u}) {
        Digest d;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            d.Add(std::string_view(bytes).substr(at, piece));
        }
        EXPECT_EQ(d.Value(), whole) << piece;
    }
    // Every byte of every stripe counts, whichever of the four lanes takes it
    // (a same-size, same-time edit of the list file is seen by this alone).
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string other = bytes;
        other[i] ^= 1;
        EXPECT_NE(Digest::Of(other), whole) << i;
    }
    EXPECT_NE(Digest::Of(bytes.substr(0, 999)), whole);
    EXPECT_NE(Digest::Of(""), Digest::Of(std::string(1, '\0')));
}

}  // namespace
}  // namespace ormeau
