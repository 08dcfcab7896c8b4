/*
 * Stateless, byte-level text routines: trimming, UTF-8 validation, ASCII upper-casing and
 * conversion between file content and lines. Functions returning a view point into the caller's
 * text, so the result is valid only while that text lives; those returning std::string make a
 * copy. Splitting drops the line ends and joining writes CR LF after each line, so a split then a
 * join normalises the ends and adds a missing last one.
 */
#include "core/text.h"

namespace ormeau {

std::string_view TrimmedView(std::string_view text) noexcept {
    std::size_t first = 0;
    // Text made only of blanks brings first up to last, so the second loop never runs and the
    // result is empty.
    std::size_t last = text.size();
    while (first < last && text[first] == ' ') ++first;
    while (last > first && text[last - 1] == ' ') --last;
    return text.substr(first, last - first);
}

bool IsValidUtf8(std::string_view text) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80;  // bounds of the second byte
        unsigned char high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // Must come before p[1] is read: a lead byte may be the last byte of the text.
        if (static_cast<std::size_t>(end - p) < length) return false;
        // E0 80 80 fails here, since 0x80 is below the raised bound 0xA0.
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += length;
    }
    return true;
}

std::string Trim(std::string_view text) {
    return std::string(TrimmedView(text));
}

std::string_view FirstLine(std::string_view text) {
    // With no line end, find_first_of gives npos and substr takes everything.
    return text.substr(0, text.find_first_of("\r\n"));
}

std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperCaseOf(c);
    return out;
}

bool SameUpperCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperCaseOf(a[i]) != UpperCaseOf(b[i])) return false;
    }
    return true;
}

bool IsFlagSet(std::string_view text) {
    // Nothing is trimmed, so "oui" is set but " oui" is not.
    return UpperCase(text) == "OUI";
}

std::string FlagText(bool set) {
    return set ? "Oui" : "Non";
}

std::vector<std::string> SplitLines(std::string_view content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::size_t size = content.size();
    while (start < size) {
        std::size_t end = content.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(content.substr(start));
            break;
        }
        lines.emplace_back(content.substr(start, end - start));
        start = end + 1;
        // CR LF counts as one end: "a\r\n\nb" gives "a", "" and "b". The size test covers a CR
        // that ends the content.
        if (content[end] == '\r' && start < size && content[start] == '\n') ++start;
    }
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::size_t total = 0;
    for (const auto& line : lines) total += line.size() + 2;
    std::string out;
    out.reserve(total);
    for (const auto& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

std::string JoinLine(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 2);
    out += line;
    out += "\r\n";
    return out;
}

}  // namespace ormeau
