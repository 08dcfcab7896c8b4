// The digest kept with the list, and the status rules in both modes.
#include "core/hosts_status.h"

#include <gtest/gtest.h>

#include "core/hosts_block.h"
#include "core/list_edits.h"
#include "core/system_hosts.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FaultyFileService;
using testing::PathSystemHosts;
using testing::RecordingView;
using testing::TempDir;

// The reference for the tests below: it feeds the entries in order to a fresh builder, so it
// depends on no earlier edit and on none of the digest's internal layout.
EntrySummary FromScratch(const std::vector<std::string>& entries) {
    EntrySummaryBuilder builder;
    for (const std::string& e : entries) builder.Add(e);
    return builder.Summary();
}

// The calls that read or wrote a file: a look at a file's stamp reads none
// of its bytes.
std::vector<std::string> ReadsAndWrites(const FaultyFileService& files) {
    std::vector<std::string> out;
    for (const std::string& call : files.calls) {
        // rfind with position 0 can match only at the start, so this is a prefix test that does
        // not search the rest of the string.
        if (call.rfind("Stamp ", 0) != 0) out.push_back(call);
    }
    return out;
}

std::vector<std::string> Numbered(std::size_t count, const std::string& stem) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < count; ++k) out.push_back(stem + std::to_string(k) + ".test");
    return out;
}

// One edit applied to both the digest and a plain vector of the entries.
struct Edit {
    enum { Append, Erase, Insert } kind;
    std::size_t index;  // Erase, Insert; taken modulo the count (+1 for Insert)
    std::string entry;  // Append, Insert
};

