/*
 * Checks the text helpers on their edge cases: blanks, flag words, ASCII upper-casing and line
 * splitting. Each test feeds literal strings to one or two helpers and shares nothing with the
 * others.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace ormeau {
namespace {

TEST(Trim, RemovesBlanksOnlyNeverTabs) {
    EXPECT_EQ(Trim("  a b  "), "a b");
    EXPECT_EQ(Trim("\ta\t"), "\ta\t");
    EXPECT_EQ(Trim("    "), "");
    EXPECT_EQ(Trim(""), "");
}

TEST(Flags, AnyCaseOfOuiIsSetAndNothingElse) {
    for (const char* set : {"OUI", "oui", "Oui", "oUi"}) EXPECT_TRUE(IsFlagSet(set)) << set;
    for (const char* clear : {"", "Non", "yes", " oui", "ouii", "1"}) {
        EXPECT_FALSE(IsFlagSet(clear)) << clear;
    }
    EXPECT_EQ(FlagText(true), "Oui");
    EXPECT_EQ(FlagText(false), "Non");
}

TEST(UpperCase, LeavesBytesAboveAsciiAlone) {
    // The bytes are é in UTF-8, then in Latin-1; neither may be altered.
    EXPECT_EQ(UpperCase("fichier\xc3\xa9\xe9"), "FICHIER\xc3\xa9\xe9");
}

TEST(UpperCase, TwoTextsAreTheSameUpperCasedExactlyWhenTheirCopiesAre) {
    // The last two pairs differ by 0x20, as a letter's two cases do, but are no letters. A
    // comparison that merely masks that bit would fail on them.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"localhost", "LOCALHOST"},
        {"LocalHost", "localHOST"},
        {"", ""},
        {"localhost", "localhos"},
        {"a-b.test", "A_B.TEST"},
        {"\xc3\xa9", "\xc3\x89"},
        {"\xe9t\xe9", "\xe9T\xe9"},
        {"[", "{"},
        {"@", "`"},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(SameUpperCase(a, b), UpperCase(a) == UpperCase(b)) << a << " " << b;
        EXPECT_EQ(SameUpperCase(b, a), SameUpperCase(a, b)) << a << " " << b;
    }
}

TEST(SplitLines, EveryKindOfLineEndEndsALine) {
    struct Case {
        std::string content;
        std::vector<std::string> lines;
    };
    // A final line end opens no further line, yet "\r\n" alone gives one empty line. The NUL case
    // states its lengths, since a plain literal would stop at the NUL: 5 bytes in, 3 left.
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},  // LF then a lone CR: two ends
        {"\r\n", {""}},
        {std::string("x\0y\r\n", 5), {std::string("x\0y", 3)}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitLines(c.content), c.lines) << c.content;
}

}  // namespace
}  // namespace ormeau
