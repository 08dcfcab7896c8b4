// What the user typed and what other programs wrote is never lost without a
// word: the question at close, the taken entry put back, the list file
// checked before a save, hosts.ini merged at quit, one window per working
// directory, the user's input dropped during a wait.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>

#include "core/closing.h"
#include "core/failure_reporting.h"
#include "core/hosts_status.h"
#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/system_hosts.h"
#include "support/core_fixture.h"
#include "support/fake_site_pages.h"
#include "support/fakes.h"

namespace ormeau {
namespace {

using testing::FakeDesktop;
using testing::FakeLauncher;
using testing::FakePlatform;
using testing::FaultyFileService;
using testing::RecordingView;
using testing::TempDir;
using Entries = std::vector<std::string>;

// Auto=Non keeps start-up from writing the list into the system hosts file, so a test that wants
// that load passes its own ini. Defaut is the line a missing list begins with, and the one Quit
// leaves in the system file when it empties it.
constexpr const char* kIni = "[General]\r\nDefaut=127.0.0.1 localhost\r\n[Serveur]\r\nAuto=Non\r\n";

// The state, the platform, the recording view and the temporary directory come from CoreFixture.
// The tests call the core functions directly on them, and read the results from the state, from
// the files on disk and from what the fake desktop and view recorded.
class Edits : public testing::CoreFixture {
protected:
    // Starts on a list of the given lines.
    void Start(const std::string& list, const std::string& ini = kIni) {
        // Both files must be on disk before StartUp, which reads them. The state is not reset
        // here: a loop that starts several times assigns a fresh AppState first, or the taken
        // entry and the closing flag of the pass before would carry over.
        dir.Write("hosts.ini", ini);
        dir.Write("hosts.txt", list);
        StartUp(state, platform, view);
    }
    void Fields(const std::string& address, const std::string& name) {
        // Sets the two fields as typing would, without telling the view. After a take this changes
        // only the text that a put-back will use; the list itself stays as it is.
        state.addressText = address;
        state.nameText = name;
    }
};

// --- The list's modified state -------------------------------------------------

TEST_F(Edits, EveryChangeOfTheListMarksItModifiedAndLoadOrSaveClearsIt) {
    Start("127.0.0.1 a\r\n127.0.0.1 b\r\n");
    EXPECT_FALSE(ListModified(state)) << "as read";
    Fields("10.0.0.1", "c");
    AddEntry(state, view);
    EXPECT_TRUE(ListModified(state)) << "after + Ajouter";
    SaveList(state, files);
    EXPECT_FALSE(ListModified(state)) << "after a save";
    // A take removes the row from the list while its text waits in the fields, so the list differs
    // from the file that was just saved and counts as modified.
    TakeEntryForEdit(state, view, 0);
    EXPECT_TRUE(ListModified(state)) << "after a take";
    ReloadList(state, files, view);
    EXPECT_FALSE(ListModified(state)) << "after the list was read again";
}

TEST_F(Edits, TheDefaultEntryOfAMissingListIsNoChange) {
    // No hosts.txt is written, so StartUp fills the list from Defaut. That line is in no file yet,
    // but the user did not add it, so closing must not ask about it.
    dir.Write("hosts.ini", kIni);
    StartUp(state, platform, view);
    EXPECT_EQ(state.hostList.ToVector(), Entries{"127.0.0.1 localhost"});
    EXPECT_FALSE(ListModified(state));
}

// --- The question at close ------------------------------------------------------

TEST_F(Edits, ClosingAModifiedListAsksAndDoesWhatTheAnswerSays) {
    struct Case {
        const char* what;
        std::size_t answer;  // 0 Oui, 1 Non, 2 Annuler
        // Makes the write of hosts.txt fail. The save then raises a failure, the window must stay
        // open, and the list stays modified so that the user can try again.
        bool failingSave;
        bool closes;
        bool saved;
    };
    for (const Case& c : std::vector<Case>{{"Oui", 0, false, true, true},
                                           {"Oui, the save fails", 0, true, false, false},
                                           {"Non", 1, false, true, false},
                                           {"Annuler", 2, false, false, false}}) {
        SCOPED_TRACE(c.what);
        // The fixture lives through all the passes, so the state, the planned faults and the
        // recorded questions and failures are emptied by hand. An agreed close left over in the
        // state would let the next pass close without a question.
        state = AppState{};
        files.failWith.clear();
        desktop.questions.clear();
        desktop.failures.clear();
        dir.Write("hosts.txt", "127.0.0.1 a\r\n");
        dir.Write("hosts.ini", kIni);
        StartUp(state, platform, view);
        Fields("10.0.0.1", "neuf.test");
        AddEntry(state, view);
        if (c.failingSave) {
            // The fault is set only after StartUp and AddEntry, so that it strikes the save made
            // by MayClose and nothing before it.
            files.failWith.emplace("ReplaceFile", MakeFailure(failure::kDiskFull, "hosts.txt"));
        }
        desktop.answers = {c.answer};
        bool closes = false;
        // closes begins as false, and a Failure thrown out of MayClose skips the assignment. A
        // failed save therefore reads as "does not close", while the failure itself is counted in
        // desktop.failures below.
        RunReported(desktop, [&] { closes = MayClose(state, platform, view); });
        EXPECT_EQ(closes, c.closes);
        EXPECT_EQ(desktop.questions, Entries{kUnsavedQuestion});
        EXPECT_EQ(dir.Read("hosts.txt"),
                  c.saved ? "127.0.0.1 a\r\n10.0.0.1 neuf.test\r\n" : "127.0.0.1 a\r\n");
        EXPECT_EQ(desktop.failures.size(), c.failingSave ? 1u : 0u);
        // "Non" closes the window but saves nothing, so the list is still modified afterwards.
        // Only a save that succeeded clears the mark.
        EXPECT_EQ(ListModified(state), !c.saved);
    }
}

// Entries served (the system file holding the list, or the program's Apache
// site naming their site) that the list file does not hold are counted in
// the question, so that "Non" is not taken for "nothing left behind".
TEST_F(Edits, TheQuestionAtCloseCountsTheEntriesServedButNotSaved) {
    testing::FakeSitePages pages;
    platform.pages = &pages;
    Start("127.0.0.1 a\r\n");
    Fields("10.0.0.1", "neuf.test");
    AddEntry(state, view);
    Fields("10.0.0.2", "deux.test");
    AddEntry(state, view);
    // Asks the close question again and returns its text. Answer 2, Annuler, saves nothing, so the
    // next call meets the same unsaved entries; closing is reset because an agreed close is not
    // asked twice; at(0) throws if no question was asked.
    const auto question = [&] {
        desktop.questions.clear();
        desktop.answers = {2};
        state.closing = false;
        MayClose(state, platform, view);
        return desktop.questions.at(0);
    };
    EXPECT_EQ(question(), kUnsavedQuestion) << "nothing served";

    // The status is set by hand, without a load. Loaded means that the system file holds the whole
    // list, so both added entries count as served: neuf.test and deux.test are missing from
    // hosts.txt, which gives 2, while a is saved and does not count.
    state.hostsStatus = HostsStatus::Loaded;
    EXPECT_EQ(question(), std::string(kUnsavedQuestion) + "\n2 entrées servies (dans " +
                              state.systemHostsPath +
                              " ou par Apache) ne sont pas enregistrées : avec « Non », elles "
                              "restent servies sans être dans hosts.txt.");

    // With the status Empty only the Apache site can serve an entry. neuf.test is served and
    // unsaved, so it counts; a is served but already in hosts.txt; deux.test is unsaved but not
    // served. The count is 1, which also checks the singular wording.
    state.hostsStatus = HostsStatus::Empty;
    state.settings.siteMode = "Oui";
    pages.served = {{"neuf.test", "/var/www/neuf"}, {"a", "/var/www/a"}};
    EXPECT_EQ(question(), std::string(kUnsavedQuestion) + "\n1 entrée servie (dans " +
                              state.systemHostsPath +
                              " ou par Apache) n'est pas enregistrée : avec « Non », elle reste "
                              "servie sans être dans hosts.txt.");
}

TEST_F(Edits, AnUnchangedListClosesWithoutAQuestionAndAnAgreedCloseAsksOnce) {
    Start("127.0.0.1 a\r\n");
    EXPECT_TRUE(MayClose(state, platform, view));
    EXPECT_TRUE(desktop.questions.empty());

    // The same platform starts a second time on its own directory. Its claim on the directory does
    // not stand in its own way; only another file service is refused, as the test of the second
    // start shows.
    state = AppState{};
    StartUp(state, platform, view);
    TakeEntryForEdit(state, view, 0);
    desktop.answers = {1};
    EXPECT_TRUE(MayClose(state, platform, view));
    EXPECT_TRUE(MayClose(state, platform, view));  // the unload that follows
    EXPECT_EQ(desktop.questions.size(), 1u);
}

TEST_F(Edits, OuiPutsBackTheEntryStillInTheFieldsBeforeSaving) {
    Start("127.0.0.1 a\r\n127.0.0.1 b\r\n127.0.0.1 c\r\n");
    // The middle row is taken so that its place can be checked: an entry put back at the end would
    // give a, c, b in the file, and one not put back would be lost from it.
    TakeEntryForEdit(state, view, 1);
    desktop.answers = {0};
    EXPECT_TRUE(MayClose(state, platform, view));
    EXPECT_EQ(dir.Read("hosts.txt"), "127.0.0.1 a\r\n127.0.0.1 b\r\n127.0.0.1 c\r\n");
}

TEST_F(Edits, QuitAsksBeforeEmptyingTheSystemFileAndAnnulerLeavesEverything) {
    // Auto=Oui makes StartUp write the list into the system hosts file, here the file "hosts" of
    // the test directory. Without that load there would be nothing for Quit to empty.
    Start("127.0.0.1 a\r\n",
          "[General]\r\nDefaut=127.0.0.1 localhost\r\n[Serveur]\r\nAuto=Oui\r\n");
    ASSERT_EQ(dir.Read("hosts"), "127.0.0.1 a\r\n");  // loaded at start-up
    Fields("10.0.0.1", "b");
    AddEntry(state, view);
    const std::string ini = dir.Read("hosts.ini");

    desktop.answers = {2};
    // The question has to come before the system file is emptied and before the unload. In the
    // other order Annuler would keep the window open on a hosts file that no longer holds the
    // list.
    Quit(state, platform, view);
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a\r\n") << "Annuler empties nothing";
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "unload"), 0);

