/*
 * Drives the real main window with mouse, keyboard and clipboard events, then checks the state,
 * the files on disk and the calls recorded by the fake desktop and launcher. Tests that use the
 * Window fixture write their host lists to a temporary directory before Start, because start-up
 * reads them. Controls are looked up by role, and what they show is compared with the bytes the
 * state keeps, since the two can differ. The test of exceptions builds its own window over a file
 * service that can throw, and the last two tests open real message boxes.
 */
#include "ui/main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QHash>
#include <QHelpEvent>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "core/startup.h"
#include "core/text.h"
#include "launch/launch.h"
#include "platform/qt_desktop.h"
#include "platform/qt_text.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "ui/classic_widgets.h"
#include "ui/pictures.h"

namespace ormeau::ui {
namespace {

using testing::FakeDesktop;
using testing::FakeLauncher;
using testing::TempDir;

// The text ends inside [Serveur], so the lines a test appends land in that section. One of them
// can repeat an earlier key: the test with the FIFO appends a second Fichier, and the failure it
// expects names that one.
const std::string kIni =
    "[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=/usr/bin/editeur\r\n"
    "\r\n[Serveur]\r\nApache=/usr/sbin/apache2\r\nConf=/etc/apache2/apache2.conf\r\n"
    "Root=C:\\www\\\r\nEmail=webmaster\r\n";

using testing::Type;

// A placeable Windows metafile of `side` x `side` pixels at 96 dots per
// inch: one rectangle filled with the colour red, green, blue.
QByteArray Metafile(int side, int red, int green, int blue) {
    // u16 and u32 write to this variable by reference, so swapping its contents redirects them to
    // another buffer.
    QByteArray out;
    // Low byte first, as the format wants: 0x9AC6 goes out as C6 9A.
    auto u16 = [&out](int v) {
        out.append(static_cast<char>(v & 0xFF));
        out.append(static_cast<char>((v >> 8) & 0xFF));
    };
    auto u32 = [&](unsigned v) {
        u16(static_cast<int>(v & 0xFFFF));
        u16(static_cast<int>(v >> 16));
    };
    // Placeable header, its checksum the XOR of its first ten words.
    const int placeable[10] = {0xCDD7, 0x9AC6, 0, 0, 0, side, side, 96, 0, 0};
    // The two equal sides cancel out in the XOR, so the checksum is the same for every size:
    // 0xCDD7 ^ 0x9AC6 ^ 96 = 0x5771.
    int checksum = 0;
    for (int word : placeable) {
        u16(word);
        checksum ^= word;
    }
    u16(checksum);
    QByteArray records;
    // The metafile header gives the total length, so the records are built first in a buffer of
    // their own. After this swap the placeable header waits in records while out starts empty; the
    // second swap puts both back.
    std::swap(out, records);
    auto record = [&](int function, std::initializer_list<int> words) {
        // A record's length is counted in 16-bit words and includes its own two length words and
        // the function word: two parameters make 5.
        u32(static_cast<unsigned>(3 + words.size()));
        u16(function);
        for (int w : words) u16(w);
    };
    record(0x020B, {0, 0});                            // window origin
    record(0x020C, {side, side});                      // window extent
    // Red is the low byte of the first colour word, green its high byte, and blue the low byte of
    // the next. For 10, 200, 30 the words are 0xC80A and 0x001E.
    record(0x02FC, {0, red | (green << 8), blue, 0});  // solid brush
    record(0x012D, {0});                               // select it
    record(0x041B, {side, side, 0, 0});                // rectangle
    record(0x0000, {});                                // end
    std::swap(out, records);
    // The header takes 9 words and the records 5 + 5 + 7 + 4 + 7 + 3 = 31, so the total is 40.
    const int words = 9 + static_cast<int>(records.size()) / 2;
    // The 1 after the length is the number of objects, here the brush, and the 7 is the longest
    // record in words, that of the brush and of the rectangle. A second object or a longer record
    // would need these changed.
    u16(1), u16(9), u16(0x0300), u32(static_cast<unsigned>(words)), u16(1), u32(7), u16(0);
    return out + records;
}

// Brings pictures to one pixel format, so that comparing them does not depend on the format the
// pixmap gives.
QImage ImageOf(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// A window over real files in a temporary working directory, with fake
// desktop services that record what they were asked.
class Window : public ::testing::Test {
protected:
    // The fake desktop stands between the window and the application, so a request to unload is
    // turned into a real close here. The quit test relies on it to see the window disappear.
    Window() : window(state, platform) {
        desktop.onUnload = [this] { window.close(); };
    }

    // Host files must be written before this call. An argument replaces the default instead of
    // adding to it, so a test that passes its own settings and cares about automatic loading has
    // to give Auto itself.
    void Start(const std::string& extraSettings = "Auto=Non\r\n") {
        dir.Write("hosts.ini", kIni + extraSettings);
        StartUp(state, platform, window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    template <typename T = QWidget>
    T* Control(const char* role) {
        // A missing role is recorded as a failure but still returned as null; a caller that wants
        // to stop there has to assert it.
        T* w = testing::FindControl<T>(window, role);
        EXPECT_NE(w, nullptr) << role;
        return w;
    }
    // With no position given, the click lands on the centre of the control.
    void Click(const char* role) { QTest::mouseClick(Control(role), Qt::LeftButton); }
    // Gives the text as displayed, decoded and perhaps shortened; the bytes of the entries are in
    // state.hostList.
    QStringList Rows() {
        QStringList rows;
        auto* model = Control<QListView>("listView")->model();
        for (int i = 0; i < model->rowCount(); ++i) rows << model->index(i, 0).data().toString();
        return rows;
    }
    QImage StatusPicture() { return ImageOf(Control<PictureBox>("statusPicture")->picture()); }

    TempDir dir;
    // The order of these members matters. The directory must exist before the services that take
    // its path, the references bind into services, and the window comes last because it uses state
    // and platform; it is also destroyed first.
    testing::FakePlatform<> services{dir.path().string()};
    OsFileService& files = services.files;
    FakeDesktop& desktop = services.desktop;
    FakeLauncher& launcher = services.launcher;
    Platform& platform = services.platform;
    AppState state;
    MainWindow window;
};

TEST_F(Window, EveryControlIsWhereTheDesignPutsIt) {
    // Twips, 15 to the pixel; each edge rounded to the nearest pixel.
    auto px = [](double twips) { return qRound(twips / 15.0); };
    QSet<QString> roles;
    for (const ControlPlace& c : ControlTable()) {
        EXPECT_FALSE(roles.contains(QLatin1String(c.role))) << c.role;
        roles.insert(QLatin1String(c.role));
        QWidget* w = Control(c.role);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName().toStdString(), c.name) << c.role;
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), c.container) << c.role;
        // The right and bottom edges are rounded from their own twips, not from a rounded size. A
        // control at 100 twips, 100 wide, runs from pixel 7 to pixel 13 and is 6 wide, where
        // rounding the width alone would give 7.
        const QRect g = w->geometry();
        EXPECT_EQ(g.left(), px(c.place.left)) << c.role;
        EXPECT_EQ(g.top(), px(c.place.top)) << c.role;
        EXPECT_EQ(g.left() + g.width(), px(c.place.left + c.place.width)) << c.role;
        EXPECT_EQ(g.top() + g.height(), px(c.place.top + c.place.height)) << c.role;
        if (auto* button = qobject_cast<ThreeDButton*>(w); button && c.picture) {
            EXPECT_EQ(ImageOf(button->facePicture()), PaintPicture(*c.picture)) << c.role;
        }
        // The window is not shown in this test, so isVisible would be false; isVisibleTo asks
        // whether the control would appear along with the window.
        EXPECT_TRUE(w->isVisibleTo(&window)) << c.role;
        EXPECT_TRUE(w->isEnabled()) << c.role;
    }
    // Every control with a role is a row of the table.
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        const QString role = testing::RoleOf(*w);
        EXPECT_TRUE(role.isEmpty() || roles.contains(role)) << role.toStdString();
    }
    EXPECT_EQ(window.objectName(), "hosts");
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Gestion des hôtes pour Apache"));
    EXPECT_EQ(window.geometry(), QRect(56, 31, 689, 466));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.windowIcon().actualSize(QSize(32, 32)), QSize(32, 32));
}

