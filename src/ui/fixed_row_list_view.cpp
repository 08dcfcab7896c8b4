/*
 * Derives all geometry from the model's row count and one cached row size. Contents coordinates,
 * where row r starts at r * RowHeight(), become viewport coordinates by subtracting the two scroll
 * offsets: visualRect() goes that way, while indexAt(), setSelection() and paintEvent() add the
 * offsets to get back to rows. updateGeometries() turns the same numbers into scroll bar ranges,
 * and the bar values feed the offsets. Handlers of model changes drop a stale row size before they
 * call the base class, which may ask for geometry at once, and several call QAbstractItemView
 * directly to bypass QListView's own layout.
 */
#include "ui/fixed_row_list_view.h"

#include <QAbstractItemDelegate>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace ormeau::ui {

FixedRowListView::FixedRowListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
}

// Needs a model and does not check for one: callers have first seen a row count above zero or hold
// a valid current index.
QModelIndex FixedRowListView::IndexOfRow(int row) const {
    return model()->index(row, modelColumn(), rootIndex());
}

int FixedRowListView::Rows() const {
    return model() != nullptr ? model()->rowCount(rootIndex()) : 0;
}

QSize FixedRowListView::RowSize() const {
    if (!rowSize_.isValid()) {
        const int rows = Rows();
        // Not cached, so the first row to arrive is measured.
        if (rows == 0) return QSize(0, 0);
        const QModelIndex last = IndexOfRow(rows - 1);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        rowSize_ = itemDelegateForIndex(last)->sizeHint(option, last);
    }
    return rowSize_;
}

int FixedRowListView::RowHeight() const {
    // At least 1 because it serves as a divisor, even with an empty list or a delegate that
    // reports no height.
    return std::max(1, RowSize().height());
}

QSize FixedRowListView::ContentsSize() const {
    const int rows = Rows();
    if (rows == 0) return QSize(0, 0);
    return QSize(RowSize().width(), rows * RowHeight());
}

int FixedRowListView::RowAt(int y) const {
    if (y <= 0) return 0;
    // With 10 rows of 20 pixels, y = 45 gives row 2 and y = 1000 gives row 9. An empty list gives
    // 0, which is no real row, so callers check for rows first.
    return std::min(y / RowHeight(), std::max(0, Rows() - 1));
}

int FixedRowListView::RowsPerPage() const {
    return viewport()->height() / RowHeight();
}

int FixedRowListView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

int FixedRowListView::verticalOffset() const {
    const int value = verticalScrollBar()->value();
    // In per-item mode the bar counts rows: a value of 3 with 20-pixel rows is an offset of 60.
    return PerItem() ? value * RowHeight() : value;
}

QRect FixedRowListView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn() ||
        index.row() >= Rows()) {
        return {};
    }
    const int height = RowHeight();
    // A row is at least as wide as the viewport, so clicks and the selection also work to the
    // right of a short text.
    const int width = std::max(ContentsSize().width(), viewport()->width());
    return QRect(-horizontalOffset(), index.row() * height - verticalOffset(), width, height);
}

QModelIndex FixedRowListView::indexAt(const QPoint& point) const {
    const int y = point.y() + verticalOffset();
    // Tested before the division, which rounds towards zero: -5 / 20 would be 0 and hit the first
    // row.
    if (y < 0 || Rows() == 0) return {};
    const int row = y / RowHeight();
    if (row >= Rows()) return {};
    const QModelIndex index = IndexOfRow(row);
    return visualRect(index).contains(point) ? index : QModelIndex();
}

void FixedRowListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (index.parent() != rootIndex() || index.column() != modelColumn()) return;
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    // Both stay false for the explicit positions, and also for a row that only sticks out
    // sideways; the vertical bar then keeps its value.
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    QScrollBar* bar = verticalScrollBar();
    if (PerItem()) {
        if (above) hint = PositionAtTop;
        if (below) hint = PositionAtBottom;
        // The rows that fit above and with the row, counted as whole rows.
        const int fitting = std::max(1, area.height() / RowHeight());
        const int row = index.row();
        switch (hint) {
            case PositionAtTop:
                bar->setValue(row);
                break;
            case PositionAtBottom:
                // With 5 rows fitting, row 10 gives 6, which shows rows 6 to 10; row 2 gives 0, as
                // the min stops it from going negative.
                bar->setValue(row - std::min(row, fitting - 1));
                break;
            case PositionAtCenter:
                // With 5 rows fitting, row 10 gives 10 - 5 / 2 = 8, which shows rows 8 to 12 with
                // row 10 in the middle.
                bar->setValue(row - std::min(row + 1, fitting) / 2);
                break;
            default:
                break;
        }
        return;
    }
    // Per-pixel mode: rect is relative to the viewport, so its distance from the wanted place is
    // what must be added to the bar. setValue() keeps the sum within the range.
    int value = bar->value();
    if (hint == PositionAtTop || above) {
        value += rect.top();
    } else if (hint == PositionAtBottom || below) {
        // A row from 190 to 209 in a viewport 200 high scrolls by 10. For a row taller than the
        // viewport the min picks its top, so its beginning stays in view.
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    } else if (hint == PositionAtCenter) {
        value += rect.top() - (area.height() - rect.height()) / 2;
    }
    bar->setValue(value);
}

