// The rows' marks against the system resolver itself: random and tricky lists
// are written into /etc/hosts (in a private mount namespace, where a
// temporary file is bound over it) and every name is looked up with
// `getent -s files hosts` and glibc's own IPv4 look-up. The list's reading of
// each line (which lines the resolver reads, by which address families,
// with which names) must give the very answers the resolver gives, and a row
// is marked as repeating an earlier one exactly when the resolver answers a
// look-up of its name from that earlier row.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/entry.h"
#include "core/line_rules.h"
#include "core/list_file.h"
#include "core/row_diagnosis.h"

extern "C" int __nss_configure_lookup(const char* db, const char* service_line);

namespace ormeau {
namespace {

bool Bound() {
    return std::getenv("ORMEAU_ETC_HOSTS_BOUND") != nullptr;
}

void WriteEtcHosts(const std::string& content) {
    FILE* out = std::fopen("/etc/hosts", "w");
    ASSERT_NE(out, nullptr);
    std::fwrite(content.data(), 1, content.size(), out);
    std::fclose(out);
}

// The first address `getent -s files hosts NAME` prints (IPv6 first, as
// getent asks), or none.
std::optional<std::string> GetentFirst(const std::string& name) {
    const std::string command = "getent -s files hosts '" + name + "' 2>/dev/null";
    FILE* in = ::popen(command.c_str(), "r");
    if (in == nullptr) return std::nullopt;
    char line[4096];
    std::optional<std::string> first;
    if (std::fgets(line, sizeof line, in) != nullptr) {
        std::string text(line);
        first = text.substr(0, text.find_first_of(" \t\n"));
    }
    while (std::fgets(line, sizeof line, in) != nullptr) {
    }
    ::pclose(in);
    return first;
}

// The first IPv4 address glibc's files service answers for `name`.
std::optional<std::string> IPv4First(const std::string& name) {
    hostent* h = ::gethostbyname2(name.c_str(), AF_INET);
    if (h == nullptr || h->h_addr_list[0] == nullptr) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, h->h_addr_list[0], text, sizeof text);
    return std::string(text);
}

// The address as the resolver prints it for `family`.
std::string Printed(std::string_view address, unsigned family) {
    const std::string copy(address);
    if (address.find(':') == std::string_view::npos) {
        in_addr a{};
        ::inet_pton(AF_INET, copy.c_str(), &a);
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        return text;
    }
    in6_addr a{};
    ::inet_pton(AF_INET6, copy.c_str(), &a);
    char text[INET6_ADDRSTRLEN];
    if (family == kFamilyIPv4) {
        ::inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET6, &a, text, sizeof text);
    }
    return text;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerOf(std::string_view s) {
    std::string out;
    for (const char c : s) out.push_back(Lower(c));
    return out;
}

// The first row of `rows` (by the list's reading) giving each name for each
// family, among the rows that `counts` keeps.
using Holders = std::map<std::pair<std::string, unsigned>, std::size_t>;
template <typename Counts>
Holders FirstHolders(const std::vector<std::string>& rows, Counts counts) {
    Holders holders;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!counts(rows[r])) continue;
        const EntryFields f = SplitEntryLine(rows[r]);
        if (f.kind != LineKind::Entry) continue;
        const unsigned families = FamiliesOf(f.address);
        std::string_view names = f.names;
        for (std::string_view n = NextWord(names); !n.empty(); n = NextWord(names)) {
            for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
                if (families & family) holders.emplace(std::pair{LowerOf(n), family}, r);
            }
        }
    }
    return holders;
}

std::string AddressOf(const std::string& row) {
    return std::string(SplitEntryLine(row).address);
}

// Checks the resolver's answers for `names` against the holders of `rows`,
// which stand in /etc/hosts in that order.
void ExpectAnswers(const std::vector<std::string>& rows, const Holders& holders,
                   const std::vector<std::string>& names, const char* what) {
    for (const std::string& name : names) {
        SCOPED_TRACE(std::string(what) + ": " + name);
        const auto v6 = holders.find({LowerOf(name), kFamilyIPv6});
        const auto v4 = holders.find({LowerOf(name), kFamilyIPv4});
        std::optional<std::string> expected;
        if (v6 != holders.end()) {
            expected = Printed(AddressOf(rows[v6->second]), kFamilyIPv6);
        } else if (v4 != holders.end()) {
            expected = Printed(AddressOf(rows[v4->second]), kFamilyIPv4);
        }
        EXPECT_EQ(GetentFirst(name), expected);
        std::optional<std::string> expected4;
        if (v4 != holders.end()) expected4 = Printed(AddressOf(rows[v4->second]), kFamilyIPv4);
        const std::optional<std::string> got4 = IPv4First(name);
        // The resolver answers the IPv4 loopback from a "::1" line too.
        if (got4 == "127.0.0.1" && expected4 != got4) continue;
        EXPECT_EQ(got4, expected4);
    }
}

