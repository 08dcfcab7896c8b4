// The list control shows the mistakes where they are made: rows with an
// invalid address or name, or a name an earlier row already gives, in red
// with a tooltip saying what is wrong; comments and blank lines in grey.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "core/startup.h"
#include "support/controls.h"
#include "support/fakes.h"
#include "ui/host_list_model.h"
#include "ui/main_window.h"

namespace ormeau::ui {
namespace {

using testing::TempDir;

const std::string kIni =
    "[General]\r\nFichier=hosts.txt\r\nDefaut=127.0.0.1 localhost\r\nEditeur=\r\n"
    "\r\n[Serveur]\r\nApache=\r\nRoot=C:\\www\\\r\nEmail=webmaster\r\nAuto=Non\r\n";

using testing::Type;

class RowDiagnosisWindow : public ::testing::Test {
protected:
    RowDiagnosisWindow() : window(state, platform) {}

    void Start(const std::string& list) {
        dir.Write("hosts.ini", kIni);
        dir.Write("hosts.txt", list);
        StartUp(state, platform, window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        this->list = testing::FindControl<QListView>(window, "listView");
        ASSERT_NE(this->list, nullptr);
    }

    QModelIndex Row(int row) { return list->model()->index(row, 0); }
    QString Tip(int row) { return Row(row).data(Qt::ToolTipRole).toString(); }
    QVariant Colour(int row) { return Row(row).data(Qt::ForegroundRole); }

    // The tooltip that a pause of the pointer over the row shows.
    QString HoverTip(int row) {
        QToolTip::hideText();  // a tooltip shown before goes after a short delay
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000))
            return QStringLiteral("?");
        list->scrollTo(Row(row));
        QApplication::processEvents();
        const QPoint at = list->visualRect(Row(row)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    // How many pixels of the row, as painted, have nearly this colour.
    int PixelsOf(int row, const QColor& colour) {
        list->scrollTo(Row(row));
        QApplication::processEvents();
        const QImage image = list->viewport()->grab().toImage();
        const QRect rect = list->visualRect(Row(row)) & image.rect();
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += std::abs(c.red() - colour.red()) < 40 &&
                         std::abs(c.green() - colour.green()) < 40 &&
                         std::abs(c.blue() - colour.blue()) < 40;
            }
        }
        return count;
    }

    QWidget* Control(const char* role) {
        QWidget* control = testing::FindControl(window, role);
        EXPECT_NE(control, nullptr) << role;
        return control;
    }
    void Click(const char* role) { QTest::mouseClick(Control(role), Qt::LeftButton); }

