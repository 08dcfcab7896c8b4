// Which site names may go into a certificate's subjectAltName: the one rule
// the window, the certificates made for the user and the root side share.
#pragma once

#include <cstddef>
#include <string_view>

namespace ormeau {

// ASCII letters, digits, '-', '_' and '.', labels of 1 to 63 bytes, 253
// bytes in all.
inline bool IsCertifiableSiteName(std::string_view name) noexcept {
    if (name.empty() || name.size() > 253) return false;
    std::size_t label = 0;
    for (const char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok || ++label > 63) return false;
    }
    return label != 0;
}

}  // namespace ormeau