void FixedRowListView::doItemsLayout() {
    // A layout can follow a change of font, style or delegate, each of which may alter the row
    // size.
    rowSize_ = QSize();
    // The base of every item view: no per-row work, the scroll bars and a
    // repaint.
    QAbstractItemView::doItemsLayout();
}

void FixedRowListView::reset() {
    rowSize_ = QSize();
    QListView::reset();
}

void FixedRowListView::scrollContentsBy(int dx, int dy) {
    // Shifts the pixels already drawn, so only the uncovered strip needs painting. dy comes in
    // units of the bar and must be turned into pixels in per-item mode.
    viewport()->scroll(dx, PerItem() ? dy * RowHeight() : dy);
}

void FixedRowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    // Only the last row is measured, so a change above it leaves the cached size valid.
    if (bottomRight.row() >= Rows() - 1) rowSize_ = QSize();
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void FixedRowListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    rowSize_ = QSize();
    QAbstractItemView::rowsInserted(parent, start, end);
    // Delayed, so a burst of insertions ends in one layout.
    scheduleDelayedItemsLayout();
}

void FixedRowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // The rows are still in the model here, so a size measured before they go may come from a row
    // about to vanish; the layout scheduled below clears it again.
    rowSize_ = QSize();
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    scheduleDelayedItemsLayout();
}

void FixedRowListView::updateGeometries() {
    QScrollBar* hbar = horizontalScrollBar();
    QScrollBar* vbar = verticalScrollBar();
    const int rows = Rows();
    if (geometry().isEmpty() || rows <= 0 || model()->columnCount(rootIndex()) <= 0) {
        hbar->setRange(0, 0);
        vbar->setRange(0, 0);
    } else {
        const QSize step = RowSize();
        QSize contents = ContentsSize();
        if (horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            contents.setWidth(viewport()->width());
        }
        // The space with no scroll bars shown. Deciding from it, and not from the current
        // viewport, keeps the bars from switching each other on and off.
        const QSize room = maximumViewportSize();
        const bool bothAuto = verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
                              horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
        const bool verticalWanted = contents.height() > room.height();
        // A vertical bar takes width: with room for 200, a 15-pixel bar and rows 195 wide, the
        // horizontal bar is needed only when the vertical one is.
        const bool horizontalWanted =
            contents.width() > room.width() - (verticalWanted ? vbar->width() : 0);

        hbar->setSingleStep(step.width());
        hbar->setPageStep(viewport()->width());
        if (bothAuto && !horizontalWanted) {
            hbar->setRange(0, 0);
        } else {
            // May be negative when the contents are narrower; setRange() then leaves 0 as the only
            // value.
            hbar->setRange(0, contents.width() - viewport()->width());
        }

        if (PerItem()) {
            // Qt's list view counts one step more than the rows when they all fit.
            const int page = contents.height() > viewport()->height() ? RowsPerPage() : rows + 1;
            vbar->setSingleStep(1);
            vbar->setPageStep(page);
            // With 100 rows and 5 to a page the last value is 95, which shows rows 95 to 99.
            vbar->setRange(0, std::max(0, rows - page));
        } else {
            vbar->setSingleStep(RowHeight());
            vbar->setPageStep(viewport()->height());
            if (bothAuto && !verticalWanted) {
                vbar->setRange(0, 0);
            } else {
                vbar->setRange(0, contents.height() - viewport()->height());
            }
        }
    }
    // Comes last because the base places open editors, which depends on the scroll positions set
    // above.
    QAbstractItemView::updateGeometries();
}