std::vector<std::string> RandomList(std::mt19937& random, std::vector<std::string>& names) {
    const std::vector<std::string> addresses = {
        "127.0.0.1", "10.0.0.4", "192.0.2.7", "::1", "2001:db8::5", "::ffff:10.9.9.9",
        "::FFFF:192.0.2.8", "fe80::1", "0:0:0:0:0:ffff:a00:5",
        // Addresses the resolver does not read.
        "1.2.3.256", "fe80::1%eth0", "01.2.3.4", "1.2.3", "0x7f.0.0.1", "1::2::3",
        "::ffff:1.2.3.4.5", "abc", "127.0.0.1/8", "[::1]"};
    const std::vector<std::string> separators = {" ", "\t", "\v", "\f", " \t ", "\t\v"};
    const std::vector<std::string> badNames = {"x/y.test", "a:b.test", "q\"r.test",
                                               "caf\xc3\xa9.test", "t\x01.test"};
    names.clear();
    for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(i) + ".test");
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[random() % from.size()];
    };
    const auto name = [&] {
        std::string n = pick(names);
        if (random() % 4 == 0) n[0] = 'N';  // the resolver ignores case
        if (random() % 12 == 0) return pick(badNames);
        return n;
    };
    std::vector<std::string> rows;
    for (int i = 0; i < 1000; ++i) {
        const int kind = static_cast<int>(random() % 20);
        if (kind == 0) {
            rows.push_back(random() % 2 ? "" : " \t");
            continue;
        }
        std::string line;
        if (kind == 1) line += "# ";
        if (kind == 2) line += "#";
        if (random() % 5 == 0) line += pick(separators);
        line += pick(addresses);
        const int count = static_cast<int>(random() % 3);
        for (int k = 0; k <= count; ++k) line += pick(separators) + name();
        if (random() % 10 == 0) line += random() % 2 ? "#" + name() : " # " + name();
        if (random() % 10 == 0) line += pick(separators);
        rows.push_back(line);
    }
    return rows;
}

TEST(Resolver, TheMarksAgreeWithTheSystemResolver) {
    if (!Bound()) GTEST_SKIP() << "only in a namespace with /etc/hosts bound over";
    ASSERT_EQ(__nss_configure_lookup("hosts", "files"), 0);
    std::mt19937 random(23);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> names;
        std::vector<std::string> rows = RandomList(random, names);
        if (round == 0) {
            // The cases seen to go wrong, first.
            rows.insert(
                rows.begin(),
                {"1.2.3.256 d1.test", "10.0.0.1 d1.test", "fe80::1%eth0 d2.test", "::2 d2.test",
                 "::ffff:10.9.9.9 d4.test", "10.0.0.4 d4.test", "10.0.0.7\vd7.test",
                 "10.0.0.8\fd8.test", "10.0.0.9 d9.test#d10.test", "10.0.0.10 d10.test"});
            for (const char* n :
                 {"d1.test", "d2.test", "d4.test", "d7.test", "d8.test", "d9.test", "d10.test"}) {
                names.push_back(n);
            }
        }
        HostList list;
        for (const std::string& row : rows) list.push_back(row);

        // What the resolver reads of the list as it stands: its reading of
        // addresses, separators and comments.
        std::string raw;
        for (const std::string& row : rows) raw += row + "\n";
        WriteEtcHosts(raw);
        ExpectAnswers(rows, FirstHolders(rows, [](const std::string&) { return true; }), names,
                      "the list as it stands");

        // What the list writes: the repetitions it marks are the resolver's.
        std::string written;
        ListContent(list, /*writtenOnly=*/true).Emit([&](std::string_view piece) {
            written.append(piece);
            return true;
        });
        WriteEtcHosts(written);
        const Holders holders =
            FirstHolders(rows, [](const std::string& row) { return EntryGoesOut(row); });
        ExpectAnswers(rows, holders, names, "what the list writes");

        ListDiagnosis diagnosis(list);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const EntryFields f = SplitEntryLine(rows[r]);
            if (!EntryGoesOut(rows[r])) continue;
            std::string expected;
            std::string_view ns = f.names;
            for (std::string_view n = NextWord(ns); !n.empty(); n = NextWord(ns)) {
                std::size_t first = r;
                for (const unsigned family : {kFamilyIPv4, kFamilyIPv6}) {
                    if ((FamiliesOf(f.address) & family) == 0) continue;
                    first = std::min(first, holders.at({LowerOf(n), family}));
                }
                if (first < r) expected += kDuplicateNameText + std::to_string(first + 1) + "\n";
            }
            std::string got;
            const std::string reasons = diagnosis.Diagnose(r).reasons;
            for (std::size_t at = reasons.find(kDuplicateNameText); at != std::string::npos;
                 at = reasons.find(kDuplicateNameText, at + 1)) {
                got += reasons.substr(at, reasons.find('\n', at) - at) + "\n";
            }
            EXPECT_EQ(got, expected) << "row " << r + 1 << ": " << rows[r];
        }
    }
}

}  // namespace
}  // namespace ormeau