    TempDir dir;
    testing::FakePlatform<> services{dir.path().string()};
    Platform& platform = services.platform;
    AppState state;
    MainWindow window;
    QListView* list = nullptr;
};

TEST_F(RowDiagnosisWindow, RedRowsSayWhatIsWrongAndCommentsAreGrey) {
    struct Case {
        const char* line;
        const char* tip;  // nullptr: a valid entry, drawn as any row
        bool grey;
        bool doubtful = false;  // drawn in orange: written all the same
    };
    const Case cases[] = {
        {"127.0.0.1\tlocalhost", nullptr, false},
        {"127.0.1.1\tdebian", nullptr, false},
        {"# The following lines are desirable for IPv6 capable hosts",
         "Commentaire : ligne ignorée", true},
        {"::1     localhost ip6-localhost ip6-loopback", nullptr, false},
        {"127.0.0.1 www.alpha.test alpha.test", nullptr, false},
        {"127.0.0.1 http://www.delta.test/",
         "Nom de site invalide : « : » n'est pas permis\nNe peut pas marcher : laissée hors de "
         "/etc/hosts et des directives",
         false},
        {"127.0.0.1 www.eps.test/",
         "Nom de site invalide : « / » n'est pas permis\nNe peut pas marcher : laissée hors de "
         "/etc/hosts et des directives",
         false},
        {"127.0.0.300 x.test",
         "Adresse IP invalide\nNe peut pas marcher : laissée hors de /etc/hosts et des directives",
         false},
        {"127.0.0.1 ",
         "Nom de site manquant\nNe peut pas marcher : laissée hors de /etc/hosts et des directives",
         false},
        {" ", "Ligne vide : ignorée", true},
        {"# 127.0.0.1 off.test", "désactivée", true},
        {"127.0.0.1 ALPHA.test",
         "Nom déjà présent à la ligne 5\nMême dossier que le site « www.alpha.test » (ligne 5) : "
         "Root/ALPHA\nDouteuse : écrite quand même dans /etc/hosts et les directives",
         false, true},
    };
    std::string content;
    for (const Case& c : cases) content += std::string(c.line) + "\r\n";
    ASSERT_NO_FATAL_FAILURE(Start(content));
    ASSERT_EQ(list->model()->rowCount(), static_cast<int>(std::size(cases)));

    const QColor red = HostListModel::WrongColor();
    const QColor grey = HostListModel::CommentColor();
    for (int row = 0; row < static_cast<int>(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.line);
        const QString tip = c.tip ? QString::fromUtf8(c.tip) : QString();
        EXPECT_EQ(Tip(row), tip);
        EXPECT_EQ(HoverTip(row), tip);
        if (c.tip == nullptr) {
            EXPECT_FALSE(Colour(row).isValid());
            EXPECT_EQ(PixelsOf(row, red), 0);
        } else if (c.grey) {
            EXPECT_EQ(Colour(row).value<QColor>(), grey);
            EXPECT_EQ(PixelsOf(row, red), 0);
        } else if (c.doubtful) {
            EXPECT_EQ(Colour(row).value<QColor>(), HostListModel::DoubtfulColor());
            EXPECT_EQ(PixelsOf(row, red), 0);
            EXPECT_GT(PixelsOf(row, HostListModel::DoubtfulColor()), 10);
        } else {
            EXPECT_EQ(Colour(row).value<QColor>(), red);
            EXPECT_GT(PixelsOf(row, red), 10) << "the row is not painted in red";
        }
    }
    // A grey row with text on it is painted grey (the blank one has no text).
    EXPECT_GT(PixelsOf(2, grey), 10);
    // Nothing is refused: the list holds what was typed.
    EXPECT_EQ(state.hostList.size(), std::size(cases));
}

QString Repeats(int line) {
    return QString::fromUtf8("Nom déjà présent à la ligne ") + QString::number(line) +
           QString::fromUtf8("\n") + QString::fromUtf8(kDoubtfulText);
}

TEST_F(RowDiagnosisWindow, FollowsTheListAsEntriesAreTakenAndAdded) {
    ASSERT_NO_FATAL_FAILURE(Start("127.0.0.1 a.test\r\n127.0.0.1 b.test\r\n127.0.0.1 A.TEST\r\n"));
    EXPECT_EQ(Tip(2), Repeats(1));

    // The same name typed again, as a user does by mistake.
    Type(Control("addressEdit"), QStringLiteral("127.0.0.1"));
    Type(Control("nameEdit"), QStringLiteral("b.test"));
    Click("addButton");
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(Tip(3), Repeats(2));
    EXPECT_EQ(state.hostList[3], "127.0.0.1 b.test");

    // Taking the first row: A.TEST is now the first, b.test is on line 1.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(Row(0)).center());
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(Tip(1), QString());
    EXPECT_EQ(Tip(2), Repeats(1));
}

// Far down a long list the index answers, with row numbers right after rows
// leave the middle and come at the end.
TEST_F(RowDiagnosisWindow, DeepRowsOfALongList) {
    std::string content;
    for (int i = 0; i < 5000; ++i) content += "127.0.0.1 site-" + std::to_string(i) + ".test\r\n";
    content += "127.0.0.1 site-2500.test\r\n";  // row 5001 repeats row 2501
    ASSERT_NO_FATAL_FAILURE(Start(content));
    EXPECT_EQ(HoverTip(5000), Repeats(2501));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(Row(4990)).center());
    QTest::qWait(600);  // a second press soon after belongs to the same gesture
    // The second take puts the first entry back at its place: one row less.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(Row(10)).center());
    EXPECT_EQ(HoverTip(4999), Repeats(2500));
    EXPECT_EQ(HoverTip(4998), QString());

    Click("addButton");  // "+ Ajouter" puts the last entry taken back at the end
    const int last = list->model()->rowCount() - 1;
    EXPECT_EQ(state.hostList[static_cast<std::size_t>(last)].find("site-10.test"), 10u);
    EXPECT_EQ(Tip(last), QString());
}

}  // namespace
}  // namespace ormeau::ui