QModelIndex FixedRowListView::moveCursor(CursorAction cursorAction,
                                         Qt::KeyboardModifiers /*modifiers*/) {
    const int rows = Rows();
    auto enabled = [this](int row) {
        return (model()->flags(IndexOfRow(row)) & Qt::ItemIsEnabled) != 0;
    };
    // The nearest enabled row from `row` on in the direction `step`, or -1.
    auto available = [&](int row, int step) {
        for (; row >= 0 && row < rows; row += step) {
            if (enabled(row)) return row;
        }
        return -1;
    };

    const QModelIndex current = currentIndex();
    // With no current row, any key goes to the first enabled row.
    if (!current.isValid()) {
        if (rows == 0) return {};
        const int row = available(0, 1);
        return row < 0 ? QModelIndex() : IndexOfRow(row);
    }
    const int height = RowHeight();
    const int page = viewport()->height();
    switch (cursorAction) {
        case MoveUp:
        case MovePrevious: {
            // Single steps skip disabled rows and stay put when none is left; Home, End and the
            // page moves land on their row whether it is enabled or not.
            const int row = available(current.row() - 1, -1);
            return row < 0 ? current : IndexOfRow(row);
        }
        case MoveDown:
        case MoveNext: {
            const int row = available(current.row() + 1, 1);
            return row < 0 ? current : IndexOfRow(row);
        }
        case MoveHome:
            return IndexOfRow(0);
        case MoveEnd:
            return IndexOfRow(rows - 1);
        case MovePageUp:
        case MovePageDown: {
            const int step = cursorAction == MovePageUp ? -1 : 1;
            // No whole page fits, so the page keys move by single steps.
            if (height >= page) return moveCursor(step < 0 ? MoveUp : MoveDown, {});
            // A page less one row, as Qt's list view moves.
            const int rowsPerMove = std::max(1, (page - 1) / height - 1);
            return IndexOfRow(std::clamp(current.row() + step * rowsPerMove, 0, rows - 1));
        }
        case MoveLeft:
        case MoveRight:
            return current;
    }
    return current;
}

void FixedRowListView::setSelection(const QRect& rect,
                                    QItemSelectionModel::SelectionFlags command) {
    if (selectionModel() == nullptr) return;
    QItemSelection selection;
    const int rows = Rows();
    const QRect area = rect.normalized().translated(horizontalOffset(), verticalOffset());
    // Outside the rows the selection stays empty but is still passed on, so a command that clears
    // first deselects everything.
    if (rows > 0 && area.right() >= 0 && area.top() < rows * RowHeight()) {
        const int first = RowAt(area.top());
        const int last = RowAt(area.bottom());
        if (rect.width() == 1 && rect.height() == 1) {
            selection.select(IndexOfRow(last), IndexOfRow(last));
        } else {
            // One range from first to last, whatever the number of rows between.
            selection.select(IndexOfRow(first), IndexOfRow(last));
        }
    }
    selectionModel()->select(selection, command);
}

void FixedRowListView::paintEvent(QPaintEvent* event) {
    const int rows = Rows();
    if (rows == 0 || itemDelegate() == nullptr) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());

    // Only the rows that meet the area to be repainted are visited.
    const QRect area = event->rect().translated(horizontalOffset(), verticalOffset());
    if (area.bottom() < 0 || area.top() >= rows * RowHeight()) return;
    const int first = RowAt(area.top());
    const int last = RowAt(area.bottom());

    const QModelIndex current = currentIndex();
    const QItemSelectionModel* selections = selectionModel();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    // One option serves all rows, so the common state is kept here and restored for each row.
    const QStyle::State state = option.state;
    const bool enabledView = (state & QStyle::State_Enabled) != 0;
    QModelIndex hover;
    if (viewport()->underMouse() && testAttribute(Qt::WA_Hover)) {
        hover = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
    }
    const bool alternate = alternatingRowColors();

    for (int row = first; row <= last; ++row) {
        const QModelIndex index = IndexOfRow(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selections != nullptr && selections->isSelected(index)) {
            option.state |= QStyle::State_Selected;
        }
        if (enabledView) {
            if ((model()->flags(index) & Qt::ItemIsEnabled) == 0) {
                option.state &= ~QStyle::State_Enabled;
                option.palette.setCurrentColorGroup(QPalette::Disabled);
            } else {
                // Set explicitly, or the rows after a disabled one would keep its greyed palette.
                option.palette.setCurrentColorGroup(QPalette::Normal);
            }
        }
        if (focus && current == index) {
            option.state |= QStyle::State_HasFocus;
            if (this->state() == EditingState) option.state |= QStyle::State_Editing;
        }
        // `hover` is invalid unless the mouse is over a row, and then equals no index painted
        // here.
        option.state.setFlag(QStyle::State_MouseOver, index == hover);
        if (alternate) {
            option.features.setFlag(QStyleOptionViewItem::Alternate, row % 2 == 1);
        }
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

}  // namespace ormeau::ui
