// The program's block in the system hosts file, written through the real
// file service and writer into real files.
#include "core/hosts_block.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "core/hosts_status.h"
#include "core/system_hosts.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using hostsblock::FindBlock;
using hostsblock::Place;
using testing::FaultyFileService;
using testing::PathSystemHosts;
using testing::RecordingView;
using testing::TempDir;

// Held as std::string so that expressions such as `kStart + "\n"` can build expected contents
// directly. Expected texts are put together from the marks themselves, so a change of their
// wording reaches the tests with no edit here.
const std::string kStart(hostsblock::kStartMark);
const std::string kEnd(hostsblock::kEndMark);

// A stock Debian 12 /etc/hosts.
const std::string kDebianHosts =
    "127.0.0.1\tlocalhost\n127.0.1.1\tdebian\n\n"
    "# The following lines are desirable for IPv6 capable hosts\n"
    "::1     localhost ip6-localhost ip6-loopback\nff02::1 ip6-allnodes\n"
    "ff02::2 ip6-allrouters\n";

// damagedLine counts from 1 and names the first line that breaks the order start, end. A start
// never closed is named at its own line (2 in the first case), a second start or a second whole
// block where the extra start stands (3).
TEST(FindBlock, ADamagedBlockIsSeenAtItsLine) {
    struct Case {
        const char* what;
        std::string content;
        std::size_t line;
    };
    const std::vector<Case> cases = {
        {"a start without an end", "127.0.0.1 a\n" + kStart + "\n10.0.0.1 b\n", 2},
        {"two starts", kStart + "\n10.0.0.1 b\n" + kStart + "\n" + kEnd + "\n", 3},
        {"an end alone", "127.0.0.1 a\n\n" + kEnd + "\n", 3},
        {"an end before a start", kEnd + "\r\n" + kStart + "\r\n" + kEnd + "\r\n", 1},
        {"a second whole block", kStart + "\n" + kEnd + "\n" + kStart + "\n" + kEnd + "\n", 3},
    };
    for (const Case& c : cases) {
        const Place place = FindBlock(c.content);
        EXPECT_EQ(place.state, Place::State::Damaged) << c.what;
        EXPECT_EQ(place.damagedLine, c.line) << c.what;
    }
}

// A near-match has to read as Absent, not Damaged: were it taken for a mark, a user's own comment
// that resembles one would make the file unusable for block writes.
TEST(FindBlock, OnlyAWholeLineIsAMark) {
    // Blanks around, another case or a longer text are no marks.
    for (const std::string& line :
         {" " + kStart, kStart + " ", kEnd + "e", std::string("# ormeau : fin")}) {
        EXPECT_EQ(FindBlock("127.0.0.1 a\n" + line + "\n").state, Place::State::Absent) << line;
    }
    // The offsets frame whole lines, line ends included: inner is the byte after the start mark's
    // CR LF, innerEnd the first byte of the end mark, end the byte after the end mark's CR LF. So
    // the substring between inner and innerEnd is "b\r\n", with its line end, and the text from
    // end on starts cleanly at "c".
    const std::string crlf = "a\r\n" + kStart + "\r\nb\r\n" + kEnd + "\r\nc\r\n";
    const Place place = FindBlock(crlf);
    ASSERT_EQ(place.state, Place::State::Whole);
    EXPECT_EQ(crlf.substr(place.inner, place.innerEnd - place.inner), "b\r\n");
    EXPECT_EQ(crlf.substr(place.end), "c\r\n");
}

