// A list view whose rows all have the size of the last one, laid out by
// arithmetic: row r starts r row heights down. QListView keeps one position
// per row and lays every row out again after each insertion or removal, and
// scrolling to a row walks all of them; here nothing is kept per row, so
// inserting, removing, scrolling, painting and hit-testing cost the same
// whatever the number of rows.
//
// It shows what a QListView in list mode with uniform item sizes shows (top
// to bottom, no wrapping, no spacing, no grid, left to right), with the same
// scroll bars, hit-testing, keyboard moves and painting through the item
// delegate. Hidden rows, drag and drop and the rubber band are not supported.
#pragma once

#include <QListView>

namespace ormeau::ui {

class FixedRowListView : public QListView {
    Q_OBJECT
public:
    explicit FixedRowListView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void doItemsLayout() override;
    void reset() override;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    void updateGeometries() override;

private:
    int Rows() const;
    // The model's index of `row` in the column and under the root shown.
    QModelIndex IndexOfRow(int row) const;
    // The size of every row: the item delegate's size of the last row (as in
    // QListView with uniform item sizes), measured again after each change of
    // the model or of the view.
    QSize RowSize() const;
    int RowHeight() const;
    // The width and height of all the rows together.
    QSize ContentsSize() const;
    // The last row whose top is at or above `y` (contents coordinates), and
    // at least the first row.
    int RowAt(int y) const;
    // How many whole rows the viewport shows.
    int RowsPerPage() const;
    bool PerItem() const { return verticalScrollMode() == ScrollPerItem; }

    mutable QSize rowSize_;
};

}  // namespace ormeau::ui
