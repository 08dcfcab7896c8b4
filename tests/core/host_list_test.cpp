#include "core/host_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "core/line_rules.h"
#include "core/list_file.h"
#include "core/text.h"

namespace ormeau {
namespace {

TEST(HostList, LoadsLinesAsReadAndJoinsWithCrLf) {
    HostList list;
    EXPECT_EQ(list.AppendLines("127.0.0.1 a\n# comment\r\n\r10.0.0.1 b"), 4u);
    EXPECT_EQ(list.ToVector(),
              (std::vector<std::string>{"127.0.0.1 a", "# comment", "", "10.0.0.1 b"}));
    EXPECT_EQ(list.Joined(), "127.0.0.1 a\r\n# comment\r\n\r\n10.0.0.1 b\r\n");
}

TEST(HostList, EmitsTheJoinedBytesInPiecesWhateverTheirSize) {
    HostList list;
    list.AppendLines("127.0.0.1 a\n\n# comment\r\n" + std::string(5000, 'L') + "\nz");
    list.push_back(std::string("nul\0byte", 8));
    list.AppendLines("crlf 1\r\ncrlf 2\r\n\r\ncrlf 3\r\rlone cr\r\nfin");
    list.erase(1);
    const std::string joined = list.Joined();
    EXPECT_EQ(list.JoinedSize(), joined.size());
    for (std::size_t piece : {1u, 2u, 3u, 13u, 4096u, 5002u, 256u * 1024}) {
        std::string out;
        list.EmitJoined(piece, [&](std::string_view p) {
            out += p;
            return true;
        });
        EXPECT_EQ(out, joined) << piece;
    }
    std::size_t calls = 0;
    list.EmitJoined(4, [&](std::string_view) { return ++calls < 2; });
    EXPECT_EQ(calls, 2u);  // stops when told
}

TEST(HostList, AnEditedListGoesOutInFullPieces) {
    // A loaded list with every tenth entry taken out and some added: its
    // runs between the gaps are short, and each piece still fills up (each
    // piece is one write to the disk).
    HostList list;
    std::string content;
    for (int i = 0; i < 10000; ++i) content += "0.0.0.0 ads" + std::to_string(i) + ".example\r\n";
    list.AppendLines(content);
    for (std::size_t at = 0; at < list.size(); at += 9) list.erase(at);
    for (int i = 0; i < 50; ++i) list.push_back("127.0.0.1 site" + std::to_string(i) + ".test");
    constexpr std::size_t kPiece = 4096;
    std::size_t pieces = 0;
    std::string out;
    list.EmitJoined(kPiece, [&](std::string_view p) {
        EXPECT_LE(p.size(), kPiece);
        ++pieces;
        out += p;
        return true;
    });
    EXPECT_EQ(out, list.Joined());
    EXPECT_LE(pieces, 2 * (out.size() / kPiece + 1));
}

// Lines as a plain reading of the line ends gives them.
std::vector<std::string> SplitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
            if (c == '\r' && i + 1 < content.size() && content[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(HostList, LargeContentsGiveTheSameLinesWhereverTheyAreCut) {
    // Contents large enough to be indexed in slices: every kind of line end
    // at random places (a CR LF may straddle any cut), empty lines, lines
    // longer than a slice, a content of one single line, and none ending the
    // last line.
    std::mt19937 random(11);
    const char* ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
    std::string mixed;
    while (mixed.size() < (9u << 20)) {
        mixed += "10.0.0." + std::to_string(random() % 256) + " h" + std::to_string(random());
        if (random() % 5000 == 0) mixed += std::string(3u << 20, 'x');
        mixed += ends[random() % 5];
    }
    const std::string contents[] = {mixed, mixed + "no end", std::string(9u << 20, 'y'),
                                    std::string(9u << 20, '\r'), std::string(9u << 20, '\n')};
    for (const std::string& content : contents) {
        HostList list;
        list.push_back("before");
        const std::vector<std::string> expected = SplitLines(content);
        ASSERT_EQ(list.AppendLines(content), expected.size());
        ASSERT_EQ(list.size(), expected.size() + 1);
        std::vector<std::string> all = list.ToVector();
        ASSERT_EQ(all.front(), "before");
        all.erase(all.begin());
        EXPECT_TRUE(all == expected);
        // Reached by index, and edited, across the slices' blocks.
        EXPECT_TRUE(list[1] == expected.front());
        EXPECT_TRUE(list[list.size() - 1] == expected.back());
        list.erase(1);
        list.push_back("after");
        EXPECT_EQ(list.size(), expected.size() + 1);
        EXPECT_EQ(list[list.size() - 1], "after");
    }
}

TEST(HostList, EraseAndAppendKeepOrderAndBytes) {
    HostList list;
    list.AppendLines("a\r\nb\r\nc\r\n");
    list.erase(1);
    list.push_back("d\xe9");
    list.AppendLines("e\nf");
    EXPECT_EQ(list.ToVector(), (std::vector<std::string>{"a", "c", "d\xe9", "e", "f"}));
    EXPECT_THROW(list.erase(5), std::out_of_range);
}

TEST(HostList, AppendingAnEntryOfItsOwnIsSafe) {
    HostList list;
    list.AppendLines("first entry that is long enough to matter\r\n");
    for (int i = 0; i < 100; ++i) list.push_back(list[0]);  // the buffer grows under it
    for (std::size_t i = 0; i < list.size(); ++i) {
        ASSERT_EQ(list[i], "first entry that is long enough to matter");
    }
}

TEST(HostList, CopiesAndMovesKeepTheirEntriesWhateverBecomesOfTheSource) {
    // Many added entries, over several of the buffers that hold them, after
    // a loaded content and a second one.
    auto source = std::make_unique<HostList>();
    source->AppendLines("127.0.0.1 a\r\n127.0.0.1 b\r\n");
    std::vector<std::string> expected{"127.0.0.1 a", "127.0.0.1 b"};
    for (int i = 0; i < 20000; ++i) {
        expected.push_back("10.0.0.1 site-" + std::to_string(i) + ".test");
        source->push_back(expected.back());
    }
    source->AppendLines("x");
    expected.push_back("x");
    source->erase(1);
    expected.erase(expected.begin() + 1);

    HostList copy(*source);
    HostList assigned;
    assigned.push_back("old");
    assigned = *source;
    HostList moved(std::move(*source));
    source.reset();
    EXPECT_EQ(copy.ToVector(), expected);
    EXPECT_EQ(assigned.ToVector(), expected);
    EXPECT_EQ(moved.ToVector(), expected);
    copy.push_back("y");
    EXPECT_EQ(moved.size(), expected.size());
    // Over several blocks and buffers, the pieces still make the whole.
    for (const HostList* list : {&copy, &moved}) {
        std::string out;
        list->EmitJoined(1000, [&](std::string_view p) {
            out += p;
            return true;
        });
        EXPECT_EQ(out, list->Joined());
        EXPECT_EQ(list->JoinedSize(), out.size());
    }
}

TEST(HostList, TakingEntriesOutAnywhereKeepsTheOthersInOrder) {
    // Enough entries for several blocks of the index; entries taken out at
    // the start, the end, block edges and at random, until none is left,
    // read in order and out of order after each step.
    HostList list;
    std::string content;
    std::vector<std::string> expected;
    for (int i = 0; i < 10000; ++i) {
        expected.push_back("10.0.0.1 e" + std::to_string(i));
        content += expected.back() + "\r\n";
    }
    list.AppendLines(content);
    std::mt19937 random(7);
    bool added = false;
    while (!expected.empty()) {
        const std::size_t n = expected.size();
        const std::size_t picks[] = {0, n - 1, std::min<std::size_t>(4095, n - 1),
                                     std::min<std::size_t>(4096, n - 1), random() % n};
        const std::size_t at = picks[random() % 5];
        list.erase(at);
        expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at));
        ASSERT_EQ(list.size(), expected.size());
        if (expected.size() % 97 == 0 || expected.size() < 50) {
            ASSERT_EQ(list.ToVector(), expected);
            for (std::size_t k = 0; k < expected.size(); k += 1 + expected.size() / 7) {
                const std::size_t i = (k * 7919) % expected.size();
                ASSERT_EQ(list[i], expected[i]) << i;
            }
        }
        if (expected.size() == 5000 && !added) {
            added = true;
            list.push_back("added");
            expected.push_back("added");
        }
    }
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.Joined(), "");
}

TEST(HostList, PuttingEntriesInAnywhereKeepsTheOthersInOrder) {
    // Entries put in at the start, the end, the edges of full blocks (which
    // split) and at random, mixed with entries taken out; read in order, out
    // of order and as the joined bytes after each step.
    HostList list;
    std::vector<std::string> expected;
    std::string content;
    for (int i = 0; i < 9000; ++i) {
        expected.push_back("10.0.0.1 e" + std::to_string(i));
        content += expected.back() + "\r\n";
    }
    list.AppendLines(content);
    std::mt19937 random(11);
    for (int step = 0; step < 6000; ++step) {
        const std::size_t n = expected.size();
        const std::size_t picks[] = {0, n, std::min<std::size_t>(4096, n),
                                     std::min<std::size_t>(2048, n), random() % (n + 1)};
        const std::size_t at = picks[random() % 5];
        if (step % 5 == 4 && n != 0) {
            list.erase(at % n);
            expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(at % n));
        } else {
            const std::string entry = "put " + std::to_string(step);
            list.insert(at, entry);
            expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(at), entry);
        }
        ASSERT_EQ(list.size(), expected.size());
        if (step % 499 == 0) {
            ASSERT_EQ(list.ToVector(), expected);
            for (std::size_t k = 0; k < expected.size(); k += 1 + expected.size() / 13) {
                const std::size_t i = (k * 7919) % expected.size();
                ASSERT_EQ(list[i], expected[i]) << i;
            }
        }
    }
    std::string joined;
    for (const std::string& e : expected) joined += e + "\r\n";
    EXPECT_EQ(list.Joined(), joined);
    EXPECT_EQ(list.JoinedSize(), joined.size());
    EXPECT_THROW(list.insert(list.size() + 1, "x"), std::out_of_range);
    HostList empty;
    empty.insert(0, "seule");
    EXPECT_EQ(empty.ToVector(), std::vector<std::string>{"seule"});
}

