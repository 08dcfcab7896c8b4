/*
 * Checks how one line of a host list is judged, whether it is written out, how it is switched off
 * and on, and which address families its address serves. JudgeLine gives the kind, and the answers
 * of LineGoesOut and EntryGoesOut are held against that same kind so that the three cannot drift
 * apart. What SwitchedLine returns is fed back to JudgeLine and SwitchOf, which closes the round
 * trip. The tests share no state and can run in any order.
 */
#include "core/line_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ormeau {
namespace {

TEST(LineRules, EachLineIsJudgedOnceForEverythingWritten) {
    struct Case {
        std::string line;
        LineClass kind;
        std::string reason;  // for CannotWork
    };
    const std::vector<Case> cases = {
        {"127.0.0.1 www.x.test", LineClass::Entry, ""},
        {"10.0.0.7\vd7.test", LineClass::Entry, ""},
        {"127.0.0.1 www.under_score.test", LineClass::Entry, ""},  // doubtful, written
        {"127.0.0.1 www.my site.test", LineClass::Entry, ""},
        {"127.0.0.300 www.x.test", LineClass::CannotWork, "adresse invalide"},
        {"1.2.3.256 a.test", LineClass::CannotWork, "adresse invalide"},
        {"fe80::1%eth0 a.test", LineClass::CannotWork, "adresse invalide"},
        {"127.0.0.1", LineClass::CannotWork, "nom de site manquant"},
        {"127.0.0.1 # only a comment", LineClass::CannotWork, "nom de site manquant"},
        {"127.0.0.1 http://www.slash.test/", LineClass::CannotWork,
         "caractère interdit dans un nom"},
        {"127.0.0.1 a.test \"b.test\"", LineClass::CannotWork, "caractère interdit dans un nom"},
        {"127.0.0.1 caf\xc3\xa9.test", LineClass::CannotWork, "caractère interdit dans un nom"},
        {"127.0.0.1 a\x01.test", LineClass::CannotWork, "caractère interdit dans un nom"},
        {"# 127.0.0.1 a.test", LineClass::SwitchedOff, ""},
        {"#127.0.0.1 a.test", LineClass::SwitchedOff, ""},
        {"\t#  ::1 a.test", LineClass::SwitchedOff, ""},
        {"# 127.0.0.1 http://x/", LineClass::SwitchedOff, ""},
        {"# The following lines are desirable for IPv6 capable hosts", LineClass::Comment, ""},
        {"## 127.0.0.1 a.test", LineClass::Comment, ""},
        {"# 127.0.0.300 a.test", LineClass::Comment, ""},
        {"", LineClass::Comment, ""},
        {" \t", LineClass::Comment, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const LineVerdict v = JudgeLine(c.line);
        EXPECT_EQ(v.kind, c.kind);
        // The reason may be null, and a std::string must not be built from a null pointer, so null
        // is compared as an empty text.
        EXPECT_EQ(v.reason ? std::string(v.reason) : std::string(), c.reason);
        EXPECT_EQ(LineGoesOut(c.line), c.kind == LineClass::Entry || c.kind == LineClass::Comment);
        EXPECT_EQ(EntryGoesOut(c.line), c.kind == LineClass::Entry);
    }
}

TEST(LineRules, SwitchingOnRemovesExactlyWhatSwitchingOffAdded) {
    for (const std::string line : {"127.0.0.1 a.test", "\t10.0.0.2   b.test  # site b",
                                   "  ::1 c.test", "127.0.0.1 x/y", "127.0.0.1 a_b.test c.test"}) {
        SCOPED_TRACE(line);
        ASSERT_EQ(SwitchOf(line), Switch::CanSwitchOff);
        const std::optional<std::string> off = SwitchedLine(line);
        ASSERT_TRUE(off);
        EXPECT_EQ(*off, "# " + line);
        EXPECT_EQ(JudgeLine(*off).kind, LineClass::SwitchedOff);
        ASSERT_EQ(SwitchOf(*off), Switch::CanSwitchOn);
        EXPECT_EQ(SwitchedLine(*off), line);
    }
    // A comment written by another tool is switched on too; lines that are no
    // entry behind a "#", or no entry at all, are not switched.
    EXPECT_EQ(SwitchedLine("#192.168.1.1 routeur"), "192.168.1.1 routeur");
    // The blanks before the "#" stay; the "#" and the one blank after it go.
    EXPECT_EQ(SwitchedLine("  # 192.168.1.1 routeur"), "  192.168.1.1 routeur");
    for (const char* none :
         {"# Texte libre", "", "127.0.0.300 a.test", "127.0.0.1", "##1.2.3.4 a"}) {
        EXPECT_EQ(SwitchOf(none), Switch::None) << none;
        EXPECT_FALSE(SwitchedLine(none)) << none;
    }
}

TEST(LineRules, FamiliesAreThoseTheResolverAnswersFor) {
    EXPECT_EQ(FamiliesOf("10.0.0.4"), kFamilyIPv4);
    // An IPv4-mapped address answers for both families, so the result is a set of bits and not a
    // single value. An address the resolver cannot read gives 0.
    EXPECT_EQ(FamiliesOf("::ffff:10.9.9.9"), kFamilyIPv4 | kFamilyIPv6);
    EXPECT_EQ(FamiliesOf("2001:db8::1"), kFamilyIPv6);
    EXPECT_EQ(FamiliesOf("::1"), kFamilyIPv6);
    EXPECT_EQ(FamiliesOf("1.2.3.256"), 0u);
    EXPECT_EQ(FamiliesOf("fe80::1%eth0"), 0u);
}

}  // namespace
}  // namespace ormeau
