/*
 * Turns the start of a byte string into display text and records how many bytes that took and in
 * which encoding, so that a character position can later be mapped back to a byte offset.
 */
#include "ui/text_start.h"

#include <algorithm>

#include "core/text.h"
#include "platform/qt_text.h"

namespace ormeau::ui {

ShownText StartOf(std::string_view bytes, std::size_t limit) {
    ShownText shown;
    if (bytes.size() <= limit) {
        shown.text = ToDisplay(bytes);
        shown.bytes = bytes.size();
        shown.latin1 = !IsValidUtf8(bytes);
        return shown;
    }
    shown.cut = true;
    // Back off to the start of a UTF-8 character (at most three bytes).
    std::size_t end = limit;
    // `bytes[end]` is the first byte left out, in range because the size exceeds `limit`. With a
    // limit of 4096 and a three-byte character at 4095, `end` drops to 4095.
    for (int i = 0; i < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80;
         ++i) {
        --end;
    }
    const std::string_view start = bytes.substr(0, end);
    // Only the start is checked; invalid bytes after the cut don't count.
    if (IsValidUtf8(start)) {
        shown.text = ToDisplay(start);
        shown.bytes = end;
    } else {
        shown.text = QString::fromLatin1(bytes.data(), qsizetype(limit));
        shown.bytes = limit;
        shown.latin1 = true;
    }
    return shown;
}

QString RowText(std::string_view bytes) {
    if (bytes.size() <= kShownBytes) return ToDisplay(bytes);
    ShownText shown = StartOf(bytes);
    shown.text += QChar(kElision);
    return shown.text;
}

std::size_t BytesOfChars(const ShownText& shown, qsizetype chars) {
    chars = std::clamp<qsizetype>(chars, 0, shown.text.size());
    // In Latin-1 text each character came from one byte.
    if (shown.latin1) return static_cast<std::size_t>(chars);
    return static_cast<std::size_t>(QStringView(shown.text).left(chars).toUtf8().size());
}

}  // namespace ormeau::ui