TEST(HostList, SplitsAnyMixOfLineEndsAsTheTextRulesDo) {
    // Random texts of letters, CR and LF, long enough for the wide scan and
    // its tail, against the plain line splitter.
    std::mt19937 random(20261220);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n', ' '};
    for (int round = 0; round < 2000; ++round) {
        std::string text(random() % 300, ' ');
        for (char& c : text) c = alphabet[random() % sizeof alphabet];
        HostList list;
        const std::string prefix = round % 2 ? "x\r" : "";  // appended after entries already there
        if (!prefix.empty()) list.AppendLines(prefix);
        list.AppendLines(text);
        std::vector<std::string> expected = SplitLines(prefix);
        for (auto& line : SplitLines(text)) expected.push_back(line);
        ASSERT_EQ(list.ToVector(), expected) << round;
    }
}

TEST(HostList, HoldsMoreThanSixteenBitsOfEntries) {
    std::string content;
    for (int i = 0; i < 70000; ++i) content += "127.0.0.1 h" + std::to_string(i) + "\r\n";
    HostList list;
    EXPECT_EQ(list.AppendLines(content), 70000u);
    EXPECT_EQ(list[69999], "127.0.0.1 h69999");
    EXPECT_EQ(list.Joined(), content);
}

// What the list writes into the system hosts file: its lines that go out, in
// order, whether they stand in a file's buffer as read or were added; the
// written summary is that of those lines.
TEST(HostList, WritesOnlyTheLinesThatGoOut) {
    const std::vector<std::string> lines = {
        "127.0.0.300 www.x.test", "127.0.0.1 a.test", "127.0.0.1 b.test",
        "# 127.0.0.1 off.test",   "# comment",        "",
        "127.0.0.1 http://x/",    "127.0.0.1 c.test", "1.2.3.256 y.test",
        "127.0.0.1 d.test"};
    std::string file;
    std::string expected;
    for (const std::string& l : lines) {
        file += l + "\r\n";
        if (LineGoesOut(l)) expected += l + "\r\n";
    }
    for (const int how : {0, 1, 2}) {
        SCOPED_TRACE(how);
        HostList list;
        if (how == 0) {
            list.AppendLines(file);  // as read: runs of CR LF lines in one buffer
        } else if (how == 1) {
            for (const std::string& l : lines) list.push_back(l);
        } else {
            list.AppendLines(file);
            list.erase(4);
            list.insert(4, "# comment");  // one line moved out of its run
            list.insert(0, "127.0.0.1 first.test");
            list.erase(0);
        }
        std::string written;
        ListContent(list, /*writtenOnly=*/true).Emit([&](std::string_view piece) {
            written.append(piece);
            return true;
        });
        EXPECT_EQ(written, expected);
        EXPECT_EQ(list.WrittenSize(), expected.size());
        EXPECT_EQ(list.WrittenSummary(), SummaryOfLines(expected));
        EXPECT_EQ(list.Summary(), SummaryOfLines(file));
    }
}

}  // namespace
}  // namespace ormeau