TEST_F(Window, TabMovesThroughTheControlsContainerByContainerInTheTablesOrder) {
    Start();
    // The controls that take the focus, their containers in the order of
    // their rows (the window first), and in each the order of its rows.
    const std::vector<ControlPlace> table = ControlTable();
    // The window has rank 0 and each row takes the size of the table so far, so the first row gets
    // 1, the second 2. Containers are then ordered by the row that declares them.
    QHash<QString, int> rank{{QStringLiteral("hosts"), 0}};
    for (const ControlPlace& c : table) rank.insert(QLatin1String(c.name), int(rank.size()));
    QList<QPair<int, const char*>> order;
    for (const ControlPlace& c : table) {
        if (Control(c.role)->focusPolicy() == Qt::NoFocus) continue;
        order.append({rank.value(QLatin1String(c.container)), c.role});
    }
    // The sort compares containers only; being stable, it keeps the order of the rows inside each
    // one.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // The order was built from the real focus policies, so this compares them with what the table
    // says of each control.
    ASSERT_EQ(order.size(), std::count_if(table.begin(), table.end(),
                                          [](const ControlPlace& c) { return c.takesFocus; }));
    QWidget* w = Control(order.front().second);
    for (const auto& [container, role] : order) {
        EXPECT_EQ(testing::RoleOf(*w), QLatin1String(role));
        // The focus chain also goes through widgets that Tab passes over, so those that take no
        // focus or are hidden are skipped before the next comparison.
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(&window))
            w = w->nextInFocusChain();
    }
    EXPECT_EQ(testing::RoleOf(*w), QLatin1String(order.front().second));  // and round again
    EXPECT_EQ(window.focusWidget(), Control(order.front().second));       // the first has it
}

TEST_F(Window, CaptionsFontsAndColours) {
    Start();
    auto* header = Control<QLabel>("columnHeader");
    EXPECT_EQ(header->text(), QStringLiteral(" Adresse IP             URL du site"));
    // QFontInfo describes the font really in use, which may not be the one asked for. Without a
    // fixed pitch the columns would not line up.
    EXPECT_TRUE(QFontInfo(header->font()).fixedPitch());
    EXPECT_TRUE(QFontInfo(Control("listView")->font()).fixedPitch());
    EXPECT_EQ(Control<QLabel>("listTitle")->text(), QStringLiteral("Liste des serveurs"));
    EXPECT_EQ(Control<QCheckBox>("autoLoadCheck")->text(),
              QStringLiteral("Chargement automatique"));
    EXPECT_EQ(Control<ThreeDCheck>("proxyCheck")->text(), QStringLiteral("Lancer Proxy"));
    EXPECT_EQ(Control<ThreeDButton>("viewHostsButton")->text(),
              QStringLiteral("Voir Hosts Windows..."));
    EXPECT_EQ(Control("listView")->palette().color(QPalette::Text), QColor(0, 0, 255));
    EXPECT_EQ(Control("addressEdit")->palette().color(QPalette::Text), QColor(0, 0, 128));
    EXPECT_EQ(Control<PictureBox>("serverStrip")->background(), QColor(0, 0, 0));
    EXPECT_EQ(Control<PictureBox>("proxyIcon")->background(), QColor(192, 192, 192));
    EXPECT_EQ(window.palette().color(QPalette::Window), QColor(192, 192, 192));
}

TEST_F(Window, ColumnHeaderLinesUpWithTheRows) {
    // A row holding the header's own text must show its letters in the very
    // columns of the header's.
    dir.Write("hosts.txt", " Adresse IP             URL du site\r\n");
    Start();
    auto* header = Control<QLabel>("columnHeader");
    auto* list = Control<QListView>("listView");
    // Both texts are read from one picture of the whole window, so their columns share the same
    // origin.
    const QImage shot = window.grab().toImage();
    auto inkColumns = [&](QRect area) {
        QList<int> columns;
        for (int x = area.left(); x <= area.right(); ++x) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                const QColor c = shot.pixelColor(x, y);
                // A column counts as soon as one of its pixels is dark enough. Nearly black pixels
                // on the left or top edge of the area are left out, so that a border there is not
                // taken for a letter.
                if (c.lightness() < 140 && !(c.red() < 10 && c.green() < 10 && c.blue() < 10 &&
                                             (x == area.left() || y == area.top()))) {
                    columns << x;
                    break;
                }
            }
        }
        return columns;
    };
    const QPoint headerAt = header->mapTo(&window, QPoint(0, 0));
    const QRect headerText(headerAt.x() + 2, headerAt.y() + 2, header->width() - 4,
                           header->height() - 4);
    const QRect rowRect = list->visualRect(list->model()->index(0, 0));
    // The row's rectangle is relative to the viewport, not to the list, so it is mapped from there
    // to the window.
    const QPoint rowAt = list->viewport()->mapTo(&window, rowRect.topLeft());
    // Less the mark at the list's right edge (this row cannot work).
    const QRect rowText(rowAt.x(), rowAt.y() + 1, headerText.width() - 24, rowRect.height() - 2);
    const QList<int> a = inkColumns(headerText);
    const QList<int> b = inkColumns(rowText);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    // The first and last inked columns may differ by one pixel, which leaves room for the way each
    // widget draws its text.
    EXPECT_NEAR(a.front(), b.front(), 1);
    EXPECT_NEAR(a.back(), b.back(), 1);
}

