// The fixed-row list view against Qt's own list view with uniform item sizes,
// side by side over the same rows: the same scroll bars, row rectangles,
// hit-testing, scrolling, keyboard moves and pixels.
#include "ui/fixed_row_list_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QStringListModel>
#include <QTest>
#include <string>

namespace ormeau::ui {
namespace {

// With 60 rows the last is row 59, and 59 % 3 is 2, so that list ends on a wide row. With 5 rows
// the last is row 4, with remainder 1: it is narrow, while the wide row 2 stands above it.
QStringList MakeRows(int count) {
    QStringList rows;
    for (int i = 0; i < count; ++i) {
        // The last row sets every row's width: some lists end with a wide one.
        rows << (i % 3 == 2 ? QStringLiteral("127.0.0.1 www.site-%1.example.com").arg(i)
                            : QStringLiteral("10.0.0.%1 s%1").arg(i));
    }
    return rows;
}

struct Case {
    int rows;
    QAbstractItemView::ScrollMode mode;
    int height;  // of the views, in pixels
};

// Both views show the same model, but each has its own selection model and scroll position. Every
// click, key or scroll must therefore be sent to both, through Views(), before ExpectSame compares
// them.
class SideBySide : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        const Case c = GetParam();
        model.setStringList(MakeRows(c.rows));
        plain = new QListView(&window);
        plain->setUniformItemSizes(true);
        fixed = new FixedRowListView(&window);
        // Each view is 160 pixels wide and they start at 0 and 170, so the second ends at 330,
        // inside the 340 of the window, and neither covers the other.
        window.setGeometry(0, 0, 340, c.height + 20);
        int left = 0;
        for (QListView* v : Views()) {
            // Neither a click nor the opening of the window may hand the focus to one view alone.
            // ExpectSame gives it explicitly with setFocus, which works whatever the policy.
            v->setFocusPolicy(Qt::NoFocus);
            v->setModel(&model);
            v->setVerticalScrollMode(c.mode);
            v->setSelectionMode(QAbstractItemView::SingleSelection);
            v->setEditTriggers(QAbstractItemView::NoEditTriggers);
            v->setTextElideMode(Qt::ElideNone);
            v->setGeometry(left, 0, 160, c.height);
            left += 170;
        }
        window.show();
        // A fatal failure in SetUp keeps the test's body from running on a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        Settle();
    }

    std::vector<QListView*> Views() { return {plain, fixed}; }

    // One pass of events can post work for the next, as when a scroll bar appears and resizes the
    // viewport, so a single pass could leave one view half laid out.
    void Settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    // Everything that the user sees or that the window asks of the view.
    void ExpectSame(const char* when) {
        SCOPED_TRACE(when);
        Settle();
        for (auto bar :
             {&QAbstractScrollArea::verticalScrollBar, &QAbstractScrollArea::horizontalScrollBar}) {
            const QScrollBar* a = (plain->*bar)();
            const QScrollBar* b = (fixed->*bar)();
            EXPECT_EQ(a->minimum(), b->minimum());
            EXPECT_EQ(a->maximum(), b->maximum());
            EXPECT_EQ(a->value(), b->value());
            EXPECT_EQ(a->pageStep(), b->pageStep());
            EXPECT_EQ(a->isVisible(), b->isVisible());
        }
        EXPECT_EQ(plain->verticalScrollBar()->singleStep(),
                  fixed->verticalScrollBar()->singleStep());
        // Rows scrolled out of sight are compared too: their rectangles lie outside the viewport
        // but must still agree.
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row, 0);
            EXPECT_EQ(plain->visualRect(index), fixed->visualRect(index)) << "row " << row;
        }
        // The area is 3 pixels larger than the viewport on each side, so the points tried run from
        // -3 and include some outside it as well as points right of the text.
        const QRect area = plain->viewport()->rect().adjusted(-3, -3, 3, 3);
        for (int y = area.top(); y <= area.bottom(); y += 3) {
            for (int x : {area.left(), 0, 40, area.right()}) {
                EXPECT_EQ(plain->indexAt(QPoint(x, y)), fixed->indexAt(QPoint(x, y)))
                    << "at " << x << "," << y;
            }
        }
        EXPECT_EQ(plain->currentIndex(), fixed->currentIndex());
        EXPECT_EQ(plain->selectionModel()->selectedIndexes(),
                  fixed->selectionModel()->selectedIndexes());
        // Each with the focus, since the focused row shows its frame.
        plain->setFocus();
        const QImage a = plain->grab().toImage();
        fixed->setFocus();
        const QImage b = fixed->grab().toImage();
        EXPECT_EQ(a, b);
    }

    // Declared before the window so that it is destroyed after it: the views are children of the
    // window, go with it, and use the model until then. The two pointers below own nothing.
    QStringListModel model;
    QWidget window;
    QListView* plain = nullptr;
    FixedRowListView* fixed = nullptr;
};