// The bytes of a content, whole.
std::string Bytes(const Content& content) {
    std::string out;
    // Returning true from each call keeps the emission going, so the pieces add up to the whole
    // content, however it was divided.
    content.Emit([&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

// What the writer keeps of a file read a piece at a time (the lines outside
// the block, and the marks) gives the same block, and the same splices, as
// the whole file: over random files, every way of cutting them into pieces.
TEST(Condenser, KeepsWhatTheSplicesNeedHoweverTheFileIsCut) {
    // Whole marks are drawn as often as the other lines, so absent, whole and damaged blocks all
    // turn up. The near-marks and the lines of about 70 characters check that a line is judged on
    // its full text, even when it arrives over many pieces.
    const std::vector<std::string> lines = {kStart,
                                            kEnd,
                                            "127.0.0.1\tlocalhost",
                                            "",
                                            "# ORMEAU",
                                            "# ORMEAU : fin de tout",
                                            " " + kEnd,
                                            "10.0.0.1 x.test",
                                            std::string(70, 'a'),
                                            "# ORMEAU : " + std::string(60, 'b')};
    // A lone CR ends a line as well. Drawing "\r" and then an empty line ended by "\n" puts the
    // two bytes side by side, which then read as a single CR LF; both sides of the comparison have
    // to see it that way.
    const std::vector<std::string> ends = {"\n", "\r\n", "\r"};
    std::mt19937 random(7);
    // Gives a number from 0 to n - 1. n must be at least 1, since n - 1 would wrap round at 0.
    // below(12) therefore makes files of 0 to 11 lines, the empty file included.
    auto below = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const TextContent list("192.0.2.1 a.test\r\n192.0.2.2 b.test\r\n");
    for (int round = 0; round < 2000; ++round) {
        std::string file;
        for (std::size_t i = below(12); i > 0; --i)
            file += lines[below(lines.size())] + ends[below(3)];
        // Only one byte goes: a final "\n" or "\r" leaves the last line without an end, while a
        // final "\r\n" leaves a lone CR that still ends it.
        if (below(3) == 0 && !file.empty()) file.pop_back();  // a last line cut short
        // Small cuts fall inside marks and between the CR and the LF of one line end. The last
        // value is longer than the file, so a single Add takes it all.
        for (const std::size_t cut : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                      std::size_t{5}, std::size_t{8}, file.size() + 1}) {
            SCOPED_TRACE(::testing::PrintToString(file) + " cut " + std::to_string(cut));
            hostsblock::Condenser condenser;
            condenser.Reset();
            // The pieces must be added in file order and without gaps, as a mark may begin in one
            // and finish in the next. substr shortens the last piece to what is left.
            for (std::size_t at = 0; at < file.size(); at += cut) {
                condenser.Add(std::string_view(file).substr(at, cut));
            }
            const std::string kept(condenser.Finish());
            const Place whole = FindBlock(file);
            // The state has to agree for damaged files too, but damagedLine is not compared. A
            // damaged file has no block to splice, so the test moves on to the next cut.
            ASSERT_EQ(FindBlock(kept).state, whole.state);
            if (whole.state == Place::State::Damaged) continue;
            // The kept text stands in for the file here, so equal bytes show that a splice depends
            // on nothing in the old block's inner lines.
            EXPECT_EQ(Bytes(hostsblock::Splice::SpliceBlock(kept, {&list, 2})),
                      Bytes(hostsblock::Splice::SpliceBlock(file, {&list, 2})));
            EXPECT_EQ(Bytes(hostsblock::Splice::RemoveBlock(kept, "127.0.0.1 localhost")),
                      Bytes(hostsblock::Splice::RemoveBlock(file, "127.0.0.1 localhost")));
        }
    }
}

// Blanks before a # do not turn a comment into an entry, and blanks before an address do not hide
// one. The last case also has no final line end: an unended line still counts.
TEST(HoldsEntry, CommentsAndBlankLinesAreNoEntries) {
    EXPECT_FALSE(hostsblock::HoldsEntry(""));
    EXPECT_FALSE(hostsblock::HoldsEntry("\n  \t\r\n# 127.0.0.1 a\n\t# b\r"));
    EXPECT_TRUE(hostsblock::HoldsEntry("# a\n\t127.0.0.1 a"));
}

// Runs loads and empties against a "hosts" file in a temporary directory, with block mode on.
// GoogleTest builds a new fixture for each test, so nothing carries over between tests; a loop
// inside one test shares the directory and the state, and has to reset what it relies on.
class BlockMode : public ::testing::Test {
protected:
    BlockMode() : files(dir.path().string()), hosts(files, dir / "hosts") {
        state.settings.listFile = "hosts.txt";
        state.settings.defaultLine = "127.0.0.1 localhost";
        state.settings.blockMode = "Oui";
    }
    // Replaces the list in memory only; the file changes at the next Load.
    void List(const std::vector<std::string>& entries) {
        state.hostList.clear();
        for (const std::string& e : entries) state.hostList.push_back(e);
    }
    void Load() { LoadSystemHosts(state, platform, view); }
    void Empty() { EmptySystemHosts(state, platform, view); }
    std::string System() const { return dir.Read("hosts"); }
    // The status a new start with the same list reads from the file.
    HostsStatus StatusOfANewStart() {
        // Only the settings and the list are carried over, not the status, so the value returned
        // comes from reading the file and not from what an earlier call left in `state`.
        AppState fresh;
        fresh.settings = state.settings;
        fresh.hostList = state.hostList;
        RefreshStatus(fresh, platform, view);
        return fresh.hostsStatus;
    }
    // The failure a call raises; none (number 0) when it raises nothing.
    template <typename F>
    Failure FailureOf(F call) {
        // Only a Failure is caught: an exception of another type goes through and fails the test
        // instead of passing for "no failure".
        try {
            call();
        } catch (const Failure& f) {
            return f;
        }
        return Failure(0, {}, {});
    }

    // The order of these members matters, as they are built from top to bottom: files and hosts
    // need the directory's path, platformOf needs both of them, and platform refers into
    // platformOf. They are destroyed in reverse, so the directory goes last.
    TempDir dir;
    FaultyFileService files;
    PathSystemHosts hosts;
    testing::PlatformOf platformOf{files, hosts};
    Platform& platform = platformOf.platform;
    RecordingView view;
    AppState state;
};

TEST_F(BlockMode, TheMachinesFileIsKeptByteForByteThroughLoadEmptyLoad) {
    dir.Write("hosts", kDebianHosts);
    List({"192.0.2.10 site-un.test", "192.0.2.11 site-deux.test www.site-deux.test"});
    const std::string loaded = kDebianHosts + kStart +
                               "\n192.0.2.10 site-un.test\n"
                               "192.0.2.11 site-deux.test www.site-deux.test\n" +
                               kEnd + "\n";
    Load();
    EXPECT_EQ(System(), loaded);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    // The first load sets aside the file as it was before any block was written.
    EXPECT_EQ(dir.Read("hosts-origine"), kDebianHosts);
    Empty();
    EXPECT_EQ(System(), kDebianHosts);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    Load();
    EXPECT_EQ(System(), loaded);
    // A second load replaces the block where it stands.
    List({"192.0.2.12 site-trois.test"});
    Load();
    EXPECT_EQ(System(), kDebianHosts + kStart + "\n192.0.2.12 site-trois.test\n" + kEnd + "\n");
    // The copy is still the machine's original after three loads: a later load must not replace it
    // with a file that already holds a block.
    EXPECT_EQ(dir.Read("hosts-origine"), kDebianHosts);
}

TEST_F(BlockMode, ALineAnotherProgramAddsBetweenTwoLoadsIsKept) {
    dir.Write("hosts", kDebianHosts);
    List({"192.0.2.10 site-un.test"});
    Load();
    // Another tool (a VPN client, say) adds its line after the block, and one
    // before it.
    const std::string other = "10.8.0.1\tvpn.interne\n";
    // System() is read before the write begins, so the new file is the loaded one with foreign
    // lines on both sides of the block.
    dir.Write("hosts", other + System() + "# outil\n172.17.0.2 conteneur\n");
    List({"192.0.2.10 site-un.test", "192.0.2.11 site-deux.test"});
    Load();
    // The longer list grows inside the block, between the same neighbours. Moving the block to the
    // end of the file would put the "# outil" lines before it and fail here.
    EXPECT_EQ(System(), other + kDebianHosts + kStart +
                            "\n192.0.2.10 site-un.test\n192.0.2.11 site-deux.test\n" + kEnd +
                            "\n# outil\n172.17.0.2 conteneur\n");
    Empty();
    EXPECT_EQ(System(), other + kDebianHosts + "# outil\n172.17.0.2 conteneur\n");
}

TEST_F(BlockMode, LinesEndAsTheFilesDo) {
    struct Case {
        const char* what;
        std::string before, loaded, emptied;
    };
    const std::vector<Case> cases = {
        {"CR LF", "127.0.0.1 localhost\r\n::1 localhost\r\n",
         "127.0.0.1 localhost\r\n::1 localhost\r\n" + kStart + "\r\n10.0.0.1 a.test\r\n" + kEnd +
             "\r\n",
         "127.0.0.1 localhost\r\n::1 localhost\r\n"},
        {"a last line without its end", "127.0.0.1 localhost",
         "127.0.0.1 localhost\n" + kStart + "\n10.0.0.1 a.test\n" + kEnd + "\n",
         "127.0.0.1 localhost\n"},
        {"a missing file", "", kStart + "\n10.0.0.1 a.test\n" + kEnd + "\n",
         "127.0.0.1 localhost\n"},
        {"comments alone: the default line comes back", "# rien\r\n",
         "# rien\r\n" + kStart + "\r\n10.0.0.1 a.test\r\n" + kEnd + "\r\n",
         "# rien\r\n127.0.0.1 localhost\r\n"},
    };
    for (const Case& c : cases) {
        // Both the file and its saved copy go, so that each case starts as a first load. An empty
        // `before` then means a missing file, not an empty one.
        std::filesystem::remove(dir / "hosts");
        std::filesystem::remove(dir / "hosts-origine");
        if (!c.before.empty()) dir.Write("hosts", c.before);
        List({"10.0.0.1 a.test"});
        Load();
        EXPECT_EQ(System(), c.loaded) << c.what;
        Empty();
        EXPECT_EQ(System(), c.emptied) << c.what;
    }
}

// Both marks are written with nothing between them, so the place of the block is kept for the next
// load.
TEST_F(BlockMode, AnEmptyListLeavesAnEmptyBlock) {
    dir.Write("hosts", kDebianHosts);
    List({});
    Load();
    EXPECT_EQ(System(), kDebianHosts + kStart + "\n" + kEnd + "\n");
}

TEST_F(BlockMode, ADamagedBlockIsRefusedNamingFileAndLineAndNothingChanges) {
    const std::vector<std::pair<std::string, int>> damaged = {
        {kDebianHosts + kStart + "\n10.0.0.1 a.test\n", 8},
        {kDebianHosts + kStart + "\n" + kStart + "\n" + kEnd + "\n", 9},
        {kDebianHosts + kEnd + "\n", 8},
        {kEnd + "\r\n" + kStart + "\r\n", 1},
    };
    List({"10.0.0.1 a.test"});
    for (const auto& [content, line] : damaged) {
        dir.Write("hosts", content);
        // Emptying must refuse as loading does: without a sure end to the block, either could take
        // away lines that belong to the machine.
        for (const bool load : {true, false}) {
            state.hostsStatus = HostsStatus::Empty;
            // Cleared before each call, so that the empty check below proves the refused call
            // itself told the view nothing.
            view.calls.clear();
            const Failure f = FailureOf([&] { load ? Load() : Empty(); });
            EXPECT_EQ(f.number(), failure::kDamagedBlock);
            EXPECT_EQ(f.subject(), hosts.path + "\nligne " + std::to_string(line));
            EXPECT_EQ(System(), content);
            EXPECT_TRUE(view.calls.empty());
        }
    }
}

TEST_F(BlockMode, WithoutBlocOuiTheWholeFileIsWrittenAsBefore) {
    // Without block mode the marks are not looked for, so the lone start mark raises nothing and
    // is overwritten with the rest. The lines then end in CR LF although the old file used "\n",
    // and emptying leaves the default line alone.
    for (const char* bloc : {"", "Non", "oui!"}) {
        state.settings.blockMode = bloc;
        dir.Write("hosts", kDebianHosts + kStart + "\n");  // even a damaged block
        List({"10.0.0.1 a.test"});
        Load();
        EXPECT_EQ(System(), "10.0.0.1 a.test\r\n") << bloc;
        Empty();
        EXPECT_EQ(System(), "127.0.0.1 localhost\r\n") << bloc;
    }
}

TEST_F(BlockMode, TheMachinesLinesAfterTheBlockAreEntriesToo) {
    // A file whose own lines all follow the block (the block was put first by
    // hand, or another tool wrote above it) keeps them and gains no default.
    dir.Write("hosts", kStart + "\n10.0.0.1 a.test\n" + kEnd + "\n" + kDebianHosts);
    Empty();
    EXPECT_EQ(System(), kDebianHosts);
    // A comment before the block is no entry, but those after it are; looking only at the text
    // before the block would wrongly add the default line.
    dir.Write("hosts", "# en-tête\n" + kStart + "\n" + kEnd + "\n" + kDebianHosts);
    Empty();
    EXPECT_EQ(System(), "# en-tête\n" + kDebianHosts);
}

TEST_F(BlockMode, AListLineThatReadsAsAMarkNeverEntersTheBlock) {
    // A list kept from a file that had a block: both marks among its lines.
    dir.Write("hosts", kDebianHosts);
    // The last entry carries a CR of its own. Followed by "\n" in the file, it would read as the
    // end mark ended by CR LF, so it has to be left out like the plain marks.
    List({kStart, "192.0.2.10 site-un.test", kEnd, "192.0.2.11 site-deux.test", kEnd + "\r"});
    const std::string loaded = kDebianHosts + kStart +
                               "\n192.0.2.10 site-un.test\n192.0.2.11 site-deux.test\n" + kEnd +
                               "\n";
    Load();
    EXPECT_EQ(System(), loaded);
    // The list has five entries and the block two lines, yet the status is Loaded: the comparison
    // has to leave out the same lines as the write does.
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    // The block stays whole: the next writes work, and the file read again
    // (another program's line, or a new start) still holds the list.
    Load();
    EXPECT_EQ(System(), loaded);
    dir.Write("hosts", System() + "10.8.0.1 vpn.interne\n");
    SystemHostsChanged(state, platform, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    EXPECT_EQ(StatusOfANewStart(), HostsStatus::Loaded);
    // An edit of the list is still seen.
    state.hostList.push_back("192.0.2.12 site-trois.test");
    // The file is unchanged here and still holds its block; the status leaves Loaded because the
    // list no longer matches it.
    UpdateStatus(state, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    Empty();
    EXPECT_EQ(System(), kDebianHosts + "10.8.0.1 vpn.interne\n");
    // A default line that reads as a mark is not appended either.
    state.settings.defaultLine = kEnd;
    dir.Write("hosts", "# rien\n");
    // "# rien" holds no entry, so emptying would normally append the default line. Written here,
    // it would be an end mark alone, and the next load or empty would refuse the file as damaged.
    Load();
    Empty();
    EXPECT_EQ(System(), "# rien\n");
}

// The splice over random files and lists: every byte outside the block stays,
// the block holds the list's lines but those that read as marks, and taking
// the block out gives the file back (with the default line where no entry is
// left).
TEST_F(BlockMode, TheSpliceKeepsTheFileAndTakesTheListOverRandomFilesAndLists) {
    // Blanks, comments, entries and near-marks, but no whole mark: one here would damage the file
    // and break the Whole state expected below.
    const std::vector<std::string> fileLines = {"127.0.0.1\tlocalhost",
                                                "::1     localhost ip6-localhost",
                                                "",
                                                "   ",
                                                "# commentaire",
                                                "\t# 10.0.0.1 ancien",
                                                "10.8.0.1 vpn.interne",
                                                "# ORMEAU",
                                                " " + kEnd,
                                                kStart + " ",
                                                "192.168.1.9 nas # maison"};
    // Unlike the file's lines, these include both whole marks, which must not reach the block, and
    // near-marks, which must.
    const std::vector<std::string> listLines = {"192.0.2.10 site-un.test",
                                                "127.0.0.1 a.test b.test",
                                                "",
                                                "# note",
                                                kStart,
                                                kEnd,
                                                " " + kEnd,
                                                "10.0.0.1\tx.test",
                                                "# ORMEAU : fin de la liste"};
    std::mt19937 random(24);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    // Gives 0 to `most`, both included, so count(1) is a coin toss.
    auto count = [&](int most) { return std::uniform_int_distribution<int>(0, most)(random); };
    auto holdsEntry = [](const std::string& line) {
        const std::size_t first = line.find_first_not_of(" \t");
        return first != std::string::npos && line[first] != '#';
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const std::string end = count(1) ? "\n" : "\r\n";
        // Set by `lines` for the text before and after the block alike, but not for the old
        // block's own entry, which goes away with the block and must not hold back the default
        // line.
        bool entries = false;
        auto lines = [&](int most) {
            std::string text;
            for (int i = count(most); i > 0; --i) {
                const std::string line = pick(fileLines);
                entries = entries || holdsEntry(line);
                text += line + end;
            }
            return text;
        };
        std::string pre = lines(6);
        const bool hadBlock = count(1);
        std::string oldBlock;
        if (hadBlock) oldBlock = kStart + end + "10.0.0.9 vieux.test" + end + kEnd + end;
        std::string post = hadBlock ? lines(4) : "";
        // The last line may have no end.
        std::string& last = hadBlock ? post : pre;
        // Takes off the whole line end, one byte or two.
        if (!last.empty() && count(1)) last.erase(last.size() - end.size());
        // Looked at again rather than assumed: when the last line was empty, removing its end from
        // "a\n\n" leaves "a\n", which is still ended.
        const bool unended = !last.empty() && last.back() != '\n';
        const std::string file = pre + oldBlock + post;
        std::filesystem::remove(dir / "hosts");
        // When there is no text, a coin toss chooses between an empty file and a missing one; both
        // must give the same result.
        if (!file.empty() || count(1)) dir.Write("hosts", file);
        // The file's line end is its first line's.
        const std::string fileEnd =
            file.find("\r\n") != std::string::npos && file.find('\n') == file.find("\r\n") + 1
                ? "\r\n"
                : "\n";

        std::vector<std::string> list;
        std::string inner;
        for (int i = count(8); i > 0; --i) {
            list.push_back(pick(listLines));
            // The expected block keeps the list's order and repeats, drops the whole marks, and
            // ends its lines as the file does.
            if (list.back() != kStart && list.back() != kEnd) inner += list.back() + fileEnd;
        }
        List(list);
        Load();
        // Only a new block placed after an unended line needs this extra line end. With an old
        // block, the text before it is already ended, and an unended text after it stays as it is.
        const std::string gap = !hadBlock && unended ? fileEnd : "";
        const std::string before = hadBlock ? pre : pre + gap;
        EXPECT_EQ(System(), before + kStart + fileEnd + inner + kEnd + fileEnd + post);
        EXPECT_EQ(FindBlock(System()).state, Place::State::Whole);
        EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
        EXPECT_EQ(StatusOfANewStart(), HostsStatus::Loaded);

        Empty();
        // The line end added before the block stays after it is removed, so `before` is used here
        // and not `pre`.
        std::string emptied = before + post;
        if (!entries) {
            if (!emptied.empty() && emptied.back() != '\n') emptied += fileEnd;
            emptied += state.settings.defaultLine + fileEnd;
        }
        EXPECT_EQ(System(), emptied);
        EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    }
}

// Through the program's own system hosts file: what the status read found,
// and what each write wrote, spare the next block write a read of the whole
// file while nothing else touched it; a change the watch reports is read.
TEST(KnownSystemHosts, TheStatusReadAndEachWriteSpareTheNextWriteAWholeRead) {
    TempDir dir;
    testing::FakePlatform<> fake(dir.path().string());
    RecordingView view;
    AppState state;
    state.settings.defaultLine = "127.0.0.1 localhost";
    state.settings.blockMode = "Oui";
    state.hostList.push_back("192.0.2.10 site-un.test");
    const std::string block = kStart + "\n192.0.2.10 site-un.test\n" + kEnd + "\n";
    // Set up as a machine already loaded once: the saved copy exists, and the block holds an entry
    // other than the list's.
    dir.Write("hosts-origine", kDebianHosts);
    dir.Write("hosts", kDebianHosts + kStart + "\n10.0.0.9 vieux.test\n" + kEnd + "\n");
    // A running total, read afresh at each check.
    auto spared = [&] { return fake.systemHosts.known().spared(); };
    // This read has to come before the first load, which uses what it found; that makes the first
    // spared read.
    RefreshStatus(state, fake.platform, view);
    LoadSystemHosts(state, fake.platform, view);
    EXPECT_EQ(dir.Read("hosts"), kDebianHosts + block);
    EXPECT_EQ(spared(), 1u);
    LoadSystemHosts(state, fake.platform, view);
    EXPECT_EQ(dir.Read("hosts"), kDebianHosts + block);
    EXPECT_EQ(spared(), 2u);
    // Another program's line, read by the watch, then the block removed
    // around it.
    std::ofstream(dir / "hosts", std::ios::app) << "10.8.0.1 vpn.interne\n";
    // Reads the appended line, so that the removal below can rely on what is known of the file and
    // still keep that line.
    SystemHostsChanged(state, fake.platform, view);
    EmptySystemHosts(state, fake.platform, view);
    EXPECT_EQ(dir.Read("hosts"), kDebianHosts + "10.8.0.1 vpn.interne\n");
    EXPECT_EQ(spared(), 3u);
    // The watch's report not come yet: read whole, the line still kept.
    LoadSystemHosts(state, fake.platform, view);
    std::ofstream(dir / "hosts", std::ios::app) << "10.8.0.2 vpn2.interne\n";
    LoadSystemHosts(state, fake.platform, view);
    // The earlier empty had removed the block, so the next load put a new one after the first VPN
    // line; the second VPN line was appended after that block and stays there.
    EXPECT_EQ(dir.Read("hosts"),
              kDebianHosts + "10.8.0.1 vpn.interne\n" + block + "10.8.0.2 vpn2.interne\n");
    EXPECT_EQ(spared(), 3u);
}

// Whether the real resolver answers for `name`.
bool Resolves(const std::string& name) {
    // getent asks the system's resolver and exits with 0 only when it finds the name. The name
    // goes into a shell command as it stands, so callers pass plain host names.
    return std::system(("getent hosts " + name + " > /dev/null").c_str()) == 0;
}

// The real /etc/hosts, inside a private mount namespace where a temporary
// file stands over it (etc_hosts_namespace.sh), read by the real resolver.
TEST(BlockResolver, TheMachinesNameAndTheListsSitesResolveAfterEachWrite) {
    // This check must stay ahead of everything else: further down the test opens /etc/hosts for
    // writing, which empties it, and outside the namespace that would be the machine's real file.
    if (std::getenv("ORMEAU_ETC_HOSTS_BOUND") == nullptr) {
        GTEST_SKIP() << "only in a namespace with /etc/hosts bound over";
    }
    TempDir dir;
    FaultyFileService files(dir.path().string());
    PathSystemHosts hosts(files, "/etc/hosts");
    testing::PlatformOf platformOf(files, hosts);
    Platform& platform = platformOf.platform;
    RecordingView view;
    AppState state;
    state.settings.listFile = "hosts.txt";
    state.settings.defaultLine = "127.0.0.1 localhost";
    state.settings.blockMode = "Oui";
    state.hostList.push_back("192.0.2.10\tsite-un.test");
    state.hostList.push_back("192.0.2.11 site-deux.test www.site-deux.test");
    // Rewritten in place, since a file that is a mount point cannot be replaced by renaming
    // another over it.
    FILE* out = std::fopen("/etc/hosts", "w");
    ASSERT_NE(out, nullptr);
    std::fputs(kDebianHosts.c_str(), out);
    std::fclose(out);

    const std::string loaded = kDebianHosts + kStart +
                               "\n192.0.2.10\tsite-un.test\n"
                               "192.0.2.11 site-deux.test www.site-deux.test\n" +
                               kEnd + "\n";
    // The second load checks that a file which has had its block removed takes one again.
    for (const bool load : {true, false, true}) {
        load ? LoadSystemHosts(state, platform, view) : EmptySystemHosts(state, platform, view);
        EXPECT_EQ(files.ReadAll("/etc/hosts"), load ? loaded : kDebianHosts);
        EXPECT_TRUE(Resolves("debian")) << load;
        EXPECT_TRUE(Resolves("localhost")) << load;
        // The .test names are reserved and have no public address, so they resolve only while the
        // block is in the file. This one is the second name on its line, which shows that the
        // aliases are read too.
        EXPECT_EQ(Resolves("www.site-deux.test"), load);
        EXPECT_EQ(Resolves("site-un.test"), load);
    }
}

}  // namespace
}  // namespace ormeau