TEST_F(Window, ListMirrorsTheHostList) {
    // \xe9 alone is not valid UTF-8, yet it must be shown as é and written back as that single
    // byte.
    dir.Write("hosts.txt", "127.0.0.1 b.local\r\n10.0.0.1 a.local\r\n127.0.0.1 caf\xe9.local\r\n");
    Start();
    EXPECT_EQ(Rows(), (QStringList{"127.0.0.1 b.local", "10.0.0.1 a.local",
                                   QStringLiteral("127.0.0.1 café.local")}));
    EXPECT_EQ(Control("listView")->height(), 140);  // 2100 twips after start-up

    Type(Control("addressEdit"), QStringLiteral("  192.168.0.1 "));
    Type(Control("nameEdit"), QStringLiteral("ünï.local"));
    // What is typed reaches the state as UTF-8 at once, before the entry is added.
    EXPECT_EQ(state.nameText, "\xc3\xbcn\xc3\xaf.local");
    Click("addButton");
    EXPECT_EQ(Rows().back(), QStringLiteral("192.168.0.1 ünï.local"));
    EXPECT_EQ(Control<QLineEdit>("addressEdit")->text(), "");
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "");

    // A click on a row takes it back into the fields.
    auto* list = Control<QListView>("listView");
    // The click goes to the viewport because that is the widget of an item view that receives the
    // mouse.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_EQ(Control<QLineEdit>("addressEdit")->text(), "127.0.0.1");
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "b.local");
    // Taking a row removes it from the list: of the four, three are left and the second has moved
    // up.
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_EQ(Rows().front(), "10.0.0.1 a.local");

    // Saving writes the entries as read or typed, byte for byte; the entry
    // waiting in the fields goes back to its place first.
    Click("saveButton");
    EXPECT_EQ(dir.Read("hosts.txt"),
              "127.0.0.1 b.local\r\n10.0.0.1 a.local\r\n127.0.0.1 caf\xe9.local\r\n"
              "192.168.0.1 \xc3\xbcn\xc3\xaf.local\r\n");
    EXPECT_EQ(Control<QLineEdit>("addressEdit")->text(), "");
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "");
    EXPECT_FALSE(window.isWindowModified());
    // The backup holds the list as it was before the save, so the added entry is not in it.
    EXPECT_EQ(dir.Read("hosts.bak"),
              "127.0.0.1 b.local\r\n10.0.0.1 a.local\r\n127.0.0.1 caf\xe9.local\r\n");

    // Taken, edited and added, the entry waits no more: what is typed next
    // and never added stays in the fields, and a save leaves it out.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    auto* nameEdit = Control<QLineEdit>("nameEdit");
    // Selecting the text first makes the typing replace the name taken from the row.
    nameEdit->selectAll();
    Type(nameEdit, QStringLiteral("b2.local"));
    Click("addButton");
    Type(nameEdit, QStringLiteral("tape.local"));
    Click("saveButton");
    EXPECT_EQ(
        dir.Read("hosts.txt"),
        "10.0.0.1 a.local\r\n127.0.0.1 caf\xe9.local\r\n192.168.0.1 \xc3\xbcn\xc3\xaf.local\r\n"
        "127.0.0.1 b2.local\r\n");
    EXPECT_EQ(nameEdit->text(), "tape.local");
    EXPECT_EQ(Rows().size(), 4);
}

// What a mouse sends, with the time of each event in milliseconds.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, quint64 time) {
    // On a release no button is held any more, while the button that caused the event is still the
    // left one.
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, pos, w->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
    // The test sets the time itself, so clicks 900 ms apart need no waiting and the gaps do not
    // depend on the speed of the machine.
    event.setTimestamp(time);
    QApplication::sendEvent(w, &event);
}

TEST_F(Window, ADoubleClickTakesOneEntryOnly) {
    std::string list;
    // Ten entries: the eight double-clicks below use up a to h and leave i and j for the two
    // separate clicks.
    for (char c = 'a'; c <= 'j'; ++c) list += std::string("127.0.0.1 ") + c + "\r\n";
    dir.Write("hosts.txt", list);
    Start();
    auto* view = Control<QListView>("listView");
    QWidget* viewport = view->viewport();
    const QPoint row = view->visualRect(view->model()->index(0, 0)).center();
    // A double-click as the window system delivers it: press, release, then
    // the second press (on the row that moved up), reported as a press and a
    // double-click or as a double-click alone, and its release. Each one
    // takes the first row only.
    quint64 t = 10'000;
    char first = 'a';
    for (const bool secondPress : {true, false}) {
        for (const int apart : {50, 150, 300, 400}) {
            SCOPED_TRACE(::testing::Message() << apart << " ms apart, second press "
                                              << (secondPress ? "sent" : "not sent"));
            Mouse(viewport, QEvent::MouseButtonPress, row, t);
            Mouse(viewport, QEvent::MouseButtonRelease, row, t + 20);
            // Both ways of reporting the second press must give the same result, so this one is
            // left out in the second round.
            if (secondPress) Mouse(viewport, QEvent::MouseButtonPress, row, t + apart);
            Mouse(viewport, QEvent::MouseButtonDblClick, row, t + apart);
            Mouse(viewport, QEvent::MouseButtonRelease, row, t + apart + 20);
            EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), QString(QChar(first)));
            ++first;
            // first already names the next entry here. After the first gesture it is b, and 'j' -
            // 'b' + 1 = 9 entries remain.
            EXPECT_EQ(state.hostList.size(), static_cast<std::size_t>('j' - first + 1));
            EXPECT_EQ(std::string(state.hostList[0]), std::string("127.0.0.1 ") + first);
            // Emptied fields give nothing back to the list at the next take.
            for (const char* name : {"addressEdit", "nameEdit"}) {
                Control<QLineEdit>(name)->selectAll();
                QTest::keyClick(Control(name), Qt::Key_Backspace);
            }
            // Ten seconds between gestures keep the next press from being taken for a part of this
            // one.
            t += 10'000;
        }
    }
    // Two clicks far enough apart are two gestures: each takes its row (the
    // first one goes back to its place at the second take).
    Mouse(viewport, QEvent::MouseButtonPress, row, t);
    Mouse(viewport, QEvent::MouseButtonRelease, row, t + 20);
    Mouse(viewport, QEvent::MouseButtonPress, row, t + 900);
    Mouse(viewport, QEvent::MouseButtonRelease, row, t + 920);
    // The first click takes i and leaves j alone in the list. The second takes j, and i returns,
    // so the list holds i while the field shows j.
    EXPECT_EQ(state.hostList.ToVector(), (std::vector<std::string>{"127.0.0.1 i"}));
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "j");
}

