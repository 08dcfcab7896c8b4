/*
 * Checks the reading of hosts file lines and of the addresses and host names found in them. Tables
 * pair an input with its expected answer, and the input goes into the failure trace. A line is
 * first split into kind, address and names, then Words draws the names out one by one. The split
 * does not judge what it finds, so the address and host name checks are tested apart, and the IPv4
 * one is also held against inet_pton over generated texts.
 */
#include "core/entry.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ormeau {
namespace {

// NextWord shortens the view it is given, and an empty word tells that nothing is left. The view
// is taken by value, which leaves the caller's field whole for a later JoinedNames.
std::vector<std::string> Words(std::string_view names) {
    std::vector<std::string> words;
    for (std::string_view w = NextWord(names); !w.empty(); w = NextWord(names)) {
        words.emplace_back(w);
    }
    return words;
}

TEST(SplitEntryLine, ReadsLinesAsTheResolverDoes) {
    struct Case {
        std::string line;
        LineKind kind;
        std::string address;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1\tlocalhost", LineKind::Entry, "127.0.0.1", {"localhost"}},
        {"127.0.1.1\tdebian", LineKind::Entry, "127.0.1.1", {"debian"}},
        {"", LineKind::Blank, "", {}},
        {" \t  ", LineKind::Blank, "", {}},
        {"# The following lines are desirable for IPv6 capable hosts", LineKind::Comment, "", {}},
        {" \t# indented comment", LineKind::Comment, "", {}},
        {"::1     localhost ip6-localhost ip6-loopback",
         LineKind::Entry,
         "::1",
         {"localhost", "ip6-localhost", "ip6-loopback"}},
        {"ff02::1 ip6-allnodes", LineKind::Entry, "ff02::1", {"ip6-allnodes"}},
        {"  10.0.0.1 \t a.test\t\tb.test  ", LineKind::Entry, "10.0.0.1", {"a.test", "b.test"}},
        {"10.0.0.1 a.test # b.test", LineKind::Entry, "10.0.0.1", {"a.test"}},
        {"10.0.0.1 a.test#b.test", LineKind::Entry, "10.0.0.1", {"a.test"}},
        {"10.0.0.1#a.test", LineKind::Entry, "10.0.0.1", {}},
        {"10.0.0.1", LineKind::Entry, "10.0.0.1", {}},
        {"10.0.0.1 ", LineKind::Entry, "10.0.0.1", {}},
        {"www.gam ma.test", LineKind::Entry, "www.gam", {"ma.test"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const EntryFields f = SplitEntryLine(c.line);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.address, c.address);
        EXPECT_EQ(Words(f.names), c.names);
    }
    EXPECT_EQ(JoinedNames(" a\t\tb  c "), "a b c");
    EXPECT_EQ(JoinedNames(""), "");
    EXPECT_EQ(JoinEntry("1.2.3.4", "a b"), "1.2.3.4 a b");
}

// Long words are found by runs: every length around the pieces' edges, with
// a blank or a TAB after them.
TEST(SplitEntryLine, FindsTheEndOfWordsOfAnyLength) {
    for (std::size_t length : {1, 63, 64, 65, 4095, 4096, 4097, 4160, 4161, 8192, 10000}) {
        for (const char* separator : {" ", "\t", " \t "}) {
            const std::string word(length, 'a');
            // The long word stands twice, once ended by a separator and once by the end of the
            // line, so both ways of ending a run are met at this length.
            const std::string line =
                "10.0.0.1" + std::string(separator) + word + separator + "b" + separator + word;
            SCOPED_TRACE(std::to_string(length) + " " + separator);
            const EntryFields f = SplitEntryLine(line);
            EXPECT_EQ(Words(f.names), (std::vector<std::string>{word, "b", word}));
            EXPECT_EQ(JoinedNames(f.names), word + " b " + word);
        }
    }
}

TEST(IpAddress, AcceptsWhatInetPtonReads) {
    struct Case {
        const char* text;
        bool v4;
        bool v6;
    };
    // The whole text must be the address: a blank before it, a TAB or a dot after it, or brackets
    // around it make it fail. "127.1" fails too, since all four numbers are needed.
    const Case cases[] = {
        {"127.0.0.1", true, false},
        {"0.0.0.0", true, false},
        {"255.255.255.255", true, false},
        {"127.0.0.300", false, false},
        {"127.0.0", false, false},
        {"127.0.0.1.", false, false},
        {"127.1", false, false},
        {" 127.0.0.1", false, false},
        {"::1", false, true},
        {"ff02::2", false, true},
        {"fe80::1:2:3:4", false, true},
        {"::ffff:127.0.0.1", false, true},
        {"[::1]", false, false},
        {"1::2::3", false, false},
        {"", false, false},
        {"www.example.com", false, false},
        {"#", false, false},
        {"127.0.0.1\t", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsIPv4Address(c.text), c.v4);
        EXPECT_EQ(IsIPv6Address(c.text), c.v6);
        EXPECT_EQ(IsIpAddress(c.text), c.v4 || c.v6);
    }
    EXPECT_FALSE(IsIpAddress(std::string(200, '1')));

    // The IPv4 reading agrees with inet_pton's on texts made of its characters.
    unsigned seed = 4;
    // Four dots among 16 characters make a dot come up one time in four, and the extra 2 and 5
    // favour numbers close to 255, where the range check matters.
    const std::string pieces = "0123456789....25";
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        seed = seed * 1103515245u + 12345u;
        // Gives 1 to 17 characters, up to two more than the longest dotted address, which has 15.
        // The high bits are used because the low bits of such a generator repeat quickly.
        const unsigned length = 1 + (seed >> 16) % 17;
        for (unsigned k = 0; k < length; ++k) {
            seed = seed * 1103515245u + 12345u;
            text.push_back(pieces[(seed >> 16) % pieces.size()]);
        }
        unsigned char out[4];
        const bool pton = inet_pton(AF_INET, text.c_str(), out) == 1;
        ASSERT_EQ(IsIPv4Address(text), pton) << text;
    }
}

TEST(HostNameProblem, NamesWhatIsWrongInFrench) {
    const std::string label63(63, 'a');
    const std::string label64(64, 'a');
    // Three labels of 63, three dots and 62 letters make 254, one over the limit, while no label
    // is too long. Without its first letter it is a valid name of 253.
    const std::string long254 =
        label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b');
    struct Case {
        std::string name;
        const char* problem;  // nullptr: a valid name
    };
    const std::vector<Case> cases = {
        {"localhost", nullptr},
        {"www.example.com", nullptr},
        {"ip6-allnodes", nullptr},
        {"A1.b-2.Test", nullptr},
        {label63 + ".test", nullptr},
        {long254.substr(1), nullptr},
        {"", "Nom de site manquant"},
        {"http://www.delta.test/", "Nom de site invalide : « : » n'est pas permis"},
        {"www.eps.test/", "Nom de site invalide : « / » n'est pas permis"},
        {"www.x.test:8080", "Nom de site invalide : « : » n'est pas permis"},
        {"a b", "Nom de site invalide : «   » n'est pas permis"},
        {"my_site.test", "Nom de site invalide : « _ » n'est pas permis"},
        {"caf\xC3\xA9.test", "Nom de site invalide : « \xC3\xA9 » n'est pas permis"},
        {"caf\xE9.test", "Nom de site invalide : « \xC3\xA9 » n'est pas permis"},  // Latin-1
        {"<Inconnu>", "Nom de site invalide : « < » n'est pas permis"},
        {".example.com", "Nom de site invalide : un point en trop"},
        {"example..com", "Nom de site invalide : un point en trop"},
        {"example.com.", "Nom de site invalide : un point en trop"},
        {"-a.test", "Nom de site invalide : une partie commence ou finit par « - »"},
        {"a-.test", "Nom de site invalide : une partie commence ou finit par « - »"},
        {"a.-b", "Nom de site invalide : une partie commence ou finit par « - »"},
        {"a.b-", "Nom de site invalide : une partie commence ou finit par « - »"},
        {"-", "Nom de site invalide : une partie commence ou finit par « - »"},
        {label64 + ".test", "Nom de site invalide : une partie dépasse 63 caractères"},
        {long254, "Nom de site invalide : plus de 253 caractères"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problem = HostNameProblem(c.name);
        // The quick test without a text agrees.
        EXPECT_EQ(IsHostName(c.name), c.problem == nullptr);
        if (c.problem == nullptr) {
            EXPECT_FALSE(problem.has_value()) << *problem;
        } else {
            EXPECT_EQ(problem.value_or("(valid)"), c.problem);
        }
    }
    // Looser than HostNameProblem: the underscore passes here, though the table above refuses
    // my_site.test.
    EXPECT_TRUE(HasOnlyHostNameCharacters("my_site.test-1"));
    EXPECT_FALSE(HasOnlyHostNameCharacters("a/b"));
    EXPECT_FALSE(HasOnlyHostNameCharacters("caf\xC3\xA9"));
}

}  // namespace
}  // namespace ormeau