// Keeps digest and mirror in step, so that the mirror can be summed up again and compared after an
// edit. Erase needs a non-empty mirror, as the index is taken modulo its size.
void Apply(const Edit& edit, EntryDigest& digest, std::vector<std::string>& mirror) {
    switch (edit.kind) {
        case Edit::Append:
            digest.Append(edit.entry);
            mirror.push_back(edit.entry);
            break;
        case Edit::Erase: {
            const std::size_t i = edit.index % mirror.size();
            // The digest is told the length of the entry leaving, so this must come before the
            // mirror drops that entry.
            digest.Erase(i, mirror[i].size());
            mirror.erase(mirror.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        case Edit::Insert: {
            // The extra 1 makes the position after the last entry a valid place to insert.
            const std::size_t i = edit.index % (mirror.size() + 1);
            digest.Insert(i, edit.entry);
            mirror.insert(mirror.begin() + static_cast<std::ptrdiff_t>(i), edit.entry);
            break;
        }
    }
}

TEST(EntryDigest, EveryEditGivesTheDigestComputedFromScratch) {
    // 300 is 4 times 64 plus 44, so edits can hit a full group, a group boundary or the short last
    // group.
    const std::size_t n = 300;  // a few groups of 64 slots, the last one part full
    struct Case {
        const char* what;
        std::vector<Edit> edits;
    };
    // Indexes refer to the list as it stands at that edit. Three erasures at 64 take out the
    // entries first at 64, 65 and 66, since the rest move down each time. Inserting at n + 1, or
    // 301, after two insertions finds 302 entries and so lands just before the last.
    const std::vector<Case> cases = {
        {"remove the first", {{Edit::Erase, 0, {}}}},
        {"remove one in the middle", {{Edit::Erase, 150, {}}}},
        {"remove the last", {{Edit::Erase, n - 1, {}}}},
        {"append one", {{Edit::Append, 0, "127.0.0.1 new.test"}}},
        {"take one out and put it back where it was",
         {{Edit::Erase, 70, {}}, {Edit::Insert, 70, "127.0.0.1 70.test"}}},
        {"take one out and put it back at the end",
         {{Edit::Erase, 70, {}}, {Edit::Append, 0, "127.0.0.1 70.test"}}},
        {"put one in at the start, in the middle, before the last",
         {{Edit::Insert, 0, "a"}, {Edit::Insert, 151, "b"}, {Edit::Insert, n + 1, "c"}}},
        {"remove a whole group's entries, then put some back",
         {{Edit::Erase, 64, {}},
          {Edit::Erase, 64, {}},
          {Edit::Erase, 64, {}},
          {Edit::Insert, 64, "x"},
          {Edit::Insert, 65, "y"}}},
        {"an empty entry and a repeated one",
         {{Edit::Append, 0, ""}, {Edit::Append, 0, "127.0.0.1 0.test"}}},
    };
    for (const Case& c : cases) {
        EntryDigest digest;
        std::vector<std::string> mirror;
        for (const std::string& e : Numbered(n, "127.0.0.1 "))
            Apply({Edit::Append, 0, e}, digest, mirror);
        for (const Edit& edit : c.edits) {
            Apply(edit, digest, mirror);
            // Compared after each edit and not only at the end, so that an error cannot be hidden
            // by a later edit that undoes it.
            EXPECT_EQ(digest.Summary(), FromScratch(mirror)) << c.what;
        }
    }
}

TEST(EntryDigest, ManyInsertionsInOneFullGroupLayTheSlotsOutAgain) {
    EntryDigest digest;
    std::vector<std::string> mirror;
    for (const std::string& e : Numbered(200, "10.0.0.1 "))
        Apply({Edit::Append, 0, e}, digest, mirror);
    // Always at the same place: the group fills, and room is made again.
    for (std::size_t k = 0; k < 100; ++k) {
        // The index stays at 10, so the new entries pile up in one part of a digest that starts
        // with 200 entries, while the groups after it get none.
        Apply({Edit::Insert, 10, "inséré " + std::to_string(k)}, digest, mirror);
        ASSERT_EQ(digest.Summary(), FromScratch(mirror)) << k;
    }
    // And every entry out again, from the middle.
    while (!mirror.empty()) {
        // Half the size is always a valid index here, down to 0 for the last entry, so the loop
        // empties the list from 300 entries to none.
        Apply({Edit::Erase, mirror.size() / 2, {}}, digest, mirror);
        ASSERT_EQ(digest.Summary(), FromScratch(mirror)) << mirror.size();
    }
    // Nothing may remain of former entries: an emptied digest equals the summary of a list that
    // never had any.
    EXPECT_EQ(digest.Summary(), EntrySummary{});
}

TEST(EntryDigest, TellsOrderAndContentApart) {
    EXPECT_NE(FromScratch({"a", "b"}), FromScratch({"b", "a"}));
    EXPECT_NE(FromScratch({"127.0.0.1 a"}), FromScratch({"127.0.0.1 b"}));
    // Both sides have two entries and the same joined bytes, "ab"; only the boundary between
    // entries differs. A hash of the bytes run together would not tell them apart.
    EXPECT_NE(FromScratch({"ab", ""}), FromScratch({"a", "b"}));
    // No entry and one empty entry have the same bytes, none at all, so the number of entries must
    // count too.
    EXPECT_NE(FromScratch({}), FromScratch({""}));
}

TEST(HostListSummary, FollowsTheListThroughLoadsAndEdits) {
    // Over 4 MB, so that several threads index and hash the content.
    std::string content;
    // Each line is 22 bytes plus 1 to 6 digits, CR LF included, which makes about 5.5 million
    // bytes for the 200,000 lines and passes the size named above.
    std::vector<std::string> lines = Numbered(200000, "127.0.0.1 site-");
    for (const std::string& l : lines) content += l + "\r\n";
    HostList list;
    list.AppendLines(content);
    EXPECT_EQ(list.Summary(), FromScratch(lines));
    // The same content is summed up straight from its bytes, without a list. Status checks rest on
    // the two ways agreeing.
    EXPECT_EQ(list.Summary(), SummaryOfLines(content));

    // The erasure falls well inside the loaded content, and the append that follows adds an entry
    // that did not come from it, so the summary must cover both kinds.
    list.erase(123456);
    lines.erase(lines.begin() + 123456);
    list.push_back("127.0.0.1 ajouté");
    lines.push_back("127.0.0.1 ajouté");
    // A later load adds to the list without starting it again, and its final "c" counts though no
    // line end follows.
    list.AppendLines("a\nb\rc");
    lines.insert(lines.end(), {"a", "b", "c"});
    EXPECT_EQ(list.Summary(), FromScratch(lines));
    HostList copy(list);
    EXPECT_EQ(copy.Summary(), list.Summary());
    list.clear();
    EXPECT_EQ(list.Summary(), EntrySummary{});
}

TEST(SummaryOfLines, ReadsEveryLineEndAsTheListDoes) {
    // One reference for four spellings: CR LF, LF or CR as the end, with or without one after the
    // last line. This is why a file rewritten by a tool that changes line ends can still hold the
    // list.
    const EntrySummary two = FromScratch({"127.0.0.1 a", "127.0.0.1 b"});
    for (const char* content : {"127.0.0.1 a\r\n127.0.0.1 b\r\n", "127.0.0.1 a\n127.0.0.1 b\n",
                                "127.0.0.1 a\r127.0.0.1 b", "127.0.0.1 a\r\n127.0.0.1 b"}) {
        EXPECT_EQ(SummaryOfLines(content), two) << content;
    }
    // The first CR LF ends "a" and the second ends an empty line, which counts as an entry. Empty
    // content gives no entry at all.
    EXPECT_EQ(SummaryOfLines("a\r\n\r\n"), FromScratch({"a", ""}));
    EXPECT_EQ(SummaryOfLines(""), FromScratch({}));
}

// A stock Debian /etc/hosts, with the block at its end or in the middle.
const std::string kDebian =
    "127.0.0.1\tlocalhost\n127.0.1.1\tvm\n\n# The following lines are desirable for IPv6 "
    "capable hosts\n::1     localhost ip6-localhost ip6-loopback\nff02::1 ip6-allnodes\n";

// Only the two marker lines get the given end. The lines between must bring their own, so a block
// in CR LF needs both arguments in that form.
std::string Block(const std::string& lines, const char* end = "\n") {
    return std::string(hostsblock::kStartMark) + end + lines + std::string(hostsblock::kEndMark) +
           end;
}

class Status : public ::testing::Test {
protected:
    Status() : files(dir.path().string()), hosts(files, dir / "system-hosts") {}

    // Order matters here as in any class: the file service is built from the path of dir, hosts
    // from the service, and the platform from both.
    TempDir dir;
    FaultyFileService files;
    PathSystemHosts hosts;
    testing::PlatformOf platformOf{files, hosts};
    Platform& platform = platformOf.platform;
    RecordingView view;
    AppState state;
};

TEST_F(Status, TheFileHoldsTheListInBothModes) {
    struct Case {
        const char* what;
        bool block;
        std::string file;
        std::string list;  // the list's lines, LF ended
        HostsStatus expected;
    };
    const std::string list = "127.0.0.1 a.test\n10.0.0.2 b.test\n";
    const std::string crlf = "127.0.0.1 a.test\r\n10.0.0.2 b.test\r\n";
    const std::vector<Case> cases = {
        {"whole file, CR LF as written", false, crlf, list, HostsStatus::Loaded},
        {"whole file, rewritten with LF", false, list, list, HostsStatus::Loaded},
        {"whole file, last line without end", false, "127.0.0.1 a.test\n10.0.0.2 b.test", list,
         HostsStatus::Loaded},
        {"whole file, one byte changed", false, "127.0.0.1 a.test\r\n10.0.0.2 c.test\r\n", list,
         HostsStatus::Empty},
        {"whole file, a line more", false, crlf + "::1 x\r\n", list, HostsStatus::Empty},
        {"whole file, other order", false, "10.0.0.2 b.test\n127.0.0.1 a.test\n", list,
         HostsStatus::Empty},
        {"whole file, empty file and list", false, "", "", HostsStatus::Loaded},
        {"whole file, the machine's lines", false, kDebian, list, HostsStatus::Empty},
        {"block at the end of a Debian file", true, kDebian + Block(list), list,
         HostsStatus::Loaded},
        {"block with lines around, CR LF", true,
         "127.0.0.1 localhost\r\n" + Block(crlf, "\r\n") + "192.168.1.9 nas\r\n", list,
         HostsStatus::Loaded},
        {"block holding another list", true, kDebian + Block("127.0.0.1 a.test\n"), list,
         HostsStatus::Empty},
        {"block mode, the list outside any block", true, kDebian + list, list, HostsStatus::Empty},
        {"block mode, an empty block and an empty list", true, kDebian + Block(""), "",
         HostsStatus::Loaded},
        {"block mode, no block and an empty list", true, kDebian, "", HostsStatus::Empty},
        {"block mode, a start without an end", true,
         kDebian + std::string(hostsblock::kStartMark) + "\n" + list, list, HostsStatus::Empty},
        {"block mode, two starts", true, std::string(hostsblock::kStartMark) + "\n" + Block(list),
         list, HostsStatus::Empty},
        {"block mode, an end alone", true, list + std::string(hostsblock::kEndMark) + "\n", list,
         HostsStatus::Empty},
    };
    for (const Case& c : cases) {
        state = AppState{};
        state.settings.blockMode = c.block ? "Oui" : "";
        state.hostList.AppendLines(c.list);
        dir.Write("system-hosts", c.file);
        state.hostsStatus =
            c.expected == HostsStatus::Loaded ? HostsStatus::Empty : HostsStatus::Loaded;
        RefreshStatus(state, platform, view);
        EXPECT_EQ(state.hostsStatus, c.expected) << c.what;
        // The same rule when the file is seen to change.
        state.hostsStatus = HostsStatus::Empty;
        state.systemHostsHeld = {};
        SystemHostsChanged(state, platform, view);
        EXPECT_EQ(state.hostsStatus, c.expected) << c.what;
    }
}

TEST_F(Status, EveryEditOfTheListTellsTheTruth) {
    dir.Write("system-hosts", "127.0.0.1 a\r\n127.0.0.1 b\r\n");
    state.hostList.AppendLines("127.0.0.1 a\r\n127.0.0.1 b\r\n");
    RefreshStatus(state, platform, view);
    ASSERT_EQ(state.hostsStatus, HostsStatus::Loaded);
    view.calls.clear();

    state.addressText = "127.0.0.1";
    state.nameText = "c";
    AddEntry(state, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    TakeEntryForEdit(state, view, 2);  // the added entry out again
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    TakeEntryForEdit(state, view, 0);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    AddEntry(state, view);  // back, but at the end: another order
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // The picture changes only with the status.
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "ShowHostsStatus Loaded"), 1);
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "ShowHostsStatus Empty"), 2);

    // "Charger", then an edit and its undoing, with no read of the file.
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    files.calls.clear();
    TakeEntryForEdit(state, view, 2);  // the last entry, out and back at the end
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    AddEntry(state, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    EXPECT_TRUE(files.calls.empty());

    // "Vider": the file then holds the default line; a list of that line
    // alone is held.
    state.settings.defaultLine = "127.0.0.1 localhost";
    EmptySystemHosts(state, platform, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // Each entry taken and its fields emptied, so that none goes back.
    while (!state.hostList.empty()) {
        TakeEntryForEdit(state, view, 0);
        state.addressText.clear();
        state.nameText.clear();
    }
    state.addressText = "127.0.0.1";
    state.nameText = "localhost";
    AddEntry(state, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
}

TEST_F(Status, AnOutsideChangeOfTheFileIsTaken) {
    state.hostList.AppendLines("127.0.0.1 a\r\n");
    dir.Write("system-hosts", "127.0.0.1 a\r\n");
    RefreshStatus(state, platform, view);
    ASSERT_EQ(state.hostsStatus, HostsStatus::Loaded);

    // The list's own line is still there, but in whole-file mode an extra line is enough for
    // Empty.
    dir.Write("system-hosts", "127.0.0.1 a\r\n10.8.0.1 vpn.example\r\n");  // another tool
    SystemHostsChanged(state, platform, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // An LF end where the program would write CR LF still counts as the same line.
    dir.Write("system-hosts", "127.0.0.1 a\n");
    SystemHostsChanged(state, platform, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
    // Removed: it holds no list.
    std::filesystem::remove(dir / "system-hosts");
    // A change notice with no file behind it means the list is no longer in force, whereas
    // RefreshStatus keeps the old status for a missing file.
    SystemHostsChanged(state, platform, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // Unreadable: nothing is known, nothing changes.
    dir.Write("system-hosts", "127.0.0.1 a\r\n");
    SystemHostsChanged(state, platform, view);
    ASSERT_EQ(state.hostsStatus, HostsStatus::Loaded);
    // Set only after the status is back to Loaded. The content written next would give Empty if it
    // were read, so a status still at Loaded shows that the failed read changed nothing.
    files.failWith.emplace("ReadAll", MakeFailure(failure::kPermissionDenied, hosts.path));
    dir.Write("system-hosts", "other\r\n");
    SystemHostsChanged(state, platform, view);
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
}

TEST_F(Status, TheProgramsOwnWriteIsNotReadBack) {
    for (const bool block : {false, true}) {
        state = AppState{};
        state.settings.blockMode = block ? "Oui" : "Non";
        dir.Write("system-hosts", kDebian);
        state.hostList.AppendLines("127.0.0.1 a\r\n127.0.0.1 b\r\n");
        LoadSystemHosts(state, platform, view);
        files.calls.clear();
        SystemHostsChanged(state, platform, view);  // the watch sees the write
        EXPECT_TRUE(ReadsAndWrites(files).empty()) << block;
        EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded) << block;
        // Another program's write is read.
        dir.Write("system-hosts", dir.Read("system-hosts") + "10.8.0.1 vpn.example\n");
        SystemHostsChanged(state, platform, view);
        EXPECT_FALSE(ReadsAndWrites(files).empty()) << block;
        // Outside the block, the line leaves the block holding the list.
        EXPECT_EQ(state.hostsStatus, block ? HostsStatus::Loaded : HostsStatus::Empty) << block;
    }
}

TEST_F(Status, NothingIsShownBeforeTheFileWasRead) {
    // No refresh, change notice or write comes before this edit, so there is no file content to
    // compare the list with and neither picture would be true.
    AddEntry(state, view);
    // Adds up both pictures, so showing either one fails the test; other calls to the view are
    // allowed.
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), "ShowHostsStatus Loaded") +
                  std::count(view.calls.begin(), view.calls.end(), "ShowHostsStatus Empty"),
              0);
}

}  // namespace
}  // namespace ormeau