TEST_F(Window, TheKeyboardTakesTheSelectedRowAndArrowsOnlyMove) {
    dir.Write("hosts.txt", "127.0.0.1 a\r\n127.0.0.1 b\r\n127.0.0.1 c\r\n127.0.0.1 d\r\n");
    Start();
    auto* list = Control<QListView>("listView");
    list->setFocus(Qt::TabFocusReason);
    auto selected = [list] {
        const QModelIndexList rows = list->selectionModel()->selectedIndexes();
        return rows.isEmpty() ? QString() : rows.front().data().toString();
    };
    // From row a, the three Down keys go to b, c and d, and Up comes back to c.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
        QTest::keyClick(list, key);
    }
    EXPECT_EQ(state.hostList.size(), 4u) << "arrow keys take nothing";
    EXPECT_EQ(selected(), "127.0.0.1 c");

    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "c");
    EXPECT_EQ(state.hostList.ToVector(),
              (std::vector<std::string>{"127.0.0.1 a", "127.0.0.1 b", "127.0.0.1 d"}));

    QTest::keyClick(list, Qt::Key_Up);  // from d, which took the place of c
    EXPECT_EQ(selected(), "127.0.0.1 b");
    // Two moves in one: c returns between a and d, and b leaves. The place of c is kept even
    // though the list changed after it was taken.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "b");
    // c, still in the fields, went back to its place first.
    EXPECT_EQ(state.hostList.ToVector(),
              (std::vector<std::string>{"127.0.0.1 a", "127.0.0.1 c", "127.0.0.1 d"}));

    // A key held down is one gesture: its repeats take nothing more.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(selected(), "127.0.0.1 d");
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    // The last argument marks the event as an automatic repeat, which is how a held key differs
    // from a second press. If it took a row, another entry would replace d in the field.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, QString(), true);
    QApplication::sendEvent(list, &repeat);
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "d");
    EXPECT_EQ(state.hostList.ToVector(),
              (std::vector<std::string>{"127.0.0.1 a", "127.0.0.1 b", "127.0.0.1 c"}));

    // The fields keep no binding: Return there takes and adds nothing.
    QTest::keyClick(Control("addressEdit"), Qt::Key_Return);
    QTest::keyClick(Control("nameEdit"), Qt::Key_Return);
    EXPECT_EQ(state.hostList.size(), 3u);
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), "d");
}

