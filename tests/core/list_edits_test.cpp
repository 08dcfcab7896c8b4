/*
 * Checks the moves of an entry between the host list and the two edit fields. TakeEntryForEdit
 * splits a row into the address and name texts and removes it; AddEntry joins those texts, appends
 * the result at the end and empties them. Both work on one AppState and tell the view what
 * changed, and the recorded calls pin down the order of those notices. Run one after the other
 * they make an edit, which may move the row and change its spacing but not what the resolver
 * reads.
 */
#include "core/list_edits.h"

#include <gtest/gtest.h>

#include "core/entry.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::RecordingView;

TEST(AddEntry, JoinsTrimmedFieldsWithOneBlankAndEmptiesThem) {
    struct Case {
        std::string address, name, entry;
    };
    for (const Case& c :
         std::vector<Case>{{"  127.0.0.1  ", " site.local ", "127.0.0.1 site.local"},
                           {"  10.0.0.1 ", "", "10.0.0.1 "},
                           {"", "", " "},
                           {"\t1", "a b", "\t1 a b"},
                           // A text ends at its first line end: an entry is one line.
                           {"127.0.0.1", "x.test\n6.6.6.6 bank.example", "127.0.0.1 x.test"},
                           {"10.0.0.1 \r\n6.6.6.6", "a\rb", "10.0.0.1 a"},
                           {"\n1.2.3.4", "b \r\n", " b"}}) {
        AppState state;
        RecordingView view;
        state.hostList.push_back("avant");
        state.addressText = c.address;
        state.nameText = c.name;
        AddEntry(state, view);
        EXPECT_EQ(state.hostList.ToVector(), (std::vector<std::string>{"avant", c.entry}));
        EXPECT_EQ(state.addressText, "");
        EXPECT_EQ(state.nameText, "");
        EXPECT_EQ(view.calls,
                  (std::vector<std::string>{"EntriesAppended 1 1", "EditTextsChanged"}));
    }
}

TEST(TakeEntryForEdit, SplitsAtTheFirstRunOfBlanksAndTabsAfterTrimming) {
    struct Case {
        std::string entry, address, name;
    };
    for (const Case& c : std::vector<Case>{
             {"127.0.0.1 site.local", "127.0.0.1", "site.local"},
             {"   10.0.0.1    a b  ", "10.0.0.1", "a b"},
             {"127.0.0.1", "127.0.0.1", "<Inconnu>"},
             {"127.0.0.1\tsite", "127.0.0.1", "site"},
             {"   ", "", "<Inconnu>"},
             {"\t127.0.0.1\t", "127.0.0.1", "<Inconnu>"},
             // The lines of a stock Debian /etc/hosts.
             {"127.0.0.1\tlocalhost", "127.0.0.1", "localhost"},
             {"::1     localhost ip6-localhost ip6-loopback", "::1",
              "localhost ip6-localhost ip6-loopback"},
             {"# The following lines are desirable for IPv6 capable hosts", "#",
              "The following lines are desirable for IPv6 capable hosts"},
             {"#\tcomment  kept", "#", "comment  kept"},
             // A trailing comment follows the names as it stands.
             {"10.0.0.1\ta \t b\t# old  site", "10.0.0.1", "a b # old  site"},
             {"10.0.0.1 #x", "10.0.0.1", "#x"},
             {"10.0.0.1#x", "10.0.0.1#x", "<Inconnu>"},
         }) {
        AppState state;
        RecordingView view;
        // The entry sits between two neighbours, at index 1, so that removing the wrong row would
        // show.
        state.hostList.AppendLines("a\r\n" + c.entry + "\r\nc\r\n");
        TakeEntryForEdit(state, view, 1);
        EXPECT_EQ(state.addressText, c.address) << c.entry;
        EXPECT_EQ(state.nameText, c.name) << c.entry;
        EXPECT_EQ(state.hostList.ToVector(), (std::vector<std::string>{"a", "c"}));
        // The view hears of the new texts before it hears that the row is gone.
        EXPECT_EQ(view.calls, (std::vector<std::string>{"EditTextsChanged", "EntryRemoved 1"}));
    }
}

// The placeholder is ordinary text to AddEntry: "seul" has no name, so it comes back as "seul
// <Inconnu>", now behind "autre".
TEST(TakeEntryForEdit, ThenAddEntryAppendsTheEditedEntryAtTheEnd) {
    AppState state;
    RecordingView view;
    state.hostList.AppendLines("seul\r\nautre\r\n");
    TakeEntryForEdit(state, view, 0);
    AddEntry(state, view);
    EXPECT_EQ(state.hostList.ToVector(), (std::vector<std::string>{"autre", "seul <Inconnu>"}));
}

// An entry taken into the fields and put back at once reads the same to the
// resolver: the same address and the same names in the same order.
TEST(TakeEntryForEdit, PutBackAtOnceTheEntryReadsTheSame) {
    for (const std::string entry :
         {"127.0.0.1\tlocalhost", "127.0.1.1\tdebian",
          "::1     localhost ip6-localhost ip6-loopback", "ff02::1 ip6-allnodes",
          "  10.0.0.7 \t\t a.test\tb.test  # note", "\t1.2.3.4  x"}) {
        AppState state;
        RecordingView view;
        state.hostList.push_back(entry);
        TakeEntryForEdit(state, view, 0);
        AddEntry(state, view);
        // Stops here if the list is not back to one row, since row 0 is read next.
        ASSERT_EQ(state.hostList.size(), 1u);
        const EntryFields before = SplitEntryLine(entry);
        const EntryFields after = SplitEntryLine(state.hostList[0]);
        EXPECT_EQ(after.kind, LineKind::Entry) << entry;
        EXPECT_EQ(after.address, before.address) << entry;
        // The row's text may differ after the trip, tabs having become blanks, so the parsed
        // fields are compared and not the lines.
        EXPECT_EQ(JoinedNames(after.names), JoinedNames(before.names)) << entry;
    }
}

TEST(TakeEntryForEdit, AnIndexOutsideTheListFailsAndChangesNothing) {
    AppState state;
    RecordingView view;
    state.hostList.push_back("a");
    // With one row the only valid index is 0, so 1 is the smallest index that must be refused.
    EXPECT_THROW(TakeEntryForEdit(state, view, 1), Failure);
    EXPECT_EQ(state.hostList.size(), 1u);
}

}  // namespace
}  // namespace ormeau
