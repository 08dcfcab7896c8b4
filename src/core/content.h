// The bytes a write puts into a file, handed out in pieces so that a large
// list is never copied whole into one buffer first. Standard C++ only, with
// nothing else of the program: the core, the system hosts file's writer and
// the privileged helper all speak of contents so.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace ormeau {

// Takes one piece of a content; false stops the content there.
using Put = std::function<bool(std::string_view)>;

class Content {
public:
    // The exact number of bytes Emit gives.
    virtual std::uint64_t Size() const = 0;
    // Gives every byte to `put`, in order, in pieces. Returns false when it
    // stopped before the end: `put` returned false, or the content could not
    // give its bytes. May raise std::bad_alloc, or std::system_error with the
    // errno value of a read that failed.
    virtual bool Emit(const Put& put) const = 0;

protected:
    ~Content() = default;
};

// A content held in one piece of memory.
class TextContent final : public Content {
public:
    explicit TextContent(std::string_view text) noexcept : text_(text) {}
    std::uint64_t Size() const noexcept override { return text_.size(); }
    bool Emit(const Put& put) const override { return text_.empty() || put(text_); }

private:
    std::string_view text_;
};

}  // namespace ormeau