TEST_F(Window, APastedLineEndNeverReachesAnEntry) {
    Start();
    auto* nameEdit = Control<QLineEdit>("nameEdit");
    struct Case {
        QString before;  // in the field, the cursor after its first `at` characters
        int at;
        QString pasted, shown;
    };
    // Only the text before the first line end goes in, at the cursor: "X\nY" pasted between a and
    // b gives "aXb". The line end may be \n, \r\n or \r, and a paste that starts with one inserts
    // nothing. A tab is kept.
    const Case cases[] = {
        {"", 0, "x.test\n6.6.6.6 bank.example", "x.test"},
        {"", 0, "x.test\r\n6.6.6.6 bank.example\r\n", "x.test"},
        {"", 0, "x.test\r6.6.6.6", "x.test"},
        {"ab", 1, "X\nY", "aXb"},
        {"ab", 2, "\ninjected", "ab"},
        {"", 0, QStringLiteral("caf\u00e9\tsite\n"), QStringLiteral("caf\u00e9\tsite")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.toStdString());
        nameEdit->setFocus();
        nameEdit->selectAll();
        // An empty start is reached by typing a letter and deleting it, so the field is emptied by
        // an edit whatever the previous case left in it.
        Type(nameEdit, c.before.isEmpty() ? QStringLiteral("z") : c.before);
        if (c.before.isEmpty()) QTest::keyClick(nameEdit, Qt::Key_Backspace);
        nameEdit->setCursorPosition(c.at);
        QApplication::clipboard()->setText(c.pasted);
        QTest::keyClick(nameEdit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(nameEdit->text(), c.shown);
        // The state must agree with the field, since the entry is built from the state and not
        // from what is shown.
        EXPECT_EQ(state.nameText, FromDisplay(c.shown));
    }
    Type(Control("addressEdit"), QStringLiteral("127.0.0.1"));
    nameEdit->selectAll();
    QApplication::clipboard()->setText("x.test\n6.6.6.6 bank.example");
    QTest::keyClick(nameEdit, Qt::Key_V, Qt::ControlModifier);
    Click("addButton");
    Click("loadHostsButton");
    // Carried through to the system file, the paste gives one entry. Had the line end passed, the
    // second address would have become a line of its own. The localhost line is the default list,
    // as there is no hosts.txt.
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 localhost\r\n127.0.0.1 x.test\r\n");
}

TEST_F(Window, ALongEntryShowsItsStartAndKeepsItsBytes) {
    const std::string name(1'000'000, 'n');
    // 3000 two-byte characters: the start shown ends on a whole character.
    std::string accents;
    // 3000 characters of two bytes make 6000 bytes, beyond the 4096 that are shown.
    for (int i = 0; i < 3000; ++i) accents += "\xc3\xa9";
    dir.Write("hosts.txt", "127.0.0.1 " + name + "\r\n10.0.0.1 " + accents + "\r\n10.0.0.2 c\r\n");
    Start();
    auto* list = Control<QListView>("listView");
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 3);
    for (int i : {0, 1}) {
        // At most 4096 characters of the entry, and the mark that tells it goes on.
        EXPECT_LE(rows[i].size(), 4097) << i;
        EXPECT_TRUE(rows[i].endsWith(QChar(u'\u2026'))) << i;
        // The third row is short and serves as the measure: a long entry must not make its row
        // taller.
        EXPECT_EQ(list->visualRect(list->model()->index(i, 0)).height(),
                  list->visualRect(list->model()->index(2, 0)).height());
    }
    EXPECT_TRUE(rows[0].startsWith("127.0.0.1 nnnn"));
    EXPECT_EQ(rows[1].count(QChar(u'\u00e9')), rows[1].size() - 10) << "no character cut";

    // Taken, the entry's bytes stay whole in the core; the field shows their start.
    QWidget* viewport = list->viewport();
    const QPoint first = list->visualRect(list->model()->index(0, 0)).center();
    Mouse(viewport, QEvent::MouseButtonPress, first, 1000);
    Mouse(viewport, QEvent::MouseButtonRelease, first, 1020);
    auto* nameEdit = Control<QLineEdit>("nameEdit");
    // The million bytes are in the state although the field shows about 4096 of them, so the state
    // cannot be rebuilt from the field alone.
    EXPECT_EQ(state.nameText, name);
    EXPECT_LE(nameEdit->text().size(), 4097);
    EXPECT_TRUE(nameEdit->text().endsWith(QChar(u'\u2026')));

    // An edit within the start changes the bytes there; the rest stays.
    nameEdit->setFocus();
    nameEdit->setCursorPosition(0);
    Type(nameEdit, QStringLiteral("x"));
    // The letter goes in front of the whole name, including the part that is not shown.
    EXPECT_EQ(state.nameText, "x" + name);
    EXPECT_EQ(nameEdit->cursorPosition(), 1);
    nameEdit->setCursorPosition(nameEdit->text().size());
    Type(nameEdit, QStringLiteral(".fr"));
    // Typed after the mark, the text goes to the real end of the name and not to the point where
    // the display stops.
    EXPECT_EQ(state.nameText, "x" + name + ".fr");

    // Added and saved, the entry is whole on disk.
    Click("addButton");
    Click("saveButton");
    EXPECT_EQ(dir.Read("hosts.txt"),
              "10.0.0.1 " + accents + "\r\n10.0.0.2 c\r\n127.0.0.1 x" + name + ".fr\r\n");

    // Taking the mark away leaves the text as the field shows it.
    const QPoint second = list->visualRect(list->model()->index(0, 0)).center();
    Mouse(viewport, QEvent::MouseButtonPress, second, 5000);
    Mouse(viewport, QEvent::MouseButtonRelease, second, 5020);
    EXPECT_EQ(state.nameText, accents);
    nameEdit->setCursorPosition(nameEdit->text().size());
    // The last character shown is the mark, so this deletes it, and with it the hidden rest of the
    // name.
    QTest::keyClick(nameEdit, Qt::Key_Backspace);
    EXPECT_EQ(state.nameText, FromDisplay(nameEdit->text()));
    // What remains must be the beginning of the name, cut between two characters and not inside
    // one.
    EXPECT_EQ(state.nameText, accents.substr(0, state.nameText.size()));
    EXPECT_LT(state.nameText.size(), accents.size());

    // A long paste: whole in the core up to its line end, its start in the field.
    const std::string before = state.nameText;
    const std::string pasted(20'000, 'p');
    QApplication::clipboard()->setText(QString::fromStdString(pasted + "\n6.6.6.6 bank.example"));
    nameEdit->setCursorPosition(2);  // after two two-byte characters
    QTest::keyClick(nameEdit, Qt::Key_V, Qt::ControlModifier);
    // The cursor counts characters and the state counts bytes: position 2 after two é is byte 4.
    // The paste goes in there, without its second line.
    EXPECT_EQ(state.nameText, before.substr(0, 4) + pasted + before.substr(4));
    EXPECT_LE(nameEdit->text().size(), 4097);
    EXPECT_TRUE(nameEdit->text().endsWith(QChar(u'\u2026')));
}

TEST_F(Window, AnEntryCutInsideAFourByteCharacterShowsWholeCharacters) {
    // "😀" is four bytes, two UTF-16 units: padded by 0 to 3 bytes, the cut
    // at 4096 bytes falls on each of its bytes in turn.
    const std::string grin = "\xf0\x9f\x98\x80";
    std::string grins;
    // 1100 characters of four bytes make 4400 bytes, enough to pass the limit with any padding.
    for (int i = 0; i < 1100; ++i) grins += grin;
    std::string list;
    for (int pad = 0; pad < 4; ++pad) {
        list += "10.0.0." + std::to_string(pad) + " " + std::string(pad, 'a') + grins + "\r\n";
    }
    dir.Write("hosts.txt", list);
    Start();
    const QStringList rows = Rows();
    ASSERT_EQ(rows.size(), 4);
    const QString shownGrin = QString::fromUtf8(grin.data(), 4);
    for (int pad = 0; pad < 4; ++pad) {
        // Each row has room for 1021 whole characters, and what is left over before the limit is
        // 3, 2, 1 or 0 bytes as the padding grows from 0 to 3. A partial character must be
        // dropped, not shown as a replacement sign.
        const int whole = (4096 - 9 - pad) / 4;  // "10.0.0.N " is 9 bytes
        QString expected = QString("10.0.0.%1 ").arg(pad) + QString(pad, QChar('a'));
        for (int i = 0; i < whole; ++i) expected += shownGrin;
        EXPECT_EQ(rows[pad], expected + QChar(u'\u2026')) << "padded by " << pad;
    }
    // Taken, the field shows whole characters of the name too.
    auto* list1 = Control<QListView>("listView");
    const QPoint last = list1->visualRect(list1->model()->index(3, 0)).center();
    Mouse(list1->viewport(), QEvent::MouseButtonPress, last, 1000);
    Mouse(list1->viewport(), QEvent::MouseButtonRelease, last, 1020);
    QString field = QString("aaa");
    // The field holds the name without its address, so the limit counts from the name: (4096 - 3)
    // / 4 = 1023 characters, with one byte left over.
    for (int i = 0; i < (4096 - 3) / 4; ++i) field += shownGrin;
    EXPECT_EQ(Control<QLineEdit>("nameEdit")->text(), field + QChar(u'\u2026'));
    EXPECT_EQ(state.nameText, "aaa" + grins);
}

TEST_F(Window, ATakenEntryGoesBackByteForByteWhenNotRetyped) {
    // Both halves hold a byte that is not valid UTF-8. Converting the displayed text back would
    // write é as two bytes, so an entry nobody edited has to return from its original bytes.
    dir.Write("hosts.txt", "10.0.0.\xe9 caf\xe9\r\n");
    Start();
    auto* list = Control<QListView>("listView");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    Click("addButton");
    EXPECT_EQ(state.hostList.ToVector(), (std::vector<std::string>{"10.0.0.\xe9 caf\xe9"}));
}

TEST_F(Window, AnEntryOpeningWithAByteOrderMarkKeepsItWhenRetyped) {
    // The first line of a list saved by Notepad.
    dir.Write("hosts.txt",
              "\xef\xbb\xbf"
              "127.0.0.1 caf\xc3\xa9\r\n");
    Start();
    auto* list = Control<QListView>("listView");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    auto* addressEdit = Control<QLineEdit>("addressEdit");
    addressEdit->setFocus();
    addressEdit->setCursorPosition(addressEdit->text().size());
    Type(addressEdit, QStringLiteral("1"));
    // The edit changes the end of the address only: the three bytes of the mark stay in front, and
    // the name beside it is untouched.
    EXPECT_EQ(state.addressText,
              "\xef\xbb\xbf"
              "127.0.0.11");
    EXPECT_EQ(state.nameText, "caf\xc3\xa9");
}

TEST_F(Window, SystemHostsButtonsSwitchTheStatusPicture) {
    dir.Write("hosts.txt", "127.0.0.1 a.local\r\n");
    dir.Write("hosts", "ancien\r\n");
    Start();
    const QImage loaded = PaintPicture(Picture::StatusLoaded);
    const QImage empty = PaintPicture(Picture::StatusEmpty);
    // The place is kept for comparison, so that a change of picture that moved or resized the
    // control would be noticed.
    const QRect place = Control("statusPicture")->geometry();
    EXPECT_EQ(StatusPicture(), empty);
    Click("loadHostsButton");
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a.local\r\n");
    EXPECT_EQ(StatusPicture(), loaded);
    Click("emptyHostsButton");
    // Emptying does not leave a file of zero bytes: it writes the default entry of the settings.
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 localhost\r\n");
    EXPECT_EQ(StatusPicture(), empty);
    EXPECT_EQ(Control("statusPicture")->geometry(), place);
    EXPECT_EQ(Control<FrameBox>("systemHostsSection")->caption(),
              QStringLiteral("       ") + QString::fromStdString(dir / "hosts"));
}

TEST_F(Window, LaunchButtonsStartTheConfiguredPrograms) {
    // The value is in small letters here and in capitals in another test; both count as set.
    Start("ProxyAuto=oui\r\nProxy=/opt/proxy\r\n");
    EXPECT_TRUE(Control<ThreeDCheck>("proxyCheck")->isChecked());
    Click("viewHostsButton");
    Click("viewConfigButton");
    Click("launchServerButton");
    // Three clicks make four calls, because launching the server also starts the proxy when its
    // box is ticked.
    ASSERT_EQ(launcher.calls.size(), 4u);
    EXPECT_EQ(launcher.calls[0].command.commandLine,
              "\"/usr/bin/editeur\" \"" + dir / "hosts" + "\"");
    EXPECT_EQ(launcher.calls[1].command.arguments,
              (std::vector<std::string>{"/etc/apache2/apache2.conf"}));
    EXPECT_EQ(launcher.calls[2].command.program, "/usr/sbin/apache2");
    EXPECT_EQ(launcher.calls[3].command.program, "/opt/proxy");
    // The window is minimised after the programs have been asked to start.
    EXPECT_EQ(desktop.calls.back(), "minimise");

    // With the switch cleared by the user, only the server starts.
    Click("proxyCheck");
    EXPECT_EQ(state.settings.proxyWithServer, "Non");
    Click("launchServerButton");
    // One more call than before: the server alone.
    EXPECT_EQ(launcher.calls.size(), 5u);
}

TEST_F(Window, EveryControlSaysWhatItDoesInATooltipOverItsOwnPlace) {
    Start();
    // Every control that takes a click or the focus, and the status picture;
    // and no other control of the table has a tooltip.
    const std::vector<ControlPlace> table = ControlTable();
    int tips = 0;
    for (const ControlPlace& c : table) {
        QWidget* w = Control(c.role);
        ASSERT_NE(w, nullptr);
        // Taking the focus is the sign of a control that acts. The proxy icon and the status
        // picture are named apart, because they have a tooltip even where this does not hold.
        const bool acts = w->focusPolicy() != Qt::NoFocus;
        const QString role = QLatin1String(c.role);
        if (acts || role == "proxyIcon" || role == "statusPicture") {
            EXPECT_FALSE(w->toolTip().isEmpty()) << c.role;
            ++tips;
        }
    }
    // The count is compared with the rows that declare a tooltip, so a text given to any other
    // control of the table would make the two differ.
    EXPECT_EQ(tips, std::count_if(table.begin(), table.end(),
                                  [](const ControlPlace& c) { return c.tooltip != nullptr; }));
    const struct {
        const char* role;
        const char* tip;
    } texts[] = {
        {"loadHostsButton", "Écrit la liste dans /etc/hosts (mot de passe administrateur)"},
        {"autoLoadCheck",
         "Écrit la liste dans /etc/hosts au démarrage d'ORMEAU, et vide /etc/hosts à « X Quitter » "
         "(mot de passe administrateur)"},
    };
    for (const auto& t : texts) EXPECT_EQ(Control(t.role)->toolTip(), QString::fromUtf8(t.tip));
    // The pointer resting on a control shows its own text; the captions and
    // faces stay as they are.
    for (const char* role : {"loadHostsButton", "autoLoadCheck", "launchServerButton"}) {
        QWidget* w = Control(role);
        QToolTip::hideText();
        // A tooltip may take a moment to disappear, and one left from the previous control would
        // make the next check pass for the wrong reason.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
        const QPoint at = w->rect().center();
        // Sending the help event directly stands for the pointer resting there, without the delay
        // of a real one.
        QHelpEvent help(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &help);
        EXPECT_TRUE(QToolTip::isVisible()) << role;
        EXPECT_EQ(QToolTip::text(), w->toolTip()) << role;
    }
    EXPECT_EQ(Control<QCheckBox>("autoLoadCheck")->text(),
              QStringLiteral("Chargement automatique"));
    EXPECT_EQ(Control<ThreeDButton>("loadHostsButton")->accessibleName(),
              QStringLiteral("Charger Hosts Windows"));
}

TEST_F(Window, AProgramThatCannotStartIsReportedAndTheWindowGoesOn) {
    Start();
    // The fake launcher refuses the programs in this list, so nothing is really started.
    launcher.failing.push_back("/usr/bin/editeur");
    Click("viewHostsButton");
    ASSERT_EQ(desktop.failures.size(), 1u);
    // The subject gives the whole quoted command line, then a line of advice that goes with the
    // editor.
    EXPECT_EQ(desktop.failures[0].subject(),
              "\"/usr/bin/editeur\" \"" + dir / "hosts" + "\"\n" + std::string(kEditorAdvice));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(Window, GenerateButtonFillsTheClipboard) {
    dir.Write("hosts.txt", "127.0.0.1 example.com\r\n");
    Start();
    Click("generateButton");
    EXPECT_NE(desktop.clipboard.find("    ServerName example.com\r\n"), std::string::npos);
    ASSERT_EQ(desktop.infoMessages.size(), 1u);
    EXPECT_EQ(desktop.infoMessages[0],
              "Les directives VirtualHost ont \xc3\xa9t\xc3\xa9\n"
              "g\xc3\xa9n\xc3\xa9r\xc3\xa9"
              "es dans le presse-papier !");
    // Back to 0: every start of the busy state has had its end, so the pointer does not stay busy.
    EXPECT_EQ(desktop.busyDepth, 0);
}

TEST_F(Window, FlagBoxesStartFromTheSettingsAndWriteBackWhenClicked) {
    dir.Write("hosts.txt", "127.0.0.1 a\r\n");
    // The flags are read whatever their case, and the clicks below write them back as Oui and Non.
    Start("Auto=OUI\r\nProxyAuto=non\r\n");
    auto* autoLoad = Control<QCheckBox>("autoLoadCheck");
    EXPECT_TRUE(autoLoad->isChecked());
    EXPECT_FALSE(Control<ThreeDCheck>("proxyCheck")->isChecked());
    EXPECT_EQ(StatusPicture(), PaintPicture(Picture::StatusLoaded));
    // With automatic loading on, start-up alone has written the list to the system file, before
    // any click.
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a\r\n");
    Click("autoLoadCheck");
    Click("proxyCheck");
    EXPECT_FALSE(IsFlagSet(state.settings.autoLoad));
    window.close();  // the title bar's close: settings written, system file left
    const std::string ini = dir.Read("hosts.ini");
    EXPECT_NE(ini.find("Auto=Non\r\n"), std::string::npos);
    EXPECT_NE(ini.find("ProxyAuto=Oui"), std::string::npos);
    // The title bar's close leaves the system file alone; the quit button, tested next, empties it
    // when automatic loading is on.
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 a\r\n");
}

TEST_F(Window, QuitWithAutomaticLoadingEmptiesTheSystemFileThenCloses) {
    dir.Write("hosts.txt", "127.0.0.1 a\r\n");
    Start("Auto=Oui\r\n");
    Click("quitButton");
    EXPECT_EQ(dir.Read("hosts"), "127.0.0.1 localhost\r\n");
    EXPECT_FALSE(window.isVisible());
    // rfind from position 0 can match only at the start, so this checks that the settings file
    // begins with these lines.
    EXPECT_EQ(dir.Read("hosts.ini").rfind("[General]\r\nFichier=hosts.txt\r\n", 0), 0u);
}

TEST_F(Window, ProxyIconReadsEveryPictureFormatAndSwaps) {
    Start();
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(QColor(10, 200, 30));
    for (const char* format : {"ico", "bmp", "png", "xpm", "ppm", "jpg", "tiff", "webp"}) {
        const QByteArray name = QByteArray("icone.") + format;
        // A missing image plugin is a failure and not a silent skip, but the other formats are
        // still tried.
        if (!QImageWriter::supportedImageFormats().contains(format)) {
            ADD_FAILURE() << "no writer for " << format;
            continue;
        }
        ASSERT_TRUE(
            QImageWriter(QString::fromStdString(dir / name.toStdString()), format).write(icon))
            << format;
        window.ShowProxyIcon(name.toStdString());
        const QImage shown = ImageOf(Control<PictureBox>("proxyIcon")->picture());
        EXPECT_EQ(shown.size(), QSize(32, 32)) << format;
        const QColor centre = shown.pixelColor(16, 16);
        // The tolerance is for formats that lose some colour, such as JPEG, and the centre is read
        // because it lies away from the edges.
        EXPECT_NEAR(centre.green(), 200, 12) << format;
    }
    // Formats Qt reads but does not write.
    struct Fixed {
        const char* name;
        QByteArray bytes;
    };
    const Fixed fixed[] = {
        {"icone.gif",
         QByteArray::fromBase64(
             "R0lGODlhIAAgAPAAAArIHgAAACH5BAAAAAAALAAAAAAgACAAAAIehI+py+0Po5y02ouz3rz7D4biSJbm"
             "iabqyrbuC5sFADs=")},
        {"icone.wmf", Metafile(32, 10, 200, 30)},
        {"icone.svg",
         "<svg xmlns='http://www.w3.org/2000/svg' width='32' height='32'>"
         "<rect width='32' height='32' fill='rgb(10,200,30)'/></svg>"},
    };
    for (const Fixed& f : fixed) {
        dir.Write(f.name, f.bytes.toStdString());
        window.ShowProxyIcon(f.name);
        const QImage shown = ImageOf(Control<PictureBox>("proxyIcon")->picture());
        EXPECT_EQ(shown.size(), QSize(32, 32)) << f.name;
        EXPECT_NEAR(shown.pixelColor(16, 16).green(), 200, 12) << f.name;
    }
    // The control keeps its size whatever the format of the picture.
    EXPECT_EQ(Control("proxyIcon")->size(), QSize(32, 32));

    // Not a picture: a failure, and the icon stays.
    dir.Write("faux.ico", "pas une image");
    EXPECT_THROW(window.ShowProxyIcon("faux.ico"), Failure);
    EXPECT_THROW(window.ShowProxyIcon("absent.ico"), Failure);
    QByteArray broken = Metafile(32, 1, 2, 3);
    // The placeable header is 22 bytes and the metafile header 18, so 40 bytes end exactly where
    // the first record should begin.
    broken.truncate(40);  // the headers, then nothing
    dir.Write("coupe.wmf", broken.toStdString());
    EXPECT_THROW(window.ShowProxyIcon("coupe.wmf"), Failure);
    // The four bytes are the key that opens a placeable metafile; what follows is no valid header,
    // so recognising the key must not be enough.
    dir.Write("faux.wmf", std::string("\xD7\xCD\xC6\x9A") + std::string(200, '\x7f'));
    EXPECT_THROW(window.ShowProxyIcon("faux.wmf"), Failure);
    // The four failures above must not have cleared the last good picture.
    EXPECT_FALSE(Control<PictureBox>("proxyIcon")->picture().isNull());

    // A click shows proxy2.ico; without it the failure is reported and the window goes on.
    QImage other(48, 48, QImage::Format_ARGB32);
    other.fill(Qt::red);
    Click("proxyIcon");
    // The failures above were thrown straight to the test, so the click is the first to reach the
    // desktop.
    EXPECT_EQ(desktop.failures.size(), 1u);
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(QImageWriter(QString::fromStdString(dir / "proxy2.ico"), "ico").write(other));
    Click("proxyIcon");
    // The picture is kept at its own 48 pixels while the control that shows it stays at 32.
    EXPECT_EQ(Control<PictureBox>("proxyIcon")->picture().size(), QSize(48, 48));
    EXPECT_EQ(Control("proxyIcon")->size(), QSize(32, 32));
}

TEST_F(Window, AnIconFileWithSeveralSizesShowsItsThirtyTwoPixelOne) {
    Start();
    QByteArray data;
    {
        // The inner block ends the writer and the buffer before data is used, so that everything
        // has been written to it.
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "ico");
        for (int side : {16, 32, 48}) {
            QImage image(side, side, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            // Each write adds one more image to the same file.
            ASSERT_TRUE(writer.write(image));
        }
    }
    dir.Write("multi.ico", data.toStdString());
    window.ShowProxyIcon("multi.ico");
    // Some writers keep only the first image; then that one is shown.
    const QSize shown = Control<PictureBox>("proxyIcon")->picture().size();
    EXPECT_TRUE(shown == QSize(32, 32) || shown == QSize(16, 16)) << shown.width();
}

TEST_F(Window, StartUpWithoutAnyReadableFileOpensOnTheEmptyStatus) {
    dir.Write("hosts.ini", kIni + "IconeProxy=absent.ico\r\n");
    // Start is not used, because the window need not be shown. There is no hosts.txt and no icon
    // file, and start-up must still finish.
    StartUp(state, platform, window);
    EXPECT_EQ(StatusPicture(), PaintPicture(Picture::StatusEmpty));
    EXPECT_TRUE(Control<PictureBox>("proxyIcon")->picture().isNull());
    EXPECT_EQ(Rows(), QStringList{"127.0.0.1 localhost"});
}

TEST_F(Window, FilesThatAreNoFilesAreRefusedAtOnceAndTheWindowOpens) {
    // A FIFO as the list would block every read; a device as the picture
    // would never end. Either would keep the window from ever showing.
    ASSERT_EQ(::mkfifo((dir / "liste").c_str(), 0644), 0);
    dir.Write("hosts", "127.0.0.1 a\r\n");
    ::alarm(30);  // a start-up that blocks ends the test
    Start("Fichier=liste\r\nIconeProxy=/dev/zero\r\n");
    ::alarm(0);
    // One failure, for the list; the refused picture adds none.
    ASSERT_EQ(desktop.failures.size(), 1u);
    EXPECT_EQ(desktop.failures[0].number(), failure::kPathAccess);
    EXPECT_EQ(desktop.failures[0].subject(), "liste");
    EXPECT_TRUE(Control<PictureBox>("proxyIcon")->picture().isNull());
    EXPECT_EQ(Rows(), QStringList{"127.0.0.1 localhost"});
    EXPECT_TRUE(window.isVisible());
}

TEST(WindowEvents, NoExceptionOfAControlEventReachesTheEventLoop) {
    TempDir dir;
    testing::FakePlatform<testing::FaultyFileService> services(dir.path().string());
    testing::FaultyFileService& files = services.files;
    FakeDesktop& desktop = services.desktop;
    Platform& platform = services.platform;
    AppState state;
    MainWindow window(state, platform);
    dir.Write("hosts.ini", kIni);
    StartUp(state, platform, window);
    window.show();

    std::function<void()> raise;
    files.onCall = [&](const std::string& op) {
        // Only the calls that replace a file throw, so reading still works and the fault comes up
        // in the middle of a button's action.
        if (op == "ReplaceSystemFile" || op == "ReplaceFile") raise();
    };
    struct Case {
        const char* what;
        std::function<void()> raise;
        int number;
        std::string subject;
    };
    // An exception whose type has a number of its own, another standard one, and a value that is
    // no exception object at all: each must become a reported failure.
    const std::vector<Case> cases = {
        {"memory", [] { throw std::bad_alloc(); }, failure::kOutOfMemory, ""},
        {"length", [] { throw std::length_error("basic_string::_M_create"); }, failure::kInternal,
         "basic_string::_M_create"},
        {"anything", [] { throw 42; }, failure::kInternal, ""},
    };
    for (const Case& c : cases) {
        raise = c.raise;
        // Each exception is tried through three buttons, since every handler has to stop it by
        // itself. Qt does not support exceptions thrown through its event loop.
        for (const char* button : {"loadHostsButton", "emptyHostsButton", "saveButton"}) {
            desktop.failures.clear();
            QTest::mouseClick(testing::FindControl(window, button), Qt::LeftButton);
            ASSERT_EQ(desktop.failures.size(), 1u) << c.what << " " << button;
            EXPECT_EQ(desktop.failures[0].number(), c.number) << c.what;
            EXPECT_EQ(desktop.failures[0].text(), FailureText(c.number)) << c.what;
            // The text of a standard exception is kept as the subject; lack of memory and the
            // thrown number give none.
            EXPECT_EQ(desktop.failures[0].subject(), c.subject) << c.what;
        }
    }
    EXPECT_EQ(FailureText(failure::kOutOfMemory), "Mémoire insuffisante");
    EXPECT_TRUE(window.isVisible());
    // The hook refers to raise, which is destroyed before the window and the services. Cutting it
    // here keeps a later file call from using it.
    files.onCall = nullptr;
}

TEST(FailureBox, ShowsNumberTextAndSubjectTitledOrmeau) {
    QWidget parent;
    QtDesktop desktop(&parent);
    QString title, text;
    // The box blocks until it is closed, so the check is queued first and runs inside the box's
    // own event loop.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        // Accepting the box is what lets ShowFailure return; the values were copied before,
        // because the box may be gone afterwards.
        box->accept();
    });
    desktop.ShowFailure(MakeFailure(failure::kPermissionDenied, "/etc/hosts"));
    EXPECT_EQ(title, "ORMEAU");
    EXPECT_EQ(text, QStringLiteral("Erreur 70 : Permission refusée\n/etc/hosts"));
}

TEST(InfoBox, IsAnInformationBoxWithOneButton) {
    QtDesktop desktop;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QString title;
    // As above, the timer must be set before the call that blocks. The desktop has no parent
    // window this time, and the box must open all the same.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        title = box->windowTitle();
        box->accept();
    });
    desktop.ShowInfoMessage("Bonjour");
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(title, "ORMEAU");
}

}  // namespace
}  // namespace ormeau::ui
