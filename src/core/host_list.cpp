#include "core/host_list.h"

#include <cstring>
#include <stdexcept>

namespace ormeau {

std::string_view HostList::at(std::size_t index) const {
    if (index >= spans_.size()) throw std::out_of_range("HostList::at");
    return (*this)[index];
}

void HostList::push_back(std::string_view entry) {
    const char* data = bytes_.data();
    if (!entry.empty() && entry.data() >= data && entry.data() < data + bytes_.size()) {
        // The entry points into our own buffer, which the append may move.
        const std::string copy(entry);
        push_back(copy);
        return;
    }
    spans_.push_back({bytes_.size(), entry.size()});
    bytes_.append(entry);
}

void HostList::erase(std::size_t index) {
    if (index >= spans_.size()) throw std::out_of_range("HostList::erase");
    spans_.erase(spans_.begin() + static_cast<std::ptrdiff_t>(index));
    if (spans_.empty()) bytes_.clear();
}

void HostList::clear() noexcept {
    spans_.clear();
    bytes_.clear();
}

std::size_t HostList::AppendLines(std::string content) {
    std::size_t base = bytes_.size();
    if (bytes_.empty()) {
        bytes_ = std::move(content);
        base = 0;
    } else {
        bytes_ += content;
    }
    const char* data = bytes_.data();
    const std::size_t size = bytes_.size();
    const std::size_t before = spans_.size();
    std::size_t start = base;
    while (start < size) {
        // Scan for the next CR or LF; memchr-like loop kept tight for big lists.
        std::size_t end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r') ++end;
        spans_.push_back({start, end - start});
        if (end == size) break;
        start = end + 1;
        if (data[end] == '\r' && start < size && data[start] == '\n') ++start;
    }
    return spans_.size() - before;
}

std::string HostList::Joined() const {
    std::size_t total = 0;
    for (const Span& s : spans_) total += s.length + 2;
    std::string out;
    out.resize(total);
    char* p = out.data();
    const char* src = bytes_.data();
    for (const Span& s : spans_) {
        if (s.length != 0) std::memcpy(p, src + s.offset, s.length);
        p += s.length;
        *p++ = '\r';
        *p++ = '\n';
    }
    return out;
}

std::vector<std::string> HostList::ToVector() const {
    std::vector<std::string> out;
    out.reserve(spans_.size());
    for (std::size_t i = 0; i < spans_.size(); ++i) out.emplace_back((*this)[i]);
    return out;
}

}  // namespace ormeau
