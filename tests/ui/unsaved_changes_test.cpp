// The window and the real message boxes: the question at close, the "[*]" of
// the title, the changed list file, and the input that a wait drops.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/list_edits.h"
#include "core/list_file.h"
#include "core/startup.h"
#include "platform/qt_desktop.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "ui/main_window.h"

namespace ormeau::ui {
namespace {

using testing::TempDir;

const QString kTitle = QStringLiteral("Gestion des hôtes pour Apache");
// Two entries with CRLF ends. The tests count from these: two rows at the start, three once one is
// added.
const std::string kList = "127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n";

// What a question box showed, and the button pressed on it.
struct Asked {
    QString title, text;
    QStringList buttons;
    // Starts as NoIcon, so a test in which no box showed cannot pass its check for the Question
    // icon.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Presses `button` on the next question box, once it shows; keeps what it
// showed in `asked`.
void AnswerNextBox(const QString& button, Asked& asked) {
    // Must be called before the action that opens the box: that action blocks in the box's own
    // event loop, and the timer fires inside it. `asked` is held by reference, so it has to
    // outlive that loop.
    QTimer::singleShot(0, [button, &asked] {
        // The cast gives null both when no modal widget is up and when the one that is up is not a
        // message box, so one check covers the two.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked.title = box->windowTitle();
        asked.text = box->text();
        asked.icon = box->icon();
        // Labels are appended: an Asked used for two boxes in turn holds the labels of both.
        for (QAbstractButton* b : box->buttons()) asked.buttons << b->text();
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button) {
                b->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << button.toStdString();
        // Without this the box would stay open and the blocked action would hang the test instead
        // of failing it.
        box->reject();
    });
}

// The window on real files and the real desktop services (message boxes).
struct Session {
    // The files are written before StartUp because the window's list comes from them.
    Session() : window(state, platform) {
        desktop.SetMainWindow(&window);
        dir.Write("hosts.ini",
                  "[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\n"
                  "[Serveur]\r\nAuto=Non\r\n");
        dir.Write("hosts.txt", kList);
        StartUp(state, platform, window);
        window.show();
        // EXPECT rather than ASSERT: GoogleTest's fatal checks return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The QWidget default is enough for clicks and keys; a caller that reads a control's own state
    // names its type, as in Control<QLineEdit>("nameEdit")->text().
    template <typename T = QWidget>
    T* Control(const char* role) {
        T* control = testing::FindControl<T>(window, role);
        EXPECT_NE(control, nullptr) << role;
        return control;
    }
    void Click(const char* role) { QTest::mouseClick(Control(role), Qt::LeftButton); }
    // keyClicks types after the text a field already holds, so both fields must be empty on entry.
    void AddEntry(const QString& address, const QString& name) {
        QTest::keyClicks(Control("addressEdit"), address);
        QTest::keyClicks(Control("nameEdit"), name);
        Click("addButton");
    }
    // Reads the rows through the view's model, so it tells what the window shows rather than what
    // state.hostList holds.
    QStringList Rows() {
        QStringList rows;
        auto* model = Control<QListView>("listView")->model();
        for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
        return rows;
    }

    // The order of these members matters. They are built from top to bottom, and services needs
    // dir and desktop, while window needs state and platform. Destruction runs the other way, so
    // window goes before what it refers to.
    TempDir dir;
    QtDesktop desktop;
    testing::FakePlatform<> services{dir.path().string(), {.desktop = &desktop}};
    Platform& platform = services.platform;
    AppState state;
    MainWindow window;
};

TEST(UnsavedChanges, TheTitleMarksAModifiedListUntilItIsSaved) {
    Session s;
    EXPECT_EQ(s.window.windowTitle(), kTitle);
    EXPECT_FALSE(s.window.isWindowModified());
    s.AddEntry("10.0.0.1", "neuf.test");
    // windowTitle() gives back the raw text, with the "[*]" placeholder that Qt draws as an
    // asterisk while the window is modified.
    EXPECT_EQ(s.window.windowTitle(), kTitle + "[*]");
    EXPECT_TRUE(s.window.isWindowModified());
    s.Click("saveButton");  // ✓ Enregistrer
    EXPECT_EQ(s.dir.Read("hosts.txt"), kList + "10.0.0.1 neuf.test\r\n");
    EXPECT_EQ(s.window.windowTitle(), kTitle);
    EXPECT_FALSE(s.window.isWindowModified());
    // A row taken into the fields changes the list too.
    QListView* list = s.Control<QListView>("listView");
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the list
    // widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(s.window.isWindowModified());
}

TEST(UnsavedChanges, ClosingAsksAndEachAnswerDoesWhatItSays) {
    struct Case {
        const char* how;  // what closes: the title bar's close, or "X Quitter"
        QString answer;
        bool closes;
        std::string list;  // hosts.txt afterwards
    };
    const std::string saved = kList + "10.0.0.1 neuf.test\r\n";
    for (const Case& c : std::vector<Case>{{"close", "Annuler", false, kList},
                                           {"close", "Non", true, kList},
                                           {"close", "Oui", true, saved},
                                           {"quitButton", "Annuler", false, kList},
                                           {"quitButton", "Oui", true, saved}}) {
        SCOPED_TRACE(std::string(c.how) + " " + c.answer.toStdString());
        // A new session for each case, since a case may close the window or rewrite hosts.txt.
        Session s;
        s.AddEntry("10.0.0.1", "neuf.test");
        Asked asked;
        AnswerNextBox(c.answer, asked);
        if (std::string(c.how) == "close") {
            s.window.close();
        } else {
            s.Click(c.how);
        }
        EXPECT_EQ(asked.title, "ORMEAU");
        EXPECT_EQ(asked.text,
                  QStringLiteral("La liste a été modifiée. Enregistrer les modifications ?"));
        EXPECT_EQ(asked.icon, QMessageBox::Question);
        // Sorted so that the check does not depend on the order in which the box lists its
        // buttons.
        asked.buttons.sort();
        EXPECT_EQ(asked.buttons, (QStringList{"Annuler", "Non", "Oui"}));
        EXPECT_EQ(s.window.isVisible(), !c.closes);
        EXPECT_EQ(s.dir.Read("hosts.txt"), c.list);
    }
}

TEST(UnsavedChanges, AFailedSaveAtCloseKeepsTheWindowOpen) {
    Session s;
    s.AddEntry("10.0.0.1", "neuf.test");
    // The file has to go first: a directory cannot be created under a name that a file holds.
    std::filesystem::remove(s.dir / "hosts.txt");
    std::filesystem::create_directory(s.dir / "hosts.txt");  // no file can take its name
    Asked asked, changed, failure;
    // One close() brings up three boxes in a row, so three answers are set up beforehand, at about
    // 0, 50 and 100 ms. Each looks for its box just once, and the gaps leave time for the box
    // before to close and the next to open.
    AnswerNextBox("Oui", asked);
    // The list file changed (it is a directory now): replace it, which fails.
    QTimer::singleShot(50, [&] { AnswerNextBox("Remplacer", changed); });
    QTimer::singleShot(100, [&] { AnswerNextBox("OK", failure); });
    s.window.close();
    EXPECT_TRUE(s.window.isVisible());
    EXPECT_EQ(asked.text,
              QStringLiteral("La liste a été modifiée. Enregistrer les modifications ?"));
    EXPECT_TRUE(failure.text.startsWith("Erreur ")) << failure.text.toStdString();
    EXPECT_TRUE(s.window.isWindowModified());
}

TEST(UnsavedChanges, AnUnchangedListClosesWithoutAQuestion) {
    Session s;
    // No answer is prepared: a question here would block close() and hang the test.
    s.window.close();
    EXPECT_FALSE(s.window.isVisible());
}

TEST(ChangedListFile, ReloadShowsTheFileAndKeepsTheFields) {
    Session s;
    s.AddEntry("10.0.0.1", "neuf.test");
    // Typed after AddEntry, which leaves the name field empty, and never added, so it is in no
    // list when the reload comes.
    QTest::keyClicks(s.Control("nameEdit"), "en-cours");
    // Changes the file behind the window, which still holds the list it read at the start plus
    // neuf.test.
    s.dir.Write("hosts.txt", kList + "127.0.0.1 autre.test\r\n");
    Asked asked;
    AnswerNextBox("Recharger", asked);
    s.Click("saveButton");
    EXPECT_EQ(asked.title, "ORMEAU");
    EXPECT_EQ(asked.text.toStdString(), kListChangedQuestion);
    asked.buttons.sort();
    EXPECT_EQ(asked.buttons, (QStringList{"Annuler", "Recharger", "Remplacer"}));
    // neuf.test is gone: reloading gives up the unsaved entry and does not merge it with the
    // file's.
    EXPECT_EQ(s.Rows(),
              (QStringList{"127.0.0.1 a.test", "127.0.0.1 b.test", "127.0.0.1 autre.test"}));
    EXPECT_EQ(s.Control<QLineEdit>("nameEdit")->text(), "en-cours");
    EXPECT_EQ(s.dir.Read("hosts.txt"), kList + "127.0.0.1 autre.test\r\n");
    EXPECT_FALSE(s.window.isWindowModified());
}

TEST(ChangedListFile, ReplaceWritesTheWindowsListAndCancelWritesNothing) {
    Session s;
    s.AddEntry("10.0.0.1", "neuf.test");
    const std::string theirs = kList + "127.0.0.1 autre.test\r\n";
    s.dir.Write("hosts.txt", theirs);
    Asked asked;
    AnswerNextBox("Annuler", asked);
    s.Click("saveButton");
    EXPECT_EQ(s.dir.Read("hosts.txt"), theirs);
    EXPECT_TRUE(s.window.isWindowModified());
    AnswerNextBox("Remplacer", asked);
    s.Click("saveButton");
    // autre.test is not merged in: the window's list replaces the whole file.
    EXPECT_EQ(s.dir.Read("hosts.txt"), kList + "10.0.0.1 neuf.test\r\n");
    // The backup holds the bytes just replaced, with autre.test, not the list the window first
    // read.
    EXPECT_EQ(s.dir.Read("hosts.bak"), theirs);
    EXPECT_FALSE(s.window.isWindowModified());
}

TEST(DroppedInput, ClicksAndKeysDuringAWaitAreDroppedNotPostponed) {
    Session s;
    QWidget* add = s.Control("addButton");
    const QPoint centre = add->rect().center();
    s.desktop.BeginDroppingInput();
    // Sent at once, and queued to come later: neither may run.
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::keyClicks(s.Control("nameEdit"), "tape.test");
    // A button needs both the press and the release to count a click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // postEvent takes ownership of the event, so it must be made with new and not deleted
        // here.
        QCoreApplication::postEvent(
            add, new QMouseEvent(type, QPointF(centre), add->mapToGlobal(QPointF(centre)),
                                 Qt::LeftButton, Qt::LeftButton, {}));
    }
    // A box would mean the click ran: it is closed rather than waited on.
    QTimer::singleShot(500, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a box showed during the wait";
            box->close();
        }
    });
    s.window.close();  // the title bar's close, too
    s.desktop.EndDroppingInput();
    // Delivers what is still queued now that dropping has ended: a posted click that was only put
    // off would run here and show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_EQ(s.state.hostList.size(), 2u) << "+ Ajouter ran";
    EXPECT_EQ(s.Control<QLineEdit>("nameEdit")->text(), "");
    EXPECT_TRUE(s.window.isVisible());
    // After the wait the window takes input again.
    s.AddEntry("10.0.0.1", "ensuite.test");
    // The two entries of kList plus this one: the same fields and button that ignored input before
    // now work.
    EXPECT_EQ(s.state.hostList.size(), 3u);
}

}  // namespace
}  // namespace ormeau::ui