TEST_P(SideBySide, ShowsAndScrollsAsQtsListView) {
    ExpectSame("at first");
    const int rows = model.rowCount();
    // An empty list is compared once, as it opens; below, rows - 1 would be -1 and give no valid
    // index.
    if (rows == 0) return;
    // With 60 rows these are 59, 30, 0 and 20. Each scroll starts where the one before ended,
    // which matters for EnsureVisible, whose result depends on the current position.
    for (const int row : {rows - 1, rows / 2, 0, rows / 3}) {
        for (const auto hint :
             {QAbstractItemView::EnsureVisible, QAbstractItemView::PositionAtTop,
              QAbstractItemView::PositionAtBottom, QAbstractItemView::PositionAtCenter}) {
            for (QListView* v : Views()) v->scrollTo(model.index(row, 0), hint);
            ExpectSame(qPrintable(QStringLiteral("scrolled to %1, hint %2").arg(row).arg(hint)));
        }
    }
    for (QListView* v : Views()) v->horizontalScrollBar()->setValue(25);
    ExpectSame("scrolled sideways");
}

TEST_P(SideBySide, ClicksAndKeysMoveTheSameRow) {
    const int rows = model.rowCount();
    if (rows == 0) return;
    for (QListView* v : Views())
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    ExpectSame("clicked");
    for (const Qt::Key key :
         {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_End, Qt::Key_PageUp,
          Qt::Key_PageUp, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Right}) {
        for (QListView* v : Views()) QTest::keyClick(v, key);
        // The key is written in base 16, so a failure at Key_Down reads "key 1000015".
        ExpectSame(qPrintable(QStringLiteral("key %1").arg(key, 0, 16)));
    }
}

TEST_P(SideBySide, FollowsInsertionsAndRemovals) {
    // From an empty list the row counts go 0, 3, 2, 1, 0; from 60 they go 63, 62, 61, 0. Row 1
    // thus exists for the removal below in every case.
    const int rows = model.rowCount();
    if (rows > 0) {
        for (QListView* v : Views()) v->setCurrentIndex(model.index(rows - 1, 0));
    }
    model.insertRows(rows, 3);
    for (int i = 0; i < 3; ++i) model.setData(model.index(rows + i, 0), QStringLiteral("added"));
    ExpectSame("rows appended");
    for (QListView* v : Views()) v->setCurrentIndex(model.index(1, 0));
    model.removeRows(1, 1);
    ExpectSame("a row removed under the current one");
    model.removeRows(0, 1);
    ExpectSame("the first row removed");
    model.removeRows(0, model.rowCount());
    ExpectSame("every row removed");
}

INSTANTIATE_TEST_SUITE_P(ListSizes, SideBySide,
                         ::testing::Values(Case{0, QAbstractItemView::ScrollPerItem, 140},
                                           Case{1, QAbstractItemView::ScrollPerItem, 140},
                                           Case{5, QAbstractItemView::ScrollPerItem, 140},
                                           Case{60, QAbstractItemView::ScrollPerItem, 140},
                                           Case{60, QAbstractItemView::ScrollPerItem, 97},
                                           Case{60, QAbstractItemView::ScrollPerPixel, 140},
                                           Case{60, QAbstractItemView::ScrollPerPixel, 97}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores. The three fields together tell the cases apart, as in
                             // 60RowsPerItem97px.
                             const Case& c = info.param;
                             return std::to_string(c.rows) + "Rows" +
                                    (c.mode == QAbstractItemView::ScrollPerItem ? "PerItem"
                                                                                : "PerPixel") +
                                    std::to_string(c.height) + "px";
                         });

}  // namespace
}  // namespace ormeau::ui

int main(int argc, char** argv) {
    // Must come before the QApplication, which picks its platform plugin as it is built; the
    // offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
