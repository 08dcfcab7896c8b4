/*
 * Paints the host list with its marks and turns clicks and keys into signals carrying a row
 * number. Before painting, the model prepares the rows down to the last visible one; the delegate
 * then asks it for each row's look. A left press emits EntryChosen unless RepeatsLastPress ties it
 * to the previous press. From that press to its release, ownGesture_ keeps moves and the release
 * away from QListView.
 */
#include "ui/host_list_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "ui/host_list_model.h"

namespace ormeau::ui {

namespace {

// Paints the row, then the mark beside its colour at the right edge of the
// list, for whom the colours look alike: a cross in a red disc for a row that
// cannot work, an exclamation mark in an orange one for a doubtful row.
class MarkDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const auto look = static_cast<RowLook>(index.data(HostListModel::kLookRole).toInt());
        if (look != RowLook::Wrong && look != RowLook::Doubtful) return;
        const auto* view = qobject_cast<const QAbstractItemView*>(parent());
        // The viewport's width, not the row's, keeps the mark in sight when rows are wider than
        // the list.
        const int right = view ? view->viewport()->width() : option.rect.right();
        // A row 16 high gets a disc of 12, set 2 below its top; a row 10 high gets one of 8.
        const int side = std::min(option.rect.height() - 2, 12);
        const QRect disc(right - side - 3, option.rect.top() + (option.rect.height() - side) / 2,
                         side, side);
        // The painter is shared with the rows drawn next, so its pen, brush and font must be put
        // back.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(look == RowLook::Wrong ? HostListModel::WrongColor()
                                                 : HostListModel::DoubtfulColor());
        painter->drawEllipse(disc);
        painter->setPen(Qt::white);
        QFont font = painter->font();
        font.setPixelSize(std::max(side - 2, 6));
        font.setBold(true);
        painter->setFont(font);
        painter->drawText(disc, Qt::AlignCenter,
                          look == RowLook::Wrong ? QStringLiteral("\u00d7") : QStringLiteral("!"));
        painter->restore();
    }
};

}  // namespace

HostListView::HostListView(QWidget* parent) : FixedRowListView(parent) {
    // The parent owns the delegate, and is also where paint finds the viewport.
    setItemDelegate(new MarkDelegate(this));
}

void HostListView::paintEvent(QPaintEvent* event) {
    // The rows about to be painted get what their diagnosis needs first.
    if (auto* rows = qobject_cast<HostListModel*>(model())) {
        const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
        // No row at the bottom line means the rows end above it, so the last one is used; an empty
        // list gives -1, which PrepareRows ignores.
        rows->PrepareRows(last.isValid() ? last.row() : rows->rowCount() - 1);
    }
    FixedRowListView::paintEvent(event);
}

bool HostListView::viewportEvent(QEvent* event) {
    // The base class goes first because it is what shows the tooltip whose text is read below.
    const bool handled = FixedRowListView::viewportEvent(event);
    if (event->type() == QEvent::ToolTip && QToolTip::isVisible()) {
        const QString text = QToolTip::text();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible()) top->setWindowTitle(text);
        }
    }
    return handled;
}

bool HostListView::RepeatsLastPress(const QPoint& pos, quint64 time) {
    const int interval = std::max(QApplication::doubleClickInterval(), kMinRepeatInterval);
    const int distance = std::max(QGuiApplication::styleHints()->mouseDoubleClickDistance(), 1);
    // Each press is measured from the one before, not from the first: with an interval of 500,
    // presses at 1000, 1450 and 1900 are one gesture, while one at 2400 starts another. The test
    // on time order keeps the unsigned subtraction from wrapping.
    const bool repeats = hadPress_ && time >= lastPressTime_ &&
                         time - lastPressTime_ < static_cast<quint64>(interval) &&
                         (pos - lastPressPos_).manhattanLength() <= distance;
    hadPress_ = true;
    lastPressTime_ = time;
    lastPressPos_ = pos;
    return repeats;
}

void HostListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    // Set before the repeat test, so that the move and release of an ignored press are kept from
    // QListView too.
    ownGesture_ = true;
    event->accept();
    const QPoint pos = event->position().toPoint();
    if (RepeatsLastPress(pos, event->timestamp())) return;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) return;
    // The row is selected before the signal, as a receiver may remove it from the list.
    setCurrentIndex(index);
    emit EntryChosen(index.row());
}

void HostListView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    // Part of the gesture whose first press has taken its entry; it counts as
    // a press for the gestures that follow.
    ownGesture_ = true;
    event->accept();
    // Called only to record the press; the answer does not matter here.
    RepeatsLastPress(event->position().toPoint(), event->timestamp());
}

void HostListView::mouseMoveEvent(QMouseEvent* event) {
    if (ownGesture_ && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void HostListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && ownGesture_) {
        ownGesture_ = false;
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void HostListView::keyPressEvent(QKeyEvent* event) {
    // Keypad keys carry this modifier, and Enter there would otherwise fail the comparisons with
    // NoModifier.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool takes =
        (key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier;
    const bool switches = key == Qt::Key_Space && modifiers == Qt::NoModifier;
    const bool removes = key == Qt::Key_Delete && modifiers == Qt::NoModifier;
    if (!takes && !switches && !removes) {
        QListView::keyPressEvent(event);
        return;
    }
    // Accepted even when nothing follows, so a repeat or a missing row does not pass the key on to
    // the parent widget.
    event->accept();
    // Holding the key down is one gesture: its repeats take nothing more.
    if (event->isAutoRepeat()) return;
    QModelIndex index;
    const QModelIndexList selected =
        selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    if (!selected.isEmpty()) {
        index = selected.front();
    } else {
        index = currentIndex();  // the row with the focus frame
    }
    if (!index.isValid()) return;
    if (switches) {
        emit EntrySwitchAsked(index.row());
    } else if (removes) {
        emit EntryRemoveAsked(index.row());
    } else {
        emit EntryChosen(index.row());
    }
}

}  // namespace ormeau::ui