    desktop.answers = {1};
    Quit(state, platform, view);
    // Emptied means that the Defaut line alone is left, not a file of no bytes. Answering "Non"
    // concerns hosts.txt only, which keeps its single line without the entry b.
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 localhost\r\n") << "Non: emptied on the way out";
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "unload"), 1);
    EXPECT_EQ(dir.Read("hosts.txt"), "127.0.0.1 a\r\n");
    EXPECT_EQ(dir.Read("hosts.ini"), ini);
}

// --- The taken entry ------------------------------------------------------------

TEST_F(Edits, ASecondTakePutsTheFirstEntryBackWhereItWas) {
    struct Case {
        const char* what;
        // The second row is counted in the list as it stands after the first take, one row
        // shorter. Putting the first entry back can move the clicked row, so the take must follow
        // the entry and not the number.
        std::size_t first, second;            // the rows clicked, as shown
        std::function<void(AppState&)> edit;  // what the user does to the fields between
        Entries list;                         // the list after the second take
        std::string address, name;            // the fields after it
    };
    const std::string start = "127.0.0.1 a\r\n\t10.0.0.2   b  \r\n127.0.0.1 c\r\n127.0.0.1 d\r\n";
    // In the first case, taking row 0 leaves b, c, d, and a click on row 1 means c. Putting a back
    // at 0 moves c to row 2, which is the row to take; using 1 unchanged would take b. In the
    // second case c goes back below the clicked row 0, so that number stays right.
    const std::vector<Case> cases = {
        {"a row below the first: it moved down one",
         0,
         1,
         nullptr,
         {"127.0.0.1 a", "\t10.0.0.2   b  ", "127.0.0.1 d"},
         "127.0.0.1",
         "c"},
        {"a row above the first",
         2,
         0,
         nullptr,
         {"\t10.0.0.2   b  ", "127.0.0.1 c", "127.0.0.1 d"},
         "127.0.0.1",
         "a"},
        {"the row the first one left",
         1,
         1,
         nullptr,
         {"127.0.0.1 a", "\t10.0.0.2   b  ", "127.0.0.1 d"},
         "127.0.0.1",
         "c"},
        {"the last row, the first entry taken from the end",
         3,
         2,
         nullptr,
         {"127.0.0.1 a", "\t10.0.0.2   b  ", "127.0.0.1 d"},
         "127.0.0.1",
         "c"},
        // Untouched fields give back the entry's own bytes (its TAB and
        // blanks above); edited ones give what they hold, joined as
        // "+ Ajouter" joins it.
        {"edited fields",
         1,
         2,
         [](AppState& s) { s.nameText = " b2.test "; },
         {"127.0.0.1 a", "10.0.0.2 b2.test", "127.0.0.1 c"},
         "127.0.0.1",
         "d"},
        {"fields emptied: the entry is removed",
         1,
         0,
         [](AppState& s) {
             // A blank address and an empty name both count as emptied. Nothing is put back for b,
             // so a, c, d remain; the click on row 0 then takes a and leaves c, d.
             s.addressText = " ";
             s.nameText.clear();
         },
         {"127.0.0.1 c", "127.0.0.1 d"},
         "127.0.0.1",
         "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.hostList.clear();
        // Without this reset the first take of a pass would itself put back the entry taken last
        // in the pass before, and the list would begin with a row too many.
        state.taken.reset();
        state.hostList.AppendLines(start);
        TakeEntryForEdit(state, view, c.first);
        if (c.edit) c.edit(state);
        // Forgets the calls of the first take, so that the front of the record is the first thing
        // the second take told the view.
        view.calls.clear();
        TakeEntryForEdit(state, view, c.second);
        EXPECT_EQ(state.hostList.ToVector(), c.list);
        EXPECT_EQ(state.addressText, c.address);
        EXPECT_EQ(state.nameText, c.name);
        // The model hears of the entry put back before the take.
        if (std::string(c.what).find("emptied") == std::string::npos) {
            ASSERT_FALSE(view.calls.empty());
            // rfind from position 0 tests for a prefix. Had the removal been announced first, the
            // row numbers given to the view would not match the list it shows at that moment.
            EXPECT_EQ(view.calls.front().rfind("EntryInserted ", 0), 0u);
        }
    }
}

TEST_F(Edits, AddingTheTakenEntryEndsTheTakeAndAReloadSendsItToTheEnd) {
    Start("127.0.0.1 a\r\n127.0.0.1 b\r\n");
    TakeEntryForEdit(state, view, 0);
    Fields("127.0.0.1", "a2");
    AddEntry(state, view);  // a2 goes to the end: nothing to put back any more
    EXPECT_FALSE(state.taken.has_value());
    // What is typed next and never added stays in the fields, out of the list.
    Fields("10.0.0.9", "tape.test");
    SaveListAsking(state, platform, view);
    EXPECT_EQ(dir.Read("hosts.txt"), "127.0.0.1 b\r\n127.0.0.1 a2\r\n");
    EXPECT_EQ(state.nameText, "tape.test");
    // The earlier take has ended, so this one puts nothing back: b leaves the list, its text
    // replaces tape.test in the fields, and a2 alone remains.
    TakeEntryForEdit(state, view, 0);
    EXPECT_EQ(state.hostList.ToVector(), Entries{"127.0.0.1 a2"});

    dir.Write("hosts.txt", "127.0.0.1 x\r\n127.0.0.1 y\r\n127.0.0.1 z\r\n");
    // b is still taken while the list is replaced by x, y, z. Its old row 0 means nothing in the
    // new list, so the next take puts it at the end: x, y, z, b, less the clicked x.
    ReloadList(state, files, view);
    EXPECT_EQ(state.nameText, "b") << "the fields keep their text";
    TakeEntryForEdit(state, view, 0);
    EXPECT_EQ(state.hostList.ToVector(), (Entries{"127.0.0.1 y", "127.0.0.1 z", "127.0.0.1 b"}));
}

// --- The list file changed by another program -------------------------------

void SetModified(const std::string& path, const struct stat& like) {
    // Copies the access and modification times to the nanosecond, so that a comparison of these
    // times sees no difference. A time rounded to seconds would give the change away and the test
    // would no longer prove that the bytes are looked at.
    const struct timespec times[2] = {like.st_atim, like.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST_F(Edits, ASaveSeesEveryChangeOfTheListFileByAnotherProgram) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;  // nullptr: none
    };
    const std::vector<Case> cases = {
        {"unchanged", nullptr},
        {"a line appended",
         [](const TempDir& d) {
             d.Write("hosts.txt", d.Read("hosts.txt") + "127.0.0.1 autre\r\n");
         }},
        {"same size and time, other bytes",
         [](const TempDir& d) {
             struct stat before {};
             ::stat((d / "hosts.txt").c_str(), &before);
             std::string bytes = d.Read("hosts.txt");
             bytes[10] = 'Z';
             d.Write("hosts.txt", bytes);  // in place: same inode
             SetModified(d / "hosts.txt", before);
         }},
        {"replaced by another file of the same bytes",
         [](const TempDir& d) {
             d.Write("autre", d.Read("hosts.txt"));
             // The rename puts another inode under the name hosts.txt. Neither the size nor the
             // bytes differ, so this case shows that the identity of the file is compared as well
             // as its content.
             std::filesystem::rename(d / "autre", d / "hosts.txt");
         }},
        {"removed", [](const TempDir& d) { std::filesystem::remove(d / "hosts.txt"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = AppState{};
        desktop.questions.clear();
        Start("127.0.0.1 a\r\n127.0.0.1 b\r\n");
        if (c.change) c.change(dir);
        // The answer is used only if a question is asked. In the unchanged pass it stays unused,
        // and the save goes through as Saved.
        desktop.answers = {2};  // Annuler
        EXPECT_EQ(SaveListAsking(state, platform, view),
                  c.change ? SaveOutcome::Cancelled : SaveOutcome::Saved);
        EXPECT_EQ(desktop.questions.size(), c.change ? 1u : 0u);
    }
}

TEST_F(Edits, AFileMadeWhereTheListWasMissingIsAChangeToo) {
    dir.Write("hosts.ini", kIni);
    StartUp(state, platform, view);
    // The list was missing at start-up, and that absence is what the save compares with. A file
    // that appears afterwards belongs to another program and must not be overwritten without a
    // question.
    dir.Write("hosts.txt", "127.0.0.1 autre\r\n");
    desktop.answers = {2};
    EXPECT_EQ(SaveListAsking(state, platform, view), SaveOutcome::Cancelled);
    EXPECT_EQ(dir.Read("hosts.txt"), "127.0.0.1 autre\r\n");
}

TEST_F(Edits, TheAnswersToAChangedListFile) {
    const std::string theirs = "127.0.0.1 a\r\n127.0.0.1 b\r\n127.0.0.1 leur.test\r\n";
    struct Case {
        // Here 0 writes this window's list over the other program's, 1 drops this window's list
        // for the file's, and 2 leaves both as they are. The text being typed in the fields
        // survives all three.
        std::size_t answer;
        SaveOutcome outcome;
        std::string file;  // the list file afterwards
        Entries list;      // the window's list afterwards
    };
    for (const Case& c :
         std::vector<Case>{{0,
                            SaveOutcome::Saved,
                            "127.0.0.1 a\r\n127.0.0.1 b\r\n10.0.0.1 mien.test\r\n",
                            {"127.0.0.1 a", "127.0.0.1 b", "10.0.0.1 mien.test"}},
                           {1,
                            SaveOutcome::Reloaded,
                            theirs,
                            {"127.0.0.1 a", "127.0.0.1 b", "127.0.0.1 leur.test"}},
                           {2,
                            SaveOutcome::Cancelled,
                            theirs,
                            {"127.0.0.1 a", "127.0.0.1 b", "10.0.0.1 mien.test"}}}) {
        SCOPED_TRACE(c.answer);
        state = AppState{};
        view.calls.clear();
        Start("127.0.0.1 a\r\n127.0.0.1 b\r\n");
        Fields("10.0.0.1", "mien.test");
        AddEntry(state, view);
        Fields("10.0.0.9", "en cours");
        dir.Write("hosts.txt", theirs);
        desktop.answers = {c.answer};
        EXPECT_EQ(SaveListAsking(state, platform, view), c.outcome);
        EXPECT_EQ(dir.Read("hosts.txt"), c.file);
        EXPECT_EQ(state.hostList.ToVector(), c.list);
        EXPECT_EQ(state.addressText, "10.0.0.9");
        EXPECT_EQ(state.nameText, "en cours");
        // Saved and Reloaded both leave the list equal to the file. Only Cancelled keeps mien.test
        // in the list and out of the file, so only it leaves the list modified.
        EXPECT_EQ(ListModified(state), c.outcome == SaveOutcome::Cancelled);
        if (c.outcome == SaveOutcome::Reloaded) {
            EXPECT_EQ(view.calls.back(), "ListReplaced");
        }
        // What this window wrote or read last is no change any more.
        desktop.questions.clear();
        if (c.outcome != SaveOutcome::Cancelled) {
            EXPECT_EQ(SaveListAsking(state, platform, view), SaveOutcome::Saved);
            EXPECT_TRUE(desktop.questions.empty());
        }
    }
}

// --- hosts.ini at quit ----------------------------------------------------------

TEST_F(Edits, TheShutDownKeepsWhatAnEditorWroteIntoHostsIni) {
    Start("127.0.0.1 a\r\n");
    // The editor's text has lost Defaut and gained Fichier and Editeur. Writing all the settings
    // from memory at quit would bring the one back and drop the others.
    const std::string edited =
        "[General]\r\nFichier=hosts.txt\r\nEditeur=/usr/bin/mousepad\r\n[Serveur]\r\nAuto=Non\r\n";
    dir.Write("hosts.ini", edited);
    ShutDown(state, platform);
    EXPECT_EQ(dir.Read("hosts.ini"), edited) << "no box clicked: the file as the editor left it";
    // Only the setting changed in the window goes into the file. Auto turns from Non to Oui, and
    // every other line stays as the editor wrote it; Defaut is still in memory but is not added.
    UpdateAuto(state, true);
    ShutDown(state, platform);
    EXPECT_EQ(
        dir.Read("hosts.ini"),
        "[General]\r\nFichier=hosts.txt\r\nEditeur=/usr/bin/mousepad\r\n[Serveur]\r\nAuto=Oui\r\n");
    std::filesystem::remove(dir / "hosts.ini");
    ShutDown(state, platform);  // gone meanwhile: written whole from memory
    Settings back;
    ParseSettings(dir.Read("hosts.ini"), back);
    EXPECT_EQ(back.autoLoad, "Oui");
    EXPECT_EQ(back.defaultLine, "127.0.0.1 localhost");
}

// --- One window per working directory ------------------------------------------

TEST_F(Edits, ASecondStartOnTheSameDirectoryIsRefusedAndTouchesNothing) {
    Start("127.0.0.1 a\r\n");
    dir.Write(".hosts.txt.123.abc.0.tmp", "en cours");  // the first window's write
    // A platform with its own file service on the same directory plays the second window. The
    // first one still holds its claim, so ClaimWorkingDirectory has something to collide with.
    FakePlatform<FaultyFileService> second{dir.path().string(),
                                           {.desktop = &desktop, .launcher = &launcher}};
    AppState secondState;
    RecordingView secondView;
    try {
        StartUp(secondState, second.platform, secondView);
        ADD_FAILURE() << "the second start-up went on";
    } catch (const Failure& f) {
        EXPECT_EQ(f.number(), failure::kAlreadyRunning);
        EXPECT_EQ(f.Describe().find("ORMEAU est déjà ouvert dans ce dossier de travail"),
                  f.Describe().find("ORMEAU"));
    }
    // The claim must be the first call and, once refused, the last. Nothing is read or written
    // after it, and the temporary file of a save under way in the first window is left alone.
    EXPECT_EQ(second.files.calls, Entries{"ClaimWorkingDirectory "});
    EXPECT_TRUE(dir.Exists(".hosts.txt.123.abc.0.tmp"));
    // Another directory is another claim.
    TempDir other;
    OsFileService otherFiles(other.path().string());
    EXPECT_NO_THROW(otherFiles.ClaimWorkingDirectory());
}

// --- Every operation on the whole list puts the taken entry back first --------

TEST_F(Edits, EveryOperationOnTheWholeListPutsTheTakenEntryBackAtItsPlace) {
    const std::string list = "127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n127.0.0.1 c.test\r\n";
    struct Case {
        const char* what;
        std::function<void()> run;
        // What the operation wrote: the list file, the system hosts file, or
        // the clipboard.
        std::function<std::string()> written;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"✓ Enregistrer", [this] { SaveListAsking(state, platform, view); },
         [this] { return dir.Read("hosts.txt"); },
         "127.0.0.1 a.test\r\n127.0.0.1 b2.test\r\n127.0.0.1 c.test\r\n"},
        {"Charger Hosts Windows", [this] { LoadSystemHostsTelling(state, platform, view); },
         [this] { return dir.Read("hosts"); },
         "127.0.0.1 a.test\r\n127.0.0.1 b2.test\r\n127.0.0.1 c.test\r\n"},
        {"the question at close, Oui",
         [this] {
             // The answer is given here and not before the loop, since each pass empties the
             // answers before it starts. The other two operations should need none.
             desktop.answers = {0};
             EXPECT_TRUE(MayClose(state, platform, view));
         },
         [this] { return dir.Read("hosts.txt"); },
         "127.0.0.1 a.test\r\n127.0.0.1 b2.test\r\n127.0.0.1 c.test\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = AppState{};
        desktop.answers.clear();
        desktop.infoMessages.clear();
        Start(list);
        TakeEntryForEdit(state, view, 1);
        EXPECT_TRUE(ListModified(state)) << "the title's * shows while the entry waits";
        // The name is edited while the entry is out of the list. Each operation must then write
        // b2.test in the second row: b.test would mean that the fields were ignored, and the last
        // row that the place was lost.
        state.nameText = "b2.test";
        c.run();
        EXPECT_EQ(c.written(), c.expected);
        EXPECT_FALSE(state.taken.has_value());
        EXPECT_EQ(state.addressText, "");
        EXPECT_EQ(state.nameText, "");
        // The list's own summary must equal one worked out afresh from its joined lines. The
        // status of the system file rests on it, so a put-back that let it drift would make that
        // status wrong.
        EXPECT_EQ(state.hostList.Summary(), SummaryOfLines(state.hostList.Joined()));
    }
}

TEST_F(Edits, TheAutomaticLoadPutsTheTakenEntryBackToo) {
    Start("127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n");
    TakeEntryForEdit(state, view, 0);
    LoadSystemHosts(state, platform, view);  // as the automatic load runs it
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n");
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
}

TEST_F(Edits, EmptiedFieldsAndAjouterOrDeleteRemoveAnEntry) {
    Start("127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n127.0.0.1 c.test\r\n");
    TakeEntryForEdit(state, view, 1);
    Fields(" ", "");
    AddEntry(state, view);
    EXPECT_EQ(state.hostList.ToVector(), (Entries{"127.0.0.1 a.test", "127.0.0.1 c.test"}))
        << "no blank entry is added: the taken one is removed";
    EXPECT_FALSE(state.taken.has_value());

    // Delete asks first; "Annuler" keeps the row.
    desktop.answers = {1};
    // This question has two answers, 0 to delete and 1 for Annuler, unlike the one at close, where
    // 1 is Non. The return value tells whether the row was removed.
    EXPECT_FALSE(RemoveEntryAsking(state, platform, view, 0));
    EXPECT_EQ(state.hostList.size(), 2u);
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_NE(desktop.questions[0].find("127.0.0.1 a.test"), std::string::npos);
    // A row above a taken entry: the taken one keeps its place.
    state.hostList.push_back("127.0.0.1 d.test");
    TakeEntryForEdit(state, view, 2);  // d.test
    desktop.answers = {0};
    // d.test was taken from row 2 of a, c, d. Deleting a above it leaves c alone, so its place
    // must move from 2 to 1, or the put-back would aim past the end of the list.
    EXPECT_TRUE(RemoveEntryAsking(state, platform, view, 0));
    SaveList(state, files);  // without a put-back: only the rows
    ReturnTakenEntry(state, view);
    EXPECT_EQ(state.hostList.ToVector(), (Entries{"127.0.0.1 c.test", "127.0.0.1 d.test"}));
}

// --- On and off -------------------------------------------------------------

TEST_F(Edits, ASwitchedOffEntryStaysInTheListFileAndLeavesTheSystemFile) {
    Start("127.0.0.1 a.test\r\n\t10.0.0.2  b.test # site b\r\n127.0.0.1 c.test\r\n",
          "[General]\r\nDefaut=127.0.0.1 localhost\r\n[Serveur]\r\nAuto=Oui\r\n");
    ASSERT_EQ(state.hostsStatus, HostsStatus::Loaded);
    // The row is switched off by putting "# " before its exact bytes, TAB and trailing comment
    // included. The system file still holds b.test, which the list would no longer write, so the
    // status falls to Empty until the next load.
    ASSERT_TRUE(SwitchEntry(state, view, 1));
    EXPECT_EQ(state.hostList[1], "# \t10.0.0.2  b.test # site b");
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty) << "the file still holds b.test";
    LoadSystemHosts(state, platform, view);
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a.test\r\n127.0.0.1 c.test\r\n");
    EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded) << "the file holds what the list writes";
    SaveList(state, files);
    EXPECT_EQ(dir.Read("hosts.txt"),
              "127.0.0.1 a.test\r\n# \t10.0.0.2  b.test # site b\r\n127.0.0.1 c.test\r\n");
    // Switching on removes exactly the "# " added.
    ASSERT_TRUE(SwitchEntry(state, view, 1));
    EXPECT_EQ(state.hostList[1], "\t10.0.0.2  b.test # site b");
    EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
    // Two more switches, off and on again, must give back the same bytes. A switch that trimmed
    // blanks or took away more than its own "# " would show here.
    ASSERT_TRUE(SwitchEntry(state, view, 1));
    ASSERT_TRUE(SwitchEntry(state, view, 1));
    EXPECT_EQ(state.hostList[1], "\t10.0.0.2  b.test # site b");
    EXPECT_EQ(state.hostList.Summary(), SummaryOfLines(state.hostList.Joined()));
}

TEST_F(Edits, RowsThatCannotWorkAreLeftOutAndTheStatusStillSaysLoaded) {
    for (const char* bloc : {"Non", "Oui"}) {
        SCOPED_TRACE(bloc);
        state = AppState{};
        desktop.infoMessages.clear();
        dir.Write("hosts", "127.0.0.1 localhost\r\n");
        Start(
            "127.0.0.300 www.x.test\r\n127.0.0.1 ok.test\r\n127.0.0.1 http://www.slash.test/\r\n"
            "# 10.0.0.9 off.test\r\n127.0.0.1 www.under_score.test\r\n127.0.0.1 OK.test\r\n",
            std::string("[General]\r\nDefaut=127.0.0.1 localhost\r\nBloc=") + bloc +
                "\r\n[Serveur]\r\nAuto=Non\r\n");
        // Of the six rows, the address ending in 300 and the name written as a URL are ignored,
        // and off.test is switched off. The three others are written; under_score and OK.test,
        // which repeats ok.test in capitals, are the two doubtful ones.
        LoadSystemHostsTelling(state, platform, view);
        const std::string written =
            "127.0.0.1 ok.test\r\n127.0.0.1 www.under_score.test\r\n127.0.0.1 OK.test\r\n";
        // With Bloc=Non the list makes up the whole system file. With Bloc=Oui other text may
        // surround it, so the rows are looked for inside the file and an ignored one is checked to
        // be absent.
        if (std::string(bloc) == "Non") {
            EXPECT_EQ(dir.Read("hosts"), written);
        } else {
            EXPECT_NE(dir.Read("hosts").find(written), std::string::npos);
            EXPECT_EQ(dir.Read("hosts").find("www.x.test"), std::string::npos);
        }
        EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
        // The file read again (as the watch does) still holds the list.
        SystemHostsChanged(state, platform, view);
        // The comparison must leave out the same rows as the write did. Comparing with the full
        // list would find three rows missing and drop the status to Empty at once.
        EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded);
        ASSERT_EQ(desktop.infoMessages.size(), 1u);
        EXPECT_NE(desktop.infoMessages[0].find(
                      "2 entrées ignorées, dont « 127.0.0.300 www.x.test » : adresse invalide"),
                  std::string::npos)
            << desktop.infoMessages[0];
        EXPECT_NE(desktop.infoMessages[0].find("2 entrées douteuses, dont « 127.0.0.1 "
                                               "www.under_score.test »"),
                  std::string::npos)
            << desktop.infoMessages[0];
        EXPECT_NE(desktop.infoMessages[0].find("1 entrée désactivée"), std::string::npos);
    }
}

// --- Faults the suite must catch ------------------------------------------------

// The save at close that does not save keeps the window open: the list would
// be lost.
TEST_F(Edits, AtCloseASaveCancelledOrReloadedKeepsTheWindow) {
    for (const std::size_t answer : {std::size_t{1}, std::size_t{2}}) {  // Recharger, Annuler
        SCOPED_TRACE(answer);
        state = AppState{};
        desktop.questions.clear();
        Start("127.0.0.1 a\r\n");
        Fields("10.0.0.1", "neuf.test");
        AddEntry(state, view);
        dir.Write("hosts.txt", "127.0.0.1 autre\r\n");  // another program
        desktop.answers = {0, answer};                  // Oui, then the changed file's answer
        EXPECT_FALSE(MayClose(state, platform, view));
        EXPECT_EQ(desktop.questions.size(), 2u);
        // closing must stay false after a refusal. Left true, it would let the next attempt to
        // close go through without a question, and neuf.test would be lost after Annuler.
        EXPECT_FALSE(state.closing);
    }
}

// A put-back into the middle of the list keeps its summary true, in a full
// block too (split in two): the status says "chargé" only when the file holds
// the list.
TEST_F(Edits, APutBackIntoTheMiddleKeepsTheStatusTrue) {
    for (const std::size_t rows : {std::size_t{5}, std::size_t{4096}, std::size_t{10000}}) {
        SCOPED_TRACE(rows);
        state = AppState{};
        std::string list;
        for (std::size_t i = 0; i < rows; ++i)
            list += "127.0.0.1 s" + std::to_string(i) + ".test\r\n";
        // The test writes the system file itself, and kIni loads nothing at start-up. Loaded
        // therefore comes from comparing the file with the list, not from a write just made.
        dir.Write("hosts", list);
        Start(list);
        ASSERT_EQ(state.hostsStatus, HostsStatus::Loaded);
        // With 5 rows these are 2, 1 and 3: the middle, then near the start and near the end. Each
        // pass puts its row back, so the next one works on the same full list.
        for (const std::size_t row : {rows / 2, std::size_t{1}, rows - 2}) {
            TakeEntryForEdit(state, view, row);
            EXPECT_EQ(state.hostsStatus, HostsStatus::Empty);
            ReturnTakenEntry(state, view);
            EXPECT_EQ(state.hostsStatus, HostsStatus::Loaded) << "row " << row;
            EXPECT_EQ(state.hostList.Summary(), SummaryOfLines(list));
        }
        // A full block: an entry put in where no slot is free.
        state.hostList.insert(rows / 2, "127.0.0.1 extra.test");
        // The second insert at the same index lands before the first one, where the first has just
        // changed the block. The list no longer equals the file, so the summary is compared with
        // the list's own lines.
        state.hostList.insert(rows / 2, "127.0.0.1 extra2.test");
        EXPECT_EQ(state.hostList.Summary(), SummaryOfLines(state.hostList.Joined()));
    }
}

}  // namespace
}  // namespace ormeau
