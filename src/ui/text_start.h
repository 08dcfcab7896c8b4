// What the window shows of a long text: its start, so that an entry of any
// length is never shaped whole. The bytes themselves stay whole in the core.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

namespace ormeau::ui {

// The most bytes of a text that a row or an edit field shows.
inline constexpr std::size_t kShownBytes = 4096;

// Marks the end of a text that shows only its start.
inline constexpr char16_t kElision = u'\u2026';

struct ShownText {
    QString text;           // the start shown, without the elision mark
    std::size_t bytes = 0;  // how many bytes of the text it shows
    bool latin1 = false;    // one character per byte (not UTF-8)
    bool cut = false;       // bytes are left out after it
};

// At most `limit` bytes from the start, cut on a character boundary when the
// start is UTF-8, shown as ToDisplay shows a text.
ShownText StartOf(std::string_view bytes, std::size_t limit = kShownBytes);

// The text of a row: the whole text when short, else its start and the mark.
QString RowText(std::string_view bytes);

// How many bytes of `shown` the first `chars` characters of its text hold.
std::size_t BytesOfChars(const ShownText& shown, qsizetype chars);

}  // namespace ormeau::ui
