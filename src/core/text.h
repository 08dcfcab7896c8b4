// Text rules shared by every operation. Texts are the bytes as read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ormeau {

// Removes leading and trailing blanks (character 32) only; tabs stay.
std::string Trim(std::string_view text);
// The same, as a view into `text`: no copy of a long text.
std::string_view TrimmedView(std::string_view text) noexcept;

// Whether `text` is well-formed UTF-8: no stray continuation byte, no
// truncated sequence, no overlong form, no surrogate, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text) noexcept;

// The text up to its first line end (CR or LF), or the whole text.
std::string_view FirstLine(std::string_view text);

// Upper-cases the ASCII letters; every other byte stays as it is, so no
// multi-byte character of any encoding is altered.
std::string UpperCase(std::string_view text);
// One byte, as UpperCase upper-cases it.
constexpr char UpperCaseOf(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// Whether the two texts are the same once upper-cased (UpperCase), without
// making the upper-cased copies.
bool SameUpperCase(std::string_view a, std::string_view b) noexcept;

// A flag text is set when, upper-cased, it equals "OUI".
bool IsFlagSet(std::string_view text);
// The program writes flags as "Oui" or "Non".
std::string FlagText(bool set);

// Splits file content into lines: CR LF, a lone CR and a lone LF each end a
// line; the last line needs no end. Empty content has no line.
std::vector<std::string> SplitLines(std::string_view content);

// Each line followed by CR LF.
std::string JoinLines(const std::vector<std::string>& lines);
std::string JoinLine(std::string_view line);

}  // namespace ormeau
